// How a path is shown in a message box.
#pragma once

#include <wx/string.h>

// A path as the user should read it: its UTF-8 as it is, and each byte that
// is no part of a UTF-8 character shown as the one character it stands for
// in Latin-1, rather than dropped or taken for an empty path.
wxString PathText(const char* path);
