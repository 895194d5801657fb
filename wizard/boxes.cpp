#include "wizard/boxes.h"

#include <algorithm>

#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

namespace {

// What a box needs around its text, in pixels: the window manager's frame
// (title bar and borders), and in the box the icon with the gap after it
// and the borders either side.
constexpr int kFrameAllowance = 32;
constexpr int kIconAllowance = 48 + 20;
constexpr int kSideBorders = 2 * 10;
// Below the text: the button row, some lines of text high, and the borders
// above, between and below the parts.
constexpr int kButtonRowLines = 3;
constexpr int kVerticalBorders = 4 * 10;

// The library widens a box to three halves of its height, for looks; so do
// we, as far as the work area allows.
constexpr int kWidthPerHeightNum = 3, kWidthPerHeightDen = 2;

bool Fits(const CBoxTextMeasure& measure, const wxString& text, int width) { return measure.Width(text) <= width; }

// Appends to lines the pieces of a word wider than width, but the last,
// which it returns.
wxString BreakWord(const CBoxTextMeasure& measure, const wxString& word, int width, wxString& lines) {
    wxString piece;
    for (wxUniChar c : word) {
        if (!piece.empty() && !Fits(measure, piece + c, width)) {
            lines += piece + wxASCII_STR("\n");
            piece.clear();
        }
        piece += c;
    }
    return piece;
}

// One line of text (no line feed in it) wrapped to width.
wxString WrapLine(const CBoxTextMeasure& measure, const wxString& line, int width) {
    if (Fits(measure, line, width)) return line;
    wxString lines, current;
    for (const wxString& word : wxSplit(line, ' ', '\0')) {
        wxString longer = current.empty() ? word : current + wxASCII_STR(" ") + word;
        if (Fits(measure, longer, width)) {
            current = longer;
            continue;
        }
        if (!current.empty()) lines += current + wxASCII_STR("\n");
        current = Fits(measure, word, width) ? word : BreakWord(measure, word, width, lines);
    }
    return lines + current;
}

// The extent of one line of text in the interface font.
wxSize Extent(const wxWindow* window, const wxString& line) {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    int width = 0, height = 0;
    if (window != nullptr) {
        window->GetTextExtent(line, &width, &height, nullptr, nullptr, &font);
        return wxSize(width, height);
    }
    wxScreenDC dc;
    dc.SetFont(font);
    return dc.GetTextExtent(line);
}

// A style that names no buttons gets OK, as wxMessageBox gives it.
long WithButtons(long style) { return (style & (wxOK | wxYES_NO | wxCANCEL)) != 0 ? style : style | wxOK; }

// Swallows every key and mouse event while it is installed.
class CInputDropper : public wxEventFilter {
public:
    CInputDropper() { wxEvtHandler::AddFilter(this); }
    ~CInputDropper() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override {
        return event.GetEventCategory() == wxEVT_CATEGORY_USER_INPUT ? Event_Processed : Event_Skip;
    }
};

}  // namespace

wxString WrapToWidth(const CBoxTextMeasure& measure, const wxString& text, int width) {
    wxString wrapped;
    wxArrayString lines = wxSplit(text, '\n', '\0');
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) wrapped += wxASCII_STR("\n");
        wrapped += WrapLine(measure, lines[i], width);
    }
    return wrapped;
}

CBoxTextMeasure::CBoxTextMeasure()
    : m_window(wxTopLevelWindows.empty() ? nullptr : wxTopLevelWindows.GetFirst()->GetData()) {}

int CBoxTextMeasure::Width(const wxString& line) const { return Extent(m_window, line).x; }

int CBoxTextMeasure::LineHeight() const { return Extent(m_window, wxASCII_STR("Ag")).y; }

// A box has no parent: it shows on the primary display (measured, as under
// GTK, in the pixels of the windows, whatever their scale).
wxRect WorkArea() { return wxDisplay().GetClientArea(); }

CMessageBox::CMessageBox(const wxString& message, const wxString& caption, long style)
    : wxGenericMessageDialog(nullptr, message, caption, WithButtons(style)) {
    SetText(message);
}

int CMessageBox::TextWidthLimit() const {
    return WorkArea().width - kFrameAllowance - kIconAllowance - kSideBorders;
}

int CMessageBox::TextHeightLimit(const CBoxTextMeasure& measure) const {
    int rest = kIconAllowance + kButtonRowLines * measure.LineHeight() + kVerticalBorders;
    return WorkArea().height - kFrameAllowance - rest;
}

void CMessageBox::SetText(const wxString& message) {
    SetMessage(WrapToWidth(CBoxTextMeasure(), message, TextWidthLimit()));
}

bool CMessageBox::Show(bool show) {
    if (show) FitWorkArea();
    return wxGenericMessageDialog::Show(show);
}

void CMessageBox::FitWorkArea() {
    wxSizer* sizer = GetSizer();
    if (sizer == nullptr) return;
    wxSize area = WorkArea().GetSize() - wxSize(kFrameAllowance, kFrameAllowance);
    sizer->SetSizeHints(this);
    wxSize fitted = GetMinSize();
    SetMinSize(wxSize(std::min(fitted.x, area.x), std::min(fitted.y, area.y)));
    int wide = std::max(fitted.x, fitted.y * kWidthPerHeightNum / kWidthPerHeightDen);
    SetSize(wxSize(std::min(wide, area.x), std::min(fitted.y, area.y)));
    Layout();
    Centre(wxBOTH);
}

int CMessageBox::Ask() {
    switch (ShowModal()) {
        case wxID_OK: return wxOK;
        case wxID_YES: return wxYES;
        case wxID_NO: return wxNO;
        default: return wxCANCEL;
    }
}

int ShowMessageBox(const wxString& message, const wxString& caption, long style) {
    CMessageBox box(message, caption, style);
    return box.Ask();
}

void DropPendingInput() {
    // The update's repaints let only painting and layout through and leave
    // keys and clicks queued; so does any stretch that runs no loop at all.
    // Handling them now, swallowed, empties the queue: the box's own loop then
    // starts with nothing of before in it. A close request handled here is
    // refused, as the update is still under way.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) return;
    CInputDropper dropper;
    loop->YieldFor(wxEVT_CATEGORY_ALL);
}

int ShowUpdateBox(const wxString& message, const wxString& caption, long style) {
    DropPendingInput();
    return ShowMessageBox(message, caption, style);
}
