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

CBackupList::~CBackupList() { delete[] records; }
void CBackupList::Append(const BackupRecord&) {}
