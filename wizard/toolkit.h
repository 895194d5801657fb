// Settings of the GUI toolkit underneath wx that wx does not reach.
#pragma once

// Turns GTK's animations off for this process, whatever the user's settings:
// the update runs on the GUI thread and lets GTK draw only between its
// steps, so a fade (a button turning grey) would stand still half-way for a
// whole step. Does nothing where GTK is not there.
void TurnOffToolkitAnimations();
