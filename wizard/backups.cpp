// Backups and rollback as the wizard runs them: every target of the three
// payload tables is saved to a private temporary file before anything is
// written, and put back from there when a later step fails. The file work
// itself is backup_files.cpp's; what is shown about it is here.
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "pack/packer.h"
#include "payload/payload.h"
#include "platform/safe_open.h"
#include "platform/sysio.h"
#include "wizard/backup_files.h"
#include "wizard/kept_copies_box.h"
#include "wizard/paths.h"
#include "wizard/update_wizard.h"

bool CUpdateWizard::BackupFile(const char* name, const char* folder) {
    return JoinPath(g_targetPath, folder, name) && SaveFile(g_targetPath, &m_backups);
}

bool CUpdateWizard::OpenPack(CPacker* packer) {
    if (!JoinPath(g_packPath, m_onlinePath, kPackFileName)) return false;
    struct stat st;
    int fd = OpenRegular(g_packPath, O_RDWR, &st);
    if (fd < 0) return false;
    // After the backups, only the demo.kxp whose entries they saved.
    FILE* stream = m_packFile.Known() && IdOf(st) != m_packFile ? nullptr : sys::fdopen(fd, "r+b");
    if (stream == nullptr) {
        sys::close(fd);
        return false;
    }
    if (packer->OpenStream(stream, g_packPath) != CPacker::kOpened) return false;
    m_packFile = IdOf(st);
    return true;
}

bool CUpdateWizard::BackupPackEntries() {
    CPacker* packer = new CPacker;
    bool saved = OpenPack(packer);
    for (uint32_t i = 0; saved && i < g_packEntryTable.count; ++i)
        saved = SaveEntry(packer, g_packEntryTable[i].name, &m_backups);
    delete packer;  // demo.kxp closes unchanged
    return saved;
}

bool CUpdateWizard::BackupAll() {
    for (uint32_t i = 0; i < g_fullEditionTable.count; ++i)
        if (!BackupFile(g_fullEditionTable[i].name, m_fullEditionPath)) return false;
    for (uint32_t i = 0; i < g_onlineTable.count; ++i)
        if (!BackupFile(g_onlineTable[i].name, m_onlinePath)) return false;
    return BackupPackEntries();
}

void CUpdateWizard::MarkChanged(const char* target, bool inPack) {
    for (uint32_t i = 0; i < m_backups.recordCount; ++i) {
        BackupRecord& record = m_backups.records[i];
        if (record.inPack == inPack && std::strcmp(record.target, target) == 0) record.changed = true;
    }
}

void CUpdateWizard::RestorePackEntries() {
    // An entry that the pack step has not reached is still the user's own,
    // and a pack that it never changed is not opened again.
    if (!AnyChangedEntry(m_backups)) return;
    CPacker* packer = new CPacker;
    RestoreEntries(OpenPack(packer) ? packer : nullptr, &m_backups);
    delete packer;
}

bool CUpdateWizard::RestoreBackups() {
    RestoreFiles(&m_backups);
    RestorePackEntries();
    return !ReportKeptCopies();
}

bool CUpdateWizard::ReportKeptCopies() {
    // Like the failure's own box, this one refuses a close meanwhile: the
    // close must not come before the list is final.
    bool installing = m_installing;
    m_installing = true;
    bool shown = ShowKeptCopies(m_backups.records, m_backups.recordCount);
    m_installing = installing;
    return shown;
}

void CUpdateWizard::DeleteBackups() {
    DeleteCopies(&m_backups);
    m_undo.End();  // the update has ended, and what it may undo is gone
}
