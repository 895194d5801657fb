/*
 * Routes stdio access through the sys seam, seeking to an absolute offset before each read or
 * write and reporting every outcome as a bool; Length measures the file by seeking to its end and
 * back.
 */
#include "pack/pack_io.h"

#include "platform/sysio.h"

namespace packio {

bool ReadAt(FILE* stream, uint64_t position, void* buffer, size_t count) {
    if (sys::fseek(stream, static_cast<int64_t>(position), SEEK_SET) != 0) return false;
    // A zero count succeeds once the seek has, without calling fread.
    return count == 0 || sys::fread(buffer, 1, count, stream) == count;
}

bool Seek(FILE* stream, uint64_t position) {
    return sys::fseek(stream, static_cast<int64_t>(position), SEEK_SET) == 0;
}

bool WriteAt(FILE* stream, uint64_t position, const void* buffer, size_t count) {
    if (sys::fseek(stream, static_cast<int64_t>(position), SEEK_SET) != 0) return false;
    return WriteHere(stream, buffer, count);
}

bool WriteHere(FILE* stream, const void* buffer, size_t count) {
    return count == 0 || sys::fwrite(buffer, 1, count, stream) == count;
}

bool Flush(FILE* stream) { return sys::fflush(stream) == 0; }

int64_t Length(FILE* stream) {
    const int64_t here = sys::ftell(stream);
    // A failed ftell stops here, before the stream has moved.
    if (here < 0 || sys::fseek(stream, 0, SEEK_END) != 0) return -1;
    const int64_t length = sys::ftell(stream);
    // If the return seek fails, -1 is returned and the stream may be left at its end.
    if (sys::fseek(stream, here, SEEK_SET) != 0) return -1;
    return length;
}

}  // namespace packio
