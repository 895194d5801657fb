// Settings of the GUI toolkit underneath wx that wx does not reach.
#pragma once

class wxWindow;

// Turns GTK's animations off for this process, whatever the user's settings:
// the update runs on the GUI thread and lets GTK draw only between its
// steps, so a fade (a button turning grey) would stand still half-way for a
// whole step. Does nothing where GTK is not there.
void TurnOffToolkitAnimations();

// Gives the scrolled window (a multi-line text field) scroll bars that show
// whenever its content is larger than it, as GTK's overlay scroll bars show
// only while the pointer moves over it: a user must see that there is more.
// Does nothing where GTK is not there or the window does not scroll.
void ShowScrollBarsAlways(wxWindow* window);
