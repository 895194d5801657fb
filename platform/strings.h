// The C runtime's string helper that the pack archive relies on.
#pragma once

// The runtime's names, kept, in a namespace of ours: at global scope names
// that begin with an underscore belong to the implementation.
namespace crt {

// What the pack archive takes from _splitpath: the file-name part followed by
// the extension part of path, i.e. its last component. Slash, backslash and a
// leading drive "X:" separate; the result points into path (never truncated),
// and is empty when path ends with a separator.
const char* _splitpath_last(const char* path);

}  // namespace crt
