// The "kxPack" file format. All integers are little-endian (u32 unsigned,
// i32 signed, 32 bits). The installed game reads these files too, so the
// layout is produced byte for byte.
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
//     4     N  name, NUL-terminated, no folder part
//     4+N   4  u32 P, with the NUL; 0 at the root (then no path bytes)
//     8+N   P  path: each folder from the root followed by a backslash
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
#include "pack/packer.h"

#include "pack/name_index.h"
#include "pack/pack_format.h"
#include "pack/pack_io.h"
#include "platform/files.h"
#include "platform/sysio.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMinIndexSize = 64;
constexpr uint32_t kIdMapGrowth = 32;
// Directories larger than this are refused: the key pool and the bucket
// count are 32-bit, and no real pack comes near (8 million entries).
constexpr uint64_t kMaxDirectoryBytes = uint64_t{1} << 28;

char* NewCopy(const char* s, size_t bytes) {
    char* copy = new char[bytes];
    std::memcpy(copy, s, bytes);
    return copy;
}

}  // namespace

CPackEntry::CPackEntry() = default;

CPackEntry::~CPackEntry() {
    delete[] m_name;
    delete[] m_path;
}

CPacker::CPacker() : m_nameIndex(new CNameIndex(static_cast<int32_t>(kMinIndexSize))) {}

CPacker::~CPacker() {
    for (uint32_t i = 0; i < m_entryCapacity; ++i) delete m_entries[i];
    delete[] m_entries;
    delete m_nameIndex;
    delete[] m_idMap;
    if (m_file) sys::fclose(m_file);
    std::free(m_enumPattern);
    std::free(m_path);
    std::free(m_directoryBuffer);
}

void CPacker::Reset() {
    for (uint32_t i = 0; i < m_entryCapacity; ++i) delete m_entries[i];
    delete[] m_entries;
    m_entries = nullptr;
    delete[] m_idMap;
    m_idMap = nullptr;
    delete m_nameIndex;
    m_nameIndex = new CNameIndex(static_cast<int32_t>(kMinIndexSize));
    if (m_file) sys::fclose(m_file);
    m_file = nullptr;
    m_flags = 1;
    m_dataTotal = m_spare = m_entryCount = m_directoryOffset = 0;
    m_entryCapacity = m_mapCapacity = 0;
    m_indexSize = kMinIndexSize;
    m_freeHint = m_enumCursor = 0;
    std::free(m_enumPattern);
    m_enumPattern = nullptr;
    std::free(m_path);
    m_path = nullptr;
    m_directoryBytes = kNoImage;
}

int CPacker::Open(const char* path, int mode) {
    Reset();  // an object is opened once; a second Open starts afresh
    m_file = sys::fopen(path, mode == 1 ? "r+b" : "rb");
    if (!m_file) return -1;
    // A stream just opened stands at offset 0.
    unsigned char header[packfmt::kHeaderSize];
    packfmt::HeaderWords words{};
    if (sys::fread(header, 1, sizeof header, m_file) != sizeof header || !packfmt::DecodeHeader(header, &words)) {
        Reset();
        return -2;
    }
    m_flags = words.flags;
    m_dataTotal = words.dataTotal;
    m_spare = words.spare;
    m_entryCount = words.entryCount;
    m_directoryOffset = words.directoryOffset;
    if (ReadDirectory() != 0) {
        Reset();
        return -2;
    }
    const size_t bytes = std::strlen(path) + 1;
    m_path = static_cast<char*>(std::malloc(bytes));
    if (m_path) std::memcpy(m_path, path, bytes);
    return 0;
}

namespace {

// The directory region's bytes, read in one call, and checked record by
// record: every length against what is left, every parent against the
// record count, and the parent links for cycles. Fills parents (count cells).
bool LoadDirectory(FILE* file, uint32_t offset, uint32_t count, unsigned char** bytes, size_t* length,
                   int32_t* parents) {
    const int64_t fileLength = packio::Length(file);
    if (fileLength < 0 || offset < packfmt::kHeaderSize || offset > static_cast<uint64_t>(fileLength)) return false;
    uint64_t region = static_cast<uint64_t>(fileLength) - offset;
    if (region > kMaxDirectoryBytes) region = kMaxDirectoryBytes;  // trailing bytes beyond are not needed
    if (uint64_t{count} * packfmt::kRecordOverhead > region) return false;
    *length = static_cast<size_t>(region);
    *bytes = static_cast<unsigned char*>(std::malloc(*length ? *length : 1));
    if (!*bytes || !packio::ReadAt(file, offset, *bytes, *length)) return false;
    const unsigned char* cursor = *bytes;
    const unsigned char* end = *bytes + *length;
    packfmt::RecordView record{};
    for (uint32_t i = 0; i < count; ++i) {
        if (!packfmt::NextRecord(&cursor, end, &record)) return false;
        if (record.parent < -1 || (record.parent >= 0 && static_cast<uint32_t>(record.parent) >= count)) return false;
        parents[i] = record.parent;
    }
    uint32_t* scratch = new uint32_t[count ? count : 1];
    const bool cycle = packfmt::ParentsFormCycle(parents, count, scratch);
    delete[] scratch;
    return !cycle;
}

}  // namespace

int CPacker::ReadDirectory() {
    const uint32_t count = m_entryCount;
    // count is bounded by the file before anything is sized from it.
    int64_t fileLength = packio::Length(m_file);
    if (fileLength < 0 || static_cast<uint64_t>(fileLength) < uint64_t{m_directoryOffset} ||
        uint64_t{count} * packfmt::kRecordOverhead > static_cast<uint64_t>(fileLength) - m_directoryOffset)
        return -2;
    unsigned char* bytes = nullptr;
    size_t length = 0;
    int32_t* parents = new int32_t[count ? count : 1];
    const bool valid = LoadDirectory(m_file, m_directoryOffset, count, &bytes, &length, parents);
    delete[] parents;
    if (!valid) {
        std::free(bytes);
        return -2;
    }

    m_indexSize = count * 2 < kMinIndexSize ? kMinIndexSize : count * 2;
    m_entryCapacity = m_indexSize;
    m_entries = new CPackEntry*[m_entryCapacity]();
    // The region now holds the keys, length-prefixed, back to back.
    MakeEntries(bytes, count);
    m_directoryBytes = kNoImage;
    m_freeHint = count;
    delete m_nameIndex;
    m_nameIndex = new CNameIndex(static_cast<int32_t>(m_indexSize));
    IndexEntries(bytes, count);
    std::free(bytes);
    return 0;
}

namespace {

// A new entry holding the record's fields and copies of its strings.
CPackEntry* NewEntry(const packfmt::RecordView& record, uint32_t slot) {
    CPackEntry* entry = new CPackEntry;
    entry->m_name = NewCopy(record.name, record.nameLength);
    if (record.path) entry->m_path = NewCopy(record.path, record.pathLength);
    entry->m_parent = record.parent;
    entry->m_size = record.size;
    entry->m_secondSize = record.secondSize;
    entry->m_dataOffset = record.dataOffset;
    entry->m_time = record.time;
    entry->m_flags = record.flags;
    entry->m_slot = static_cast<int32_t>(slot);
    return entry;
}

}  // namespace

size_t CPacker::MakeEntries(unsigned char* records, uint32_t count) {
    // Each record is read (its fields and strings copied into the entry) before
    // its key is written, and a key with its length word is shorter than its
    // record: the keys never overtake the records still to be read.
    const unsigned char* cursor = records;
    unsigned char* out = records;
    packfmt::RecordView record{};
    for (uint32_t i = 0; i < count; ++i) {
        packfmt::DecodeRecord(&cursor, &record);
        const CPackEntry* e = m_entries[i] = NewEntry(record, i);
        const size_t pathChars = record.pathLength ? record.pathLength - 1 : 0, nameChars = record.nameLength - 1;
        out = packfmt::PutU32(out, static_cast<uint32_t>(pathChars + nameChars));
        FoldEntryKey(e->m_path, pathChars, e->m_name, nameChars, reinterpret_cast<char*>(out));
        out += pathChars + nameChars + 1;
    }
    return static_cast<size_t>(out - records);
}

void CPacker::IndexEntries(const unsigned char* keys, uint32_t count) {
    // In batches, so that the cache misses of the index overlap.
    constexpr uint32_t kBatch = 64;
    const char* batch[kBatch];
    uint32_t lengths[kBatch];
    int32_t ids[kBatch];
    int32_t maxId = -1;
    const unsigned char* cursor = keys;
    for (uint32_t first = 0; first < count; first += kBatch) {
        const uint32_t n = count - first < kBatch ? count - first : kBatch;
        for (uint32_t k = 0; k < n; ++k) {
            lengths[k] = packfmt::GetU32(cursor);
            batch[k] = reinterpret_cast<const char*>(cursor + 4);
            cursor += 4 + lengths[k] + 1;
        }
        m_nameIndex->InsertMany(batch, lengths, n, ids);
        for (uint32_t k = 0; k < n; ++k) {
            m_entries[first + k]->m_id = ids[k];
            if (ids[k] > maxId) maxId = ids[k];
        }
    }
    // One growth to the capacity the 32-cell rule reaches for the largest id;
    // cells filled in record order, so a key held twice maps to the later record.
    if (maxId >= 0) GrowIdMap(maxId);
    for (uint32_t i = 0; i < count; ++i) m_idMap[m_entries[i]->m_id] = static_cast<int32_t>(i);
}

void CPacker::GrowIdMap(int32_t id) {
    const uint32_t need = static_cast<uint32_t>(id);
    if (need < m_mapCapacity) return;
    const uint32_t capacity = m_mapCapacity + ((need - m_mapCapacity) / kIdMapGrowth + 1) * kIdMapGrowth;
    int32_t* map = new int32_t[capacity];
    if (m_mapCapacity) std::memcpy(map, m_idMap, sizeof(int32_t) * m_mapCapacity);
    for (uint32_t k = m_mapCapacity; k < capacity; ++k) map[k] = -1;
    delete[] m_idMap;
    m_idMap = map;
    m_mapCapacity = capacity;
}

int CPacker::WriteHeader() {
    if (!m_file) return -1;
    unsigned char header[packfmt::kHeaderSize];
    packfmt::EncodeHeader({m_flags, m_dataTotal, m_spare, m_entryCount, m_directoryOffset}, header);
    return packio::WriteAt(m_file, 0, header, sizeof header) && packio::Flush(m_file) ? 0 : -1;
}

bool CPacker::ReserveImage(size_t bytes) {
    if (bytes <= m_directoryBufferCapacity) return true;
    size_t capacity = m_directoryBufferCapacity * 2;
    if (capacity < bytes) capacity = bytes;
    unsigned char* grown = static_cast<unsigned char*>(std::realloc(m_directoryBuffer, capacity));
    if (!grown) return false;
    m_directoryBuffer = grown;
    m_directoryBufferCapacity = capacity;
    return true;
}

bool CPacker::EncodeDirectory() {
    m_directoryBytes = kNoImage;
    // Slots become record positions: occupied slots numbered upward from 0.
    int32_t* position = new int32_t[m_entryCapacity ? m_entryCapacity : 1];
    uint64_t bytes = 0;
    int32_t next = 0;
    for (uint32_t s = 0; s < m_entryCapacity; ++s) {
        const CPackEntry* e = m_entries[s];
        position[s] = e ? next++ : -1;
        if (e) bytes += packfmt::RecordSize(std::strlen(e->m_name), e->m_path != nullptr,
                                            e->m_path ? std::strlen(e->m_path) : 0);
    }
    if (!ReserveImage(static_cast<size_t>(bytes))) {
        delete[] position;
        return false;
    }
    unsigned char* out = m_directoryBuffer;
    uint32_t written = 0;
    for (uint32_t s = 0; s < m_entryCapacity && written < m_entryCount; ++s) {
        const CPackEntry* e = m_entries[s];
        if (!e) continue;
        const int32_t parent =
            static_cast<uint32_t>(e->m_parent) >= m_entryCapacity ? -1 : position[e->m_parent];
        out = packfmt::EncodeRecord(out, e->m_name, std::strlen(e->m_name), e->m_path,
                                    e->m_path ? std::strlen(e->m_path) : 0, parent, e->m_size, e->m_secondSize,
                                    e->m_dataOffset, e->m_time, e->m_flags);
        ++written;
    }
    delete[] position;
    m_directoryBytes = static_cast<size_t>(out - m_directoryBuffer);
    return true;
}

void CPacker::AppendToImage(const CPackEntry* e) {
    // Only called while slots 0 .. e->m_slot are all occupied: positions are slots.
    const size_t nameChars = std::strlen(e->m_name), pathChars = e->m_path ? std::strlen(e->m_path) : 0;
    const size_t bytes = static_cast<size_t>(packfmt::RecordSize(nameChars, e->m_path != nullptr, pathChars));
    if (!ReserveImage(m_directoryBytes + bytes)) {
        m_directoryBytes = kNoImage;
        return;
    }
    const bool parentHeld = e->m_parent >= 0 && e->m_parent <= e->m_slot;
    packfmt::EncodeRecord(m_directoryBuffer + m_directoryBytes, e->m_name, nameChars, e->m_path, pathChars,
                          parentHeld ? e->m_parent : -1, e->m_size, e->m_secondSize, e->m_dataOffset, e->m_time,
                          e->m_flags);
    m_directoryBytes += bytes;
}

bool CPacker::ImageMatchesEntries() {
    if (m_directoryBytes == kNoImage) return true;
    const size_t bytes = m_directoryBytes;
    unsigned char* kept = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!kept) return true;
    std::memcpy(kept, m_directoryBuffer, bytes);
    const bool same = EncodeDirectory() && m_directoryBytes == bytes && std::memcmp(kept, m_directoryBuffer, bytes) == 0;
    std::free(kept);
    return same;
}

int CPacker::WriteDirectory() {
    if (!m_file) return -1;
    assert(ImageMatchesEntries());
    if (m_directoryBytes == kNoImage && !EncodeDirectory()) return -1;
    return packio::WriteAt(m_file, m_directoryOffset, m_directoryBuffer, m_directoryBytes) &&
                   packio::Flush(m_file)
               ? 0
               : -1;
}

bool CPacker::WriteChanges() {
    // A directory behind a header that did not reach the file would not match
    // it; the old header with the old directory is the better file.
    return WriteHeader() == 0 && WriteDirectory() == 0;
}

const CPackEntry* CPacker::Entry(int32_t slot) const {
    if (static_cast<uint32_t>(slot) >= m_entryCapacity) return nullptr;
    return m_entries[slot];
}

bool CPacker::SyncToDisk() {
    return m_file != nullptr && FlushToDisk(m_file);
}

int64_t FileLength(FILE* stream) { return packio::Length(stream); }
