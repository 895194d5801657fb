// The box that lists the targets a rollback could not put back, with the
// copies that still hold their old contents.
#include "wizard/kept_copies_box.h"

#include <algorithm>

#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "wizard/boxes.h"
#include "wizard/path_text.h"
#include "wizard/toolkit.h"

namespace {

// The kept-copies box lists at most this many targets in its text (fewer when
// the screen has not the room); the whole list, when longer, goes to a
// scrolled field of the box's own, so that the box fits the screen whatever
// the number of targets.
constexpr uint32_t kKeptLinesShown = 10;
constexpr size_t kShownLineChars = 120;  // longer lines are cut in the middle in the text
constexpr int kListWidth = 640, kListHeight = 240;  // the scrolled field at most, in pixels
// The least height the field keeps on a small screen: about three lines,
// enough to scroll through.
constexpr int kListMinHeight = 64;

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

// A line (with its line feed) as the box's text shows it: one too long, in
// characters or in pixels, is cut in the middle, so that both the target's
// start and the copy's folder and name stay in view.
wxString ShortLine(const CBoxTextMeasure& measure, const wxString& line, int width) {
    wxString body = line.Left(line.length() - 1);
    wxString shown = body;
    for (size_t half = kShownLineChars / 2; shown.length() > kShownLineChars || measure.Width(shown) > width;
         --half) {
        shown = body.Left(half) + wxASCII_STR("...") + body.Right(half);
        if (half == 0) break;
    }
    return shown + wxASCII_STR("\n");
}

// A message box with an error icon and OK that shows, below its text, a
// list in a read-only scrolled field (none when the list is empty).
class CKeptCopiesBox : public CMessageBox {
public:
    CKeptCopiesBox() : CMessageBox(wxString(), wxASCII_STR("ERROR"), wxOK | wxICON_ERROR) {}

    // The box's text: heading, then as many of the lines as fit the box (at
    // most kKeptLinesShown), each cut to its width, and how many more there
    // are; then the whole list goes to the field.
    void SetLines(const wxString& heading, const wxArrayString& lines) {
        CBoxTextMeasure measure;
        wxString text = WrapToWidth(measure, heading, TextWidthLimit());
        int headingLines = static_cast<int>(wxSplit(text, '\n', '\0').size()) - 1;  // it ends with a line feed
        int lineHeight = measure.LineHeight();
        int room = (TextHeightLimit(measure) - kListMinHeight) / lineHeight - headingLines - 1;  // one for how many more
        size_t shown = std::min<size_t>({lines.size(), kKeptLinesShown, static_cast<size_t>(std::max(1, room))});
        int textLines = headingLines + static_cast<int>(shown) + 1;
        m_listSize = wxSize(std::min(kListWidth, TextWidthLimit()),
                            std::clamp(TextHeightLimit(measure) - textLines * lineHeight, kListMinHeight, kListHeight));
        for (size_t i = 0; i < shown; ++i) text += ShortLine(measure, lines[i], TextWidthLimit());
        if (shown < lines.size()) {
            text += wxString::Format(wxString::FromUTF8("... y %u más"), static_cast<unsigned>(lines.size() - shown));
            for (const wxString& line : lines) m_list += line;
        }
        SetText(text);
    }

protected:
    void AddMessageDialogDetails(wxSizer* sizer) override {
        if (m_list.empty()) return;
        auto* field = new wxTextCtrl(this, wxID_ANY, m_list, wxDefaultPosition,
                                     m_listSize,
                                     wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
        field->DisableFocusFromKeyboard();  // Tab goes between the buttons only; the mouse still scrolls
        ShowScrollBarsAlways(field);
        sizer->Add(field, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM));
    }

private:
    wxString m_list;
    wxSize m_listSize;  // the field's: as large as the screen has room for, within bounds
};

}  // namespace

bool ShowKeptCopies(const BackupRecord* records, uint32_t recordCount) {
    wxArrayString lines;
    for (uint32_t i = 0; i < recordCount; ++i)
        if (records[i].restoreFailed) lines.push_back(KeptCopyLine(records[i]));
    if (lines.empty()) return false;
    CKeptCopiesBox box;
    box.SetLines(wxString::FromUTF8("No ha sido posible restaurar los siguientes archivos. "
                                    "Sus copias de seguridad se conservan en:\n"),
                 lines);
    DropPendingInput();
    box.ShowModal();
    return true;
}
