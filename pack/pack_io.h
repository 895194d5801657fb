// The pack archive's raw file I/O: every access seeks to an absolute position
// first, and every call goes through the file-system seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace packio {

// Reads exactly count bytes at position; false on a failed seek or a short read.
bool ReadAt(FILE* stream, uint64_t position, void* buffer, size_t count);
// Moves the stream to position; false when the seek fails.
bool Seek(FILE* stream, uint64_t position);
// Writes count bytes at position in one call; false unless all were written.
bool WriteAt(FILE* stream, uint64_t position, const void* buffer, size_t count);
// Writes count bytes at the current position in one call; false unless all were written.
bool WriteHere(FILE* stream, const void* buffer, size_t count);
// Pushes what the stream buffers to the file; false when that fails.
bool Flush(FILE* stream);
// The length of the stream's file, its position unchanged; -1 on failure.
int64_t Length(FILE* stream);

}  // namespace packio
