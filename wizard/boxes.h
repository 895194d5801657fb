// The program's message boxes, and what keeps the update's from being
// answered by input that was not meant for them.
#pragma once

#include <wx/msgdlg.h>  // wxMessageDialogBase, then the generic box

// A modal message box with no parent, drawn by the library itself: so that
// under GTK 3 too it shows the icon its style names (error, warning,
// question, information), with the library's buttons in the user's language.
class CMessageBox : public wxGenericMessageDialog {
public:
    // style: the buttons (wxOK when it names none) and the icon, as for wxMessageBox.
    CMessageBox(const wxString& message, const wxString& caption, long style);

    // Shows the box until it is answered; wxYES, wxNO, wxOK or wxCANCEL, as
    // wxMessageBox answers.
    int Ask();
};

// Shows a CMessageBox; its answer, as wxMessageBox gives it.
int ShowMessageBox(const wxString& message, const wxString& caption, long style);

// Lets the events waiting for the program be handled, except keys and
// clicks (on any of its windows), which are dropped: made while the update
// ran, they must not answer the box that comes next.
void DropPendingInput();

// A box of the update or the rollback: shown once the input made before it
// is dropped; its answer.
int ShowUpdateBox(const wxString& message, const wxString& caption, long style);
