// Reaches the wizard's state that only a running install, a page change or
// the installation checks set, for tests of one part alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "wizard/paths.h"
#include "wizard/update_wizard.h"

struct CUpdateWizardTestPeer {
    static void SetInstalling(CUpdateWizard* w, bool on) { w->m_installing = on; }
    static void SetPageIndex(CUpdateWizard* w, int32_t index) { w->m_pageIndex = index; }
    static bool ShowPage(CUpdateWizard* w) { return w->ShowPage(); }
    static std::string Flags(const CUpdateWizard* w) {  // back, next, cancel
        return std::string(w->m_backEnabled ? "B" : "-") + (w->m_nextEnabled ? "N" : "-") +
               (w->m_cancelEnabled ? "C" : "-");
    }
    // The two folders, as the checks leave them.
    static void SetFolders(CUpdateWizard* w, const std::string& full, const std::string& online) {
        delete[] w->m_fullEditionPath;
        delete[] w->m_onlinePath;
        w->m_fullEditionPath = Copy(full);
        w->m_onlinePath = Copy(online);
    }
    // As if the update had reached every saved target (a failure after the
    // pack step): a file now where the backup found none is the one it made.
    static void MarkAllChanged(CUpdateWizard* w) {
        for (uint32_t i = 0; i < w->m_backups.recordCount; ++i) {
            BackupRecord& record = w->m_backups.records[i];
            record.changed = true;
            struct stat st;
            if (!record.inPack && record.tempCopy == nullptr && ::lstat(record.target, &st) == 0 &&
                S_ISREG(st.st_mode))
                record.file = IdOf(st);
        }
    }

    // As if the process had been killed once the undo record is complete:
    // the copies and the record stay, the wizard forgets them.
    static bool BackUpAndRecord(CUpdateWizard* w) {
        return w->m_undo.Begin(w->m_onlinePath, w->m_fullEditionPath, &w->m_backups) && w->BackupAll() &&
               w->m_undo.Commit(w->m_backups, g_packPath);
    }
    static void Abandon(CUpdateWizard* w) {
        for (uint32_t i = 0; i < w->m_backups.recordCount; ++i) {
            std::free(w->m_backups.records[i].target);
            std::free(w->m_backups.records[i].tempCopy);
        }
        w->m_backups.recordCount = 0;
        w->m_undo = CUndoJournal{};
    }

private:
    static char* Copy(const std::string& s) {
        char* p = new char[s.size() + 1];
        std::memcpy(p, s.c_str(), s.size() + 1);
        return p;
    }
};
