// The box that lists the targets a rollback could not put back, with the
// copies that still hold their old contents.
#include "wizard/kept_copies_box.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "wizard/boxes.h"
#include "wizard/path_text.h"

namespace {

// The kept-copies box lists this many targets in its text; the whole list,
// when longer, goes to a scrolled field of the box's own, so that the box
// fits a small screen (1024 x 768) whatever the number of targets.
constexpr uint32_t kKeptLinesShown = 10;
constexpr size_t kShownLineChars = 120;  // longer lines are cut in the middle in the text
constexpr int kListWidth = 640, kListHeight = 240;  // the scrolled field, in pixels at 96 dpi

// One target whose restore failed, with its kept copy, and a line feed.
wxString KeptCopyLine(const BackupRecord& record) {
    wxString target = PathText(record.target);
    if (record.inPack) target = wxASCII_STR("demo.kxp: ") + target;
    wxString line = wxASCII_STR("\"") + target + wxASCII_STR("\"");
    if (record.tempCopy != nullptr)
        line += wxASCII_STR(" -> ") + PathText(record.tempCopy);
    else
        line += wxString::FromUTF8(" (no se ha podido eliminar)");
    return line + wxASCII_STR("\n");
}

// A line as the box's text shows it: one too long to fit is cut in the middle.
wxString ShortLine(const wxString& line) {
    if (line.length() <= kShownLineChars) return line;
    size_t half = kShownLineChars / 2;
    return line.Left(half) + wxASCII_STR("...") + line.Right(half);
}

// A message box with an error icon and OK that shows, below its text, a
// list in a read-only scrolled field (none when the list is empty).
class CKeptCopiesBox : public CMessageBox {
public:
    CKeptCopiesBox(const wxString& message, const wxString& list)
        : CMessageBox(message, wxASCII_STR("ERROR"), wxOK | wxICON_ERROR), m_list(list) {}

protected:
    void AddMessageDialogDetails(wxSizer* sizer) override {
        if (m_list.empty()) return;
        auto* field = new wxTextCtrl(this, wxID_ANY, m_list, wxDefaultPosition,
                                     FromDIP(wxSize(kListWidth, kListHeight)),
                                     wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
        field->DisableFocusFromKeyboard();  // Tab goes between the buttons only; the mouse still scrolls
        sizer->Add(field, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM));
    }

private:
    wxString m_list;
};

}  // namespace

bool ShowKeptCopies(const BackupRecord* records, uint32_t recordCount) {
    wxString shown, all;
    uint32_t count = 0;
    for (uint32_t i = 0; i < recordCount; ++i) {
        const BackupRecord& record = records[i];
        if (!record.restoreFailed) continue;
        wxString line = KeptCopyLine(record);
        all += line;
        if (count++ < kKeptLinesShown) shown += ShortLine(line);
    }
    if (count == 0) return false;
    wxString message =
        wxString::FromUTF8("No ha sido posible restaurar los siguientes archivos. "
                           "Sus copias de seguridad se conservan en:\n") + shown;
    if (count > kKeptLinesShown)
        message += wxString::Format(wxString::FromUTF8("... y %u más"), count - kKeptLinesShown);
    CKeptCopiesBox box(message, count > kKeptLinesShown ? all : wxString());
    DropPendingInput();
    box.ShowModal();
    return true;
}

