// The path rule: a folder and a relative name are joined with exactly one
// separator (none added when the folder already ends with one), and the
// name's backslashes become the file system's separator. Paths are built in
// fixed static buffers, one per purpose, used by one operation at a time; a
// path that does not fit is an error, and a buffer never holds a truncated one.
#pragma once

#include <cstddef>

inline constexpr size_t kPathBufferSize = 8192;  // terminating NUL included
inline constexpr char kPathSeparator = '/';
inline constexpr char kNameSeparator = '\\';  // between the folders of a table's name
inline constexpr const char* kPackFileName = "demo.kxp";

extern char g_targetPath[kPathBufferSize];    // file being written or backed up
extern char g_targetFolder[kPathBufferSize];  // the target path cut at its last separator
extern char g_folderPrefix[kPathBufferSize];  // folder being created, one level at a time
extern char g_packPath[kPathBufferSize];      // the on-line folder joined with "demo.kxp"
extern char g_entryName[kPathBufferSize];     // a pack-entry name, split at its last backslash

// Joins folder and name into buffer (kPathBufferSize bytes) by the path rule.
// False, with buffer holding the empty string, when the result and its NUL
// need more than kPathBufferSize bytes, or when folder is empty (the name
// would be taken from the file system's root). folder may be buffer itself;
// name must not overlap buffer.
bool JoinPath(char* buffer, const char* folder, const char* name);
// Copies text into buffer (kPathBufferSize bytes). False, with buffer holding
// the empty string, when text and its NUL need more; text must not overlap it.
bool CopyToBuffer(char* buffer, const char* text);
