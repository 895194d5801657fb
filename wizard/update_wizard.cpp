#include "wizard/update_wizard.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "wizard/bitmaps.h"
#include "wizard/boxes.h"

wxBEGIN_EVENT_TABLE(CUpdateWizard, wxDialog)
    EVT_CLOSE(CUpdateWizard::OnClose)
    EVT_BUTTON(kBackButtonId, CUpdateWizard::OnBack)
    EVT_BUTTON(kNextButtonId, CUpdateWizard::OnNext)
    EVT_BUTTON(kCancelButtonId, CUpdateWizard::OnCancel)
    EVT_CHAR_HOOK(CUpdateWizard::OnCharHook)
wxEND_EVENT_TABLE()

namespace {

// A title bar with the system menu and a close box; wxGTK draws the close box
// only when asked for it explicitly. No resize border, no minimise/maximise.
constexpr long kWizardStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// Presses button as a click would, when it is enabled; false when it is not.
bool Press(wxButton* button) {
    if (!button->IsEnabled()) return false;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    return true;
}

}  // namespace

CUpdateWizard::CUpdateWizard() {
    Create(nullptr, wxID_ANY, wxString::FromUTF8("Actualización Quorvane Velmora"),
           wxDefaultPosition, wxDefaultSize, kWizardStyle, wxASCII_STR(wxDialogNameStr));

    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_currentPage = CreatePage(this, kWelcomePage);
    m_mainSizer->Add(m_currentPage, 0, 0, 0);
    m_mainSizer->Add(new wxStaticBitmap(this, wxID_ANY, LoadBitmapResource("Line")), 0, 0, 0);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_mainSizer->Add(buttonRow, 1, wxALIGN_RIGHT, 0);
    m_backButton = new wxButton(this, kBackButtonId, wxASCII_STR("< &Anterior"));
    m_nextButton = new wxButton(this, kNextButtonId, wxASCII_STR("&Siguiente >"));
    m_cancelButton = new wxButton(this, kCancelButtonId, wxASCII_STR("&Cancelar"));
    m_backButton->Enable(m_backEnabled);
    m_nextButton->Enable(m_nextEnabled);
    m_cancelButton->Enable(m_cancelEnabled);
    // The row itself is right-aligned; wx 3.2 rejects a horizontal alignment
    // of the items of a horizontal sizer (it had no effect there anyway).
    buttonRow->Add(m_backButton, 0, wxALL, 10);
    buttonRow->Add(m_nextButton, 0, wxALL, 10);
    buttonRow->Add(m_cancelButton, 0, wxALL, 10);

    m_nextButton->SetFocus();
    SetSizer(m_mainSizer, true);
    SetAutoLayout(true);
    m_mainSizer->SetSizeHints(this);
    m_mainSizer->Fit(this);
    Centre(wxBOTH);
}

CUpdateWizard::~CUpdateWizard() {
    delete[] m_onlinePath;
    delete[] m_fullEditionPath;
    // m_backups frees its record array itself; its strings and temporary
    // files are DeleteBackups' business, done before Destroy.
}

bool CUpdateWizard::ShowPage() {
    if (m_currentPage != nullptr) {
        delete m_currentPage;  // also takes it out of the main sizer
        m_currentPage = nullptr;
    }
    m_currentPage = CreatePage(this, m_pageIndex);
    if (m_currentPage == nullptr) {
        // A check failed and has said why: close without asking.
        m_installing = false;
        Close(true);
        return false;
    }
    m_mainSizer->Prepend(m_currentPage, 0, 0, 0);
    m_backButton->Enable(m_backEnabled);
    m_nextButton->Enable(m_nextEnabled);
    m_cancelButton->Enable(m_cancelEnabled);
    m_mainSizer->SetSizeHints(this);
    m_mainSizer->Fit(this);
    Centre(wxBOTH);
    // The keyboard starts on Next, so that Tab goes from there through the
    // enabled buttons (the old focus went with the old page).
    if (m_nextEnabled) m_nextButton->SetFocus();
    return true;
}

void CUpdateWizard::OnBack(wxCommandEvent& /*event*/) {
    if (m_pageIndex > 0) --m_pageIndex;
    ShowPage();
}

void CUpdateWizard::OnNext(wxCommandEvent& /*event*/) {
    if (m_pageIndex < kPageIndexLimit) ++m_pageIndex;
    ShowPage();
    if (m_pageIndex == kProgressPage) Install();
}

void CUpdateWizard::OnCancel(wxCommandEvent& /*event*/) { Close(false); }

void CUpdateWizard::OnCharHook(wxKeyEvent& event) {
    int key = event.GetKeyCode();
    int modifiers = event.GetModifiers();
    if (modifiers == wxMOD_NONE && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && Press(m_nextButton)) return;
    if (modifiers == wxMOD_NONE && key == WXK_ESCAPE && Press(m_cancelButton)) return;
    if (key == WXK_TAB && (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT)) {
        FocusNextButton(modifiers == wxMOD_SHIFT ? -1 : 1);
        return;
    }
    event.Skip();
}

void CUpdateWizard::FocusNextButton(int step) {
    wxButton* row[] = {m_backButton, m_nextButton, m_cancelButton};
    constexpr int kCount = 3;
    int at = kCount - 1;  // from none, forward starts at Back
    if (step < 0) at = 0;
    for (int i = 0; i < kCount; ++i)
        if (row[i] == FindFocus()) at = i;
    for (int i = 1; i <= kCount; ++i) {
        wxButton* button = row[((at + step * i) % kCount + kCount) % kCount];
        if (button->IsEnabled()) {
            button->SetFocus();
            return;
        }
    }
}

void CUpdateWizard::OnClose(wxCloseEvent& event) {
    if (m_installing) {
        // The install runs synchronously; a close now could only come from
        // inside one of its message boxes' modal loops.
        if (event.CanVeto()) event.Veto();
        return;
    }
    if (event.CanVeto()) {
        // "instalacion" without its accent is the question as the program has
        // always asked it; it stays exactly so.
        int answer = ShowMessageBox(
            wxString::FromUTF8("La actualización de Quorvane Velmora no se ha instalado todavía.\n"
                               "¿Está seguro de que desea salir y cancelar la instalacion?"),
            wxString::FromUTF8("Actualización de Quorvane"), wxYES_NO | wxICON_QUESTION);
        if (answer != wxYES) {
            event.Veto();
            return;
        }
    }
    DeleteBackups();
    Destroy();
}
