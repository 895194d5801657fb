#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "wizard/bitmaps.h"
#include "wizard/update_wizard.h"

namespace {

// Every page, and the inner panel of the data and progress pages, is a borderless panel
// with tab traversal among its children. A page holds nothing to act on, so
// it is never a stop of Tab itself (an empty panel would be one, showing no
// focus): Tab goes between the wizard's buttons.
wxPanel* NewPagePanel(wxWindow* parent) {
    wxPanel* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER, wxASCII_STR(wxPanelNameStr));
    panel->DisableFocusFromKeyboard();
    return panel;
}

void AddBitmap(wxWindow* parent, wxSizer* sizer, const char* name) {
    sizer->Add(new wxStaticBitmap(parent, wxID_ANY, LoadBitmapResource(name)), 0, 0, 0);
}

// A 20-pixel high horizontal gauge at 0 of range, stretched across the panel.
wxGauge* AddGauge(wxPanel* inner, wxSizer* sizer, int range) {
    wxGauge* gauge = new wxGauge(inner, wxID_ANY, range, wxDefaultPosition, wxSize(-1, 20),
                                 wxGA_HORIZONTAL, wxDefaultValidator, wxASCII_STR(wxGaugeNameStr));
    gauge->SetValue(0);
    sizer->Add(gauge, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    return gauge;
}

wxStaticText* AddText(wxPanel* inner, wxSizer* sizer, const wxString& label) {
    wxStaticText* text = new wxStaticText(inner, wxID_ANY, label);
    sizer->Add(text, 0, wxALL, 10);
    return text;
}

// The page's own sizer becomes its minimum size and its size.
void FitPage(wxPanel* page) {
    page->GetSizer()->SetSizeHints(page);
    page->GetSizer()->Fit(page);
}

}  // namespace

wxPanel* CUpdateWizard::BeginBannerFrame(wxPanel* page) {
    wxBoxSizer* pageSizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(pageSizer, true);
    AddBitmap(page, pageSizer, "Header");
    AddBitmap(page, pageSizer, "Line");
    wxPanel* inner = NewPagePanel(page);
    inner->SetSizer(new wxBoxSizer(wxVERTICAL), true);
    return inner;
}

void CUpdateWizard::EndBannerFrame(wxPanel* page, wxPanel* inner, int proportion) {
    inner->GetSizer()->SetSizeHints(inner);
    inner->GetSizer()->Fit(inner);
    page->GetSizer()->Add(inner, proportion, wxGROW, 0);
    FitPage(page);
}

wxPanel* CUpdateWizard::CreatePage(wxWindow* parent, int32_t kind) {
    wxPanel* page = NewPagePanel(parent);
    if (kind == kWelcomePage) {
        wxBoxSizer* pageSizer = new wxBoxSizer(wxHORIZONTAL);
        page->SetSizer(pageSizer, true);
        AddBitmap(page, pageSizer, "Saludo");  // the picture carries the welcome text
        FitPage(page);
        m_backEnabled = false;
        m_nextEnabled = true;
        m_cancelEnabled = true;
    } else if (kind == kDataPage) {
        // The unused panel stays a child of the dialog, which the caller
        // now closes.
        if (!BuildDataPage(page)) return nullptr;
    } else if (kind == kProgressPage) {
        wxPanel* inner = BeginBannerFrame(page);
        wxSizer* sizer = inner->GetSizer();
        AddText(inner, sizer, wxASCII_STR("Actualizando..."));
        m_statusLabel = AddText(inner, sizer, wxString());
        m_stepGauge = AddGauge(inner, sizer, 100);
        AddText(inner, sizer, wxASCII_STR("Progreso general:"));
        m_overallGauge = AddGauge(inner, sizer, 6);
        EndBannerFrame(page, inner, 0);
        m_backEnabled = false;
        m_nextEnabled = false;
        m_cancelEnabled = false;
    } else {
        // No such page: an empty one, the buttons as they were.
        page->SetSizer(new wxBoxSizer(wxVERTICAL), true);
        FitPage(page);
    }
    return page;
}
