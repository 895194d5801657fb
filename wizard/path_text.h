// How a path is shown in a message box.
#pragma once

#include <wx/string.h>

// A path as the user should read it; bytes that are not UTF-8 are shown one
// character each rather than dropped.
inline wxString PathText(const char* path) {
    wxString text = wxString::FromUTF8(path);
    if (text.empty() && *path != '\0') text = wxString(path, wxConvISO8859_1);
    return text;
}
