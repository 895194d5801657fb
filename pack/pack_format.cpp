#include "pack/pack_format.h"

#include <cstring>

namespace packfmt {

const char kMagic[6] = {'k', 'x', 'P', 'a', 'c', 'k'};

void EncodeHeader(const HeaderWords& words, unsigned char out[kHeaderSize]) {
    std::memcpy(out, kMagic, sizeof kMagic);
    unsigned char* p = out + sizeof kMagic;
    p = PutU32(p, kVersion);
    p = PutU32(p, 0);
    p = PutU32(p, words.flags);
    p = PutU32(p, words.dataTotal);
    p = PutU32(p, words.spare);
    p = PutU32(p, words.entryCount);
    PutU32(p, words.directoryOffset);
}

bool DecodeHeader(const unsigned char in[kHeaderSize], HeaderWords* words) {
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return false;
    if (GetU32(in + 6) != kVersion || GetU32(in + 10) != 0) return false;
    words->flags = GetU32(in + 14);
    words->dataTotal = GetU32(in + 18);
    words->spare = GetU32(in + 22);
    words->entryCount = GetU32(in + 26);
    words->directoryOffset = GetU32(in + 30);
    return true;
}

namespace {

// The bytes before the first NUL among the length bytes at p; false when
// they hold none.
bool StringChars(const unsigned char* p, uint32_t length, uint32_t* chars) {
    const void* nul = length ? std::memchr(p, 0, length) : nullptr;
    if (!nul) return false;
    *chars = static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - p);
    return true;
}

// The fields after the path: parent, size, second size, data offset, time, flags.
constexpr uint32_t kFixedTail = 24;

}  // namespace

bool NextRecord(const unsigned char** cursor, const unsigned char* end, RecordView* out) {
    const unsigned char* p = *cursor;
    // Lengths are compared with what is left before any pointer moves past end.
    const uint64_t left = static_cast<uint64_t>(end - p);
    if (left < 4) return false;
    const uint32_t n = GetU32(p);
    if (n == 0 || left < uint64_t{kRecordOverhead} + n) return false;
    const unsigned char* name = p + 4;
    if (!StringChars(name, n, &out->nameChars)) return false;
    const uint32_t pathLength = GetU32(name + n);
    if (left < uint64_t{kRecordOverhead} + n + pathLength) return false;
    const unsigned char* path = name + n + 4;
    if (pathLength != 0 && !StringChars(path, pathLength, &out->pathChars)) return false;
    if (pathLength == 0) out->pathChars = 0;
    out->name = reinterpret_cast<const char*>(name);
    out->path = pathLength ? reinterpret_cast<const char*>(path) : nullptr;
    p = path + pathLength;
    out->parent = static_cast<int32_t>(GetU32(p));
    out->size = GetU32(p + 4);
    out->secondSize = GetU32(p + 8);
    out->dataOffset = GetU32(p + 12);
    out->time = GetU32(p + 16);
    out->flags = GetU32(p + 20);
    *cursor = p + kFixedTail;
    return true;
}

bool ParentsFormCycle(const int32_t* parents, uint32_t count, uint32_t* scratch) {
    // scratch[i]: 0 unvisited, else 1 + the start of the walk that reached i.
    // A walk that meets its own mark has closed a loop; one that meets an
    // earlier walk's mark joins a chain already known to end at the root.
    std::memset(scratch, 0, sizeof(uint32_t) * count);
    for (uint32_t i = 0; i < count; ++i) {
        if (scratch[i] != 0) continue;
        int32_t j = static_cast<int32_t>(i);
        while (j != -1 && scratch[j] == 0) {
            scratch[j] = i + 1;
            j = parents[j];
        }
        if (j != -1 && scratch[j] == i + 1) return true;
    }
    return false;
}

unsigned char* EncodeRecord(unsigned char* out, const char* name, size_t nameChars, const char* path,
                            size_t pathChars, int32_t parent, uint32_t size, uint32_t secondSize,
                            uint32_t dataOffset, uint32_t time, uint32_t flags) {
    out = PutU32(out, static_cast<uint32_t>(nameChars + 1));
    std::memcpy(out, name, nameChars + 1);
    out += nameChars + 1;
    if (path) {
        out = PutU32(out, static_cast<uint32_t>(pathChars + 1));
        std::memcpy(out, path, pathChars + 1);
        out += pathChars + 1;
    } else {
        out = PutU32(out, 0);
    }
    out = PutU32(out, static_cast<uint32_t>(parent));
    out = PutU32(out, size);
    out = PutU32(out, secondSize);
    out = PutU32(out, dataOffset);
    out = PutU32(out, time);
    return PutU32(out, flags);
}

}  // namespace packfmt
