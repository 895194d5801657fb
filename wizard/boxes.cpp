#include "wizard/boxes.h"

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>

namespace {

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
    return wxMessageBox(message, caption, style);
}
