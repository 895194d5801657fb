// The C runtime's string helpers that the pack archive relies on.
#pragma once

// Upper-cases the ASCII letters a to z in place (as in the default "C"
// locale; every other byte unchanged) and returns s.
char* _strupr(char* s);

// What the pack archive takes from _splitpath: the file-name part followed by
// the extension part of path, i.e. its last component. Slash, backslash and a
// leading drive "X:" separate; the result points into path (never truncated),
// and is empty when path ends with a separator.
const char* _splitpath_last(const char* path);
