// The program's message boxes, and what keeps the update's from being
// answered by input that was not meant for them.
#pragma once

#include <wx/msgdlg.h>  // wxMessageDialogBase, then the generic box

// Measures text as a box draws it, in the interface font and in the pixels
// of the program's windows. (A box's own window exists only once it is shown,
// too late to measure its text by: the wizard's, there before any box, is
// measured by; a screen's device context, with no window, counts device
// pixels, twice too many at twice the scale.)
class CBoxTextMeasure {
public:
    CBoxTextMeasure();

    // The width of one line of text, in pixels.
    int Width(const wxString& line) const;

    // The height of a line of text, in pixels.
    int LineHeight() const;

private:
    const wxWindow* m_window;  // the first top-level window; none without one
};

// A modal message box with no parent, drawn by the library itself: so that
// under GTK 3 too it shows the icon its style names (error, warning,
// question, information), with the library's buttons in the user's language.
// It fits the display's work area whatever the scale and the font: its text
// is wrapped to the width there is, and the box is never made larger than
// that area.
class CMessageBox : public wxGenericMessageDialog {
public:
    // style: the buttons (wxOK when it names none) and the icon, as for wxMessageBox.
    CMessageBox(const wxString& message, const wxString& caption, long style);

    // Shows the box until it is answered; wxYES, wxNO, wxOK or wxCANCEL, as
    // wxMessageBox answers.
    int Ask();

    // Showing sizes the box to the work area first (the library shows a box
    // at the size its sizer asks for).
    bool Show(bool show = true) override;

    // The widest a line of the box's text may be in pixels, for the box to fit
    // the work area of its display beside the icon.
    int TextWidthLimit() const;

    // The height in pixels left in the work area for the text and any field
    // below it, in a box that also holds the icon above them (as the library
    // lays a box out on a small screen) and a button row.
    int TextHeightLimit(const CBoxTextMeasure& measure) const;

protected:
    // The box's text becomes message, each line too wide wrapped at spaces
    // (or inside a word wider than the box).
    void SetText(const wxString& message);

private:
    // Sets the box's size to its sizer's, at most the work area, and centres
    // it there.
    void FitWorkArea();
};

// text with each line wider than width pixels wrapped: at spaces, and inside
// a word when the word alone is wider.
wxString WrapToWidth(const CBoxTextMeasure& measure, const wxString& text, int width);

// The work area of the display a box shows on: the screen less the panels a
// window manager keeps for itself.
wxRect WorkArea();

// Shows a CMessageBox; its answer, as wxMessageBox gives it.
int ShowMessageBox(const wxString& message, const wxString& caption, long style);

// Lets the events waiting for the program be handled, except keys and
// clicks (on any of its windows), which are dropped: made while the update
// ran, they must not answer the box that comes next.
void DropPendingInput();

// A box of the update or the rollback: shown once the input made before it
// is dropped; its answer.
int ShowUpdateBox(const wxString& message, const wxString& caption, long style);
