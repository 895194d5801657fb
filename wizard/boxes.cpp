#include "wizard/boxes.h"

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>

namespace {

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

CMessageBox::CMessageBox(const wxString& message, const wxString& caption, long style)
    : wxGenericMessageDialog(nullptr, message, caption, WithButtons(style)) {}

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
