// The "kxPack" file format, and its encoding and decoding in memory buffers
// (no I/O, no entries). All integers are little-endian (u32 unsigned, i32
// signed, 32 bits). The installed game reads these files too, so the layout
// is produced byte for byte.
//
//   header (34 bytes at offset 0)
//     0  6  magic "kxPack", no NUL
//     6  4  u32 version, 1
//    10  4  u32 reserved, 0
//    14  4  u32 flags: bit 0 cleared when a file entry is removed, otherwise kept
//    18  4  u32 data total: + second size per add, - size per removal
//    22  4  u32 spare word: not interpreted, written back as read
//    26  4  u32 entry count
//    30  4  u32 directory offset: first record, and the end of the data area
//   data area: each entry's data, contiguous at its data offset; never moved
//   directory: entry-count records in directory order (a record's index is
//   its position); with N the name length and P the path length:
//     0     4  u32 N, with the NUL
//     4     N  name, no folder part; the string ends at its first NUL
//     4+N   4  u32 P, with the NUL; 0 at the root (then no path bytes)
//     8+N   P  path: each folder from the root followed by a backslash; the
//              string ends at its first NUL
//     8+N+P 4  i32 parent record index; -1 at the root
//    12+N+P 4  u32 size (bounds reading)
//    16+N+P 4  u32 second size (equal to size for what we write)
//    20+N+P 4  u32 data offset, absolute
//    24+N+P 4  u32 time, seconds since 1970
//    28+N+P 4  u32 flags: bit 0 a folder entry; 2 a file we added
//   Bytes after the last record (left by removals: the file never shrinks)
//   are ignored.
//
// Every change writes its data at the old directory offset, then the header,
// then the whole directory in slot order (parents renumbered to positions).
// Names and paths are written with N and P one more than their lengths;
// bytes that a foreign writer left after a string's NUL are not kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace packfmt {

constexpr uint32_t kHeaderSize = 34;
constexpr uint32_t kRecordOverhead = 32;  // a record is N + P + 32 bytes
constexpr uint32_t kVersion = 1;
extern const char kMagic[6];              // "kxPack", no NUL

// Record flags.
constexpr uint32_t kFolderEntry = 1u << 0;  // bit 0: a folder entry, which records name as their parent
constexpr uint32_t kFileEntry = 2;          // the flags of every file entry that we add
// Header flags: bit 0 is cleared whenever a file entry is removed; no other
// bit is changed. What it means to other readers is not known to us.
constexpr uint32_t kHeaderClearedOnFileRemoval = 1u << 0;

// The five header words that follow magic, version and reserved word.
struct HeaderWords {
    uint32_t flags;
    uint32_t dataTotal;
    uint32_t spare;
    uint32_t entryCount;
    uint32_t directoryOffset;
};

// One directory record as it lies in a buffer; strings point into it and
// end at their first NUL, which lies inside the record.
struct RecordView {
    const char* name;
    uint32_t nameChars;    // bytes before the name's first NUL
    const char* path;      // null when the record has no path (P = 0)
    uint32_t pathChars;    // bytes before the path's first NUL; 0 without a path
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

// Decodes the record at *cursor into *out and advances the cursor past it.
// False, cursor unchanged, when the record does not lie whole before end or
// is refused (name length 0, or a name or path whose bytes hold no NUL).
bool NextRecord(const unsigned char** cursor, const unsigned char* end, RecordView* out);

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
