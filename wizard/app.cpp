// The application object and the program's start-up: the factory that wx
// calls once, its registration at static-initialisation time, and main.
// Written out rather than through wxIMPLEMENT_APP so the start-up is visible.
#include <new>
#include <wx/app.h>

#include "wizard/language.h"
#include "wizard/toolkit.h"
#include "wizard/start_recovery.h"
#include "wizard/update_wizard.h"

class CUpdaterApp : public wxApp {
public:
    CUpdaterApp() = default;
    ~CUpdaterApp() override = default;

    // Puts right an update that a previous run left unfinished, then creates
    // the wizard and shows it modeless; false only when it cannot be
    // allocated. Parses no command line and names no top window.
    bool OnInit() override;

private:
    CUpdateWizard* m_wizard = nullptr;  // not owned: the dialog destroys itself on close
};

bool CUpdaterApp::OnInit() {
    SetUpUserLanguage();
    TurnOffToolkitAnimations();
    RecoverAtStart();  // before the checks: an update cut short is put right first
    m_wizard = new (std::nothrow) CUpdateWizard();
    if (m_wizard == nullptr) return false;
    m_wizard->Show(true);
    return true;
}

// The application factory: checks that the wx library matches the version and
// build kind this program was compiled against (a mismatch ends the program
// inside the check), then makes the application; null when out of memory.
wxApp* CreateUpdaterApp() {
    wxApp::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "quorvane-update");
    return new (std::nothrow) CUpdaterApp();
}

namespace {

wxAppConsole* CreateApplication() { return CreateUpdaterApp(); }

// Hands the factory to wx before main runs.
wxAppInitializer g_appInitializer(&CreateApplication);

}  // namespace

int main(int argc, char** argv) {
    wxDISABLE_DEBUG_SUPPORT();
    return wxEntry(argc, argv);
}
