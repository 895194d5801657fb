// TEMPORARY stand-ins so the program and the tests link until the install
// sequence (install.cpp), the backups (backups.cpp) and the checks
// (checks.cpp) land. REMOVE this file, and its line in CMakeLists.txt, then.
#include <cstdlib>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "platform/registry.h"
#include "platform/sysio.h"
#include "wizard/update_wizard.h"

bool CUpdateWizard::Install() {
    m_installing = false;
    return Close(true);
}

bool CUpdateWizard::BackupAll() { return false; }
bool CUpdateWizard::BackupFile(const char*, const char*) { return false; }
bool CUpdateWizard::RestoreBackups() { return false; }
void CUpdateWizard::DeleteBackups() {}

// Fails, like the first check, when there is no registry store to read.
bool CUpdateWizard::BuildDataPage(wxPanel* page) {
    const char* store = std::getenv("HKLM_REGISTRY_FILE");
    FILE* file = sys::fopen(store != nullptr ? store : kDefaultRegistryFile, "rb");
    if (file == nullptr) {
        wxMessageBox(wxASCII_STR("(pending) no installation found"), wxASCII_STR("ERROR"), wxICON_ERROR);
        return false;
    }
    sys::fclose(file);
    wxPanel* inner = BeginBannerFrame(page);
    EndBannerFrame(page, inner, 1);
    m_backEnabled = true;
    m_nextEnabled = true;
    m_cancelEnabled = true;
    return true;
}

CBackupList::~CBackupList() { delete[] records; }
void CBackupList::Append(const BackupRecord&) {}
