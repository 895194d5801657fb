// The C runtime's file-system helpers that the installer relies on, made for
// this platform. All file-system work goes through the seam of sysio.h.
#pragma once

#include <cstdio>
#include <string>

// The runtime's names, kept, in a namespace of ours: at global scope names
// that begin with an underscore belong to the implementation.
namespace crt {

// The runtime's _S_IWRITE (0x80): a name with an underscore and a capital
// belongs to the implementation everywhere, so it is spelled so here.
inline constexpr int kWriteAttribute = 0x80;

// Creates one folder (parents must exist); 0 or -1 with errno.
int _mkdir(const char* path);
// With kWriteAttribute set: makes the file writable by its owner (clears the
// read-only attribute); 0 or -1 with errno.
int _chmod(const char* path, int mode);

}  // namespace crt

// The folder that CreateTempFile puts its files in, as CreateTempFile tells
// it: TMP's (its links followed) when it is safe, else /tmp.
std::string TempFolder();

// Creates and opens for writing ("wb") a new temporary file, exclusively, with
// a fresh unguessable name beginning with prefix, readable by its owner only,
// in the folder that TMP names (its links followed) when it exists and no
// user but the caller and root may change it or a folder above it (writable
// by others only when sticky), else in /tmp. Returns the
// stream and stores the file's path (malloc'ed, the caller frees it) in
// *pathOut; null, with nothing created, on failure.
FILE* CreateTempFile(const char* prefix, char** pathOut);

// Pushes what the stream buffers to the file and has the file's data reach
// the disk itself; false when either fails. The stream stays open.
bool FlushToDisk(FILE* stream);
