// The start's look for an update that a previous run left unfinished.
#pragma once

// Puts right what the undo record of the installation says (undo_record.h)
// and tells the user in message boxes: what could not be put back, then that
// the previous update was undone; or that a record was refused. Nothing is
// shown when there was no record or the update had completed. Called before
// the wizard's window is made.
void RecoverAtStart();
