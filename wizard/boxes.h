// The message boxes that the update and the rollback show, and what keeps
// them from being answered by input that was not meant for them.
#pragma once

class wxString;

// Lets the events waiting for the program be handled, except keys and
// clicks (on any of its windows), which are dropped: made while the update
// ran, they must not answer the box that comes next.
void DropPendingInput();

// A modal box of the update (no parent, default position) shown once the
// input made before it is dropped; returns the box's answer.
int ShowUpdateBox(const wxString& message, const wxString& caption, long style);
