// Encoding and decoding of the pack file's header and directory records in
// memory buffers; no I/O, no entries. The layout is described in packer.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace packfmt {

constexpr uint32_t kHeaderSize = 34;
constexpr uint32_t kRecordOverhead = 32;  // a record is N + P + 32 bytes
constexpr uint32_t kVersion = 1;
extern const char kMagic[6];              // "kxPack", no NUL

// The five header words that follow magic, version and reserved word.
struct HeaderWords {
    uint32_t flags;
    uint32_t dataTotal;
    uint32_t spare;
    uint32_t entryCount;
    uint32_t directoryOffset;
};

// One directory record as it lies in a buffer; strings point into it.
struct RecordView {
    const char* name;      // NUL-terminated, nameLength bytes with the NUL
    uint32_t nameLength;
    const char* path;      // null when pathLength is 0
    uint32_t pathLength;
    int32_t parent;
    uint32_t size;
    uint32_t secondSize;
    uint32_t dataOffset;
    uint32_t time;
    uint32_t flags;
};

inline uint32_t GetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline unsigned char* PutU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
    return p + 4;
}

// Writes magic, version 1, reserved 0 and the five words to out.
void EncodeHeader(const HeaderWords& words, unsigned char out[kHeaderSize]);
// True when magic, version and reserved word are accepted; then *words is filled.
bool DecodeHeader(const unsigned char in[kHeaderSize], HeaderWords* words);

// Decodes the record at *cursor (not past end) into *out and advances the
// cursor. False, cursor unchanged, when the record runs past end, its name
// length is 0, or its name or path does not end with its one NUL.
bool NextRecord(const unsigned char** cursor, const unsigned char* end, RecordView* out);
// The same without the checks, for a record NextRecord has already accepted.
void DecodeRecord(const unsigned char** cursor, RecordView* out);

// True when the parent links (-1 or an index below count, as checked by the
// caller) form a cycle. Uses count cells of scratch.
bool ParentsFormCycle(const int32_t* parents, uint32_t count, uint32_t* scratch);

// Bytes of the record for strings of these lengths (without NULs; pathChars
// is ignored without a path).
inline uint64_t RecordSize(size_t nameChars, bool hasPath, size_t pathChars) {
    return kRecordOverhead + nameChars + 1 + (hasPath ? pathChars + 1 : 0);
}
// Writes one record (name and path with their NULs; path may be null) at out;
// returns the end of what was written.
unsigned char* EncodeRecord(unsigned char* out, const char* name, size_t nameChars, const char* path,
                            size_t pathChars, int32_t parent, uint32_t size, uint32_t secondSize,
                            uint32_t dataOffset, uint32_t time, uint32_t flags);

}  // namespace packfmt
