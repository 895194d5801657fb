// Open, the directory read and written, and the lifetimes of the packer and
// its entries. The file format is described in pack_format.h.
#include "pack/packer.h"

#include "pack/name_index.h"
#include "pack/pack_format.h"
#include "pack/out_of_memory.h"
#include "pack/pack_io.h"
#include "platform/files.h"
#include "platform/sysio.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr uint32_t kMinIndexSize = 64;
constexpr uint32_t kIdMapGrowth = 32;
// Directories larger than this are refused: the key pool and the bucket
// count are 32-bit, and no real pack comes near (8 million entries).
constexpr uint64_t kMaxDirectoryBytes = uint64_t{1} << 28;
// The constructed state's index: there is no result to report a failure through.
CNameIndex* NewEmptyIndex() {
    CNameIndex* index = new (std::nothrow) CNameIndex(static_cast<int32_t>(kMinIndexSize));
    if (!index || !index->Allocated()) packmem::Stop("the name index");
    return index;
}

// Whether the open file has no write permission bit: such a pack is
// read-only to every user, root included, as a read-only attribute would be.
// Whether the stream was opened for writing as well (the mode of Open for
// update, or the caller's for OpenStream). F_GETFL only reads the
// descriptor's own flags.
bool ForUpdate(FILE* file) { return (::fcntl(::fileno(file), F_GETFL) & O_ACCMODE) != O_RDONLY; }

bool ReadOnly(FILE* file) {
    struct stat st;
    return sys::fstat(::fileno(file), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

CPackEntry::CPackEntry() = default;

CPackEntry::~CPackEntry() {
    delete[] m_name;
    delete[] m_path;
}

CPacker::CPacker() : m_nameIndex(NewEmptyIndex()) {}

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
    m_nameIndex = NewEmptyIndex();
    if (m_file) sys::fclose(m_file);
    m_file = nullptr;
    m_flags = kConstructedFlags;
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
    FILE* file = sys::fopen(path, mode == kReadWrite ? "r+b" : "rb");
    if (!file) return kNotOpened;
    return OpenStream(file, path);
}

int CPacker::OpenStream(FILE* file, const char* path) {
    Reset();
    m_file = file;
    if (ForUpdate(m_file) && ReadOnly(m_file)) {
        Reset();
        errno = EACCES;
        return kNotOpened;
    }
    // A stream just opened stands at offset 0.
    unsigned char header[packfmt::kHeaderSize];
    packfmt::HeaderWords words{};
    if (sys::fread(header, 1, sizeof header, m_file) != sizeof header || !packfmt::DecodeHeader(header, &words)) {
        Reset();
        return kRefused;
    }
    m_flags = words.flags;
    m_dataTotal = words.dataTotal;
    m_spare = words.spare;
    m_entryCount = words.entryCount;
    m_directoryOffset = words.directoryOffset;
    const size_t bytes = std::strlen(path) + 1;
    m_path = static_cast<char*>(std::malloc(bytes));
    if (ReadDirectory() != kOpened || !m_path) {
        Reset();
        return kRefused;
    }
    std::memcpy(m_path, path, bytes);
    return kOpened;
}

namespace {

// The directory region's bytes, read in one call, and checked record by
// record: every length against what is left, every parent against the
// record count. Fills parents (count cells). False for a refused directory,
// a failed read or when memory ran out.
bool LoadDirectory(FILE* file, uint32_t offset, uint64_t region, uint32_t count, unsigned char** bytes,
                   int32_t* parents) {
    *bytes = static_cast<unsigned char*>(std::malloc(region ? static_cast<size_t>(region) : 1));
    if (!*bytes || !packio::ReadAt(file, offset, *bytes, static_cast<size_t>(region))) return false;
    const unsigned char* cursor = *bytes;
    const unsigned char* end = *bytes + region;
    packfmt::RecordView record{};
    for (uint32_t i = 0; i < count; ++i) {
        if (!packfmt::NextRecord(&cursor, end, &record)) return false;
        if (record.parent < -1 || (record.parent >= 0 && static_cast<uint32_t>(record.parent) >= count)) return false;
        parents[i] = record.parent;
    }
    return true;
}

// False when the parent links form a cycle or memory ran out.
bool ParentsAcyclic(const int32_t* parents, uint32_t count) {
    uint32_t* scratch = packmem::NewArray<uint32_t>(count);
    const bool acyclic = scratch && !packfmt::ParentsFormCycle(parents, count, scratch);
    delete[] scratch;
    return acyclic;
}

// A new entry holding the record's fields and copies of its strings; null
// when memory ran out.
CPackEntry* NewEntry(const packfmt::RecordView& record, uint32_t slot) {
    CPackEntry* entry = new (std::nothrow) CPackEntry;
    if (!entry) return nullptr;
    entry->m_name = packmem::NewString(record.name, record.nameChars);
    if (record.path) entry->m_path = packmem::NewString(record.path, record.pathChars);
    if (!entry->m_name || (record.path && !entry->m_path)) {
        delete entry;
        return nullptr;
    }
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

int CPacker::ReadDirectory() {
    const uint32_t count = m_entryCount;
    // count is bounded by the file before anything is sized from it.
    const int64_t fileLength = packio::Length(m_file);
    if (fileLength < 0 || m_directoryOffset < packfmt::kHeaderSize ||
        m_directoryOffset > static_cast<uint64_t>(fileLength))
        return kRefused;
    uint64_t region = static_cast<uint64_t>(fileLength) - m_directoryOffset;
    if (region > kMaxDirectoryBytes) region = kMaxDirectoryBytes;  // trailing bytes beyond are not needed
    if (uint64_t{count} * packfmt::kRecordOverhead > region) return kRefused;

    unsigned char* bytes = nullptr;
    int32_t* parents = packmem::NewArray<int32_t>(count);
    const bool valid = parents && LoadDirectory(m_file, m_directoryOffset, region, count, &bytes, parents) &&
                       ParentsAcyclic(parents, count);
    delete[] parents;
    const bool read = valid && MakeEntries(bytes, region, count) && IndexEntries(bytes, count);
    std::free(bytes);
    if (!read) return kRefused;
    m_freeHint = count;
    m_directoryBytes = kNoImage;
    return kOpened;
}

bool CPacker::MakeEntries(unsigned char* records, uint64_t region, uint32_t count) {
    const uint32_t size = count * 2 < kMinIndexSize ? kMinIndexSize : count * 2;
    CPackEntry** entries = packmem::NewArray<CPackEntry*>(size);
    if (!entries) return false;
    std::fill(entries, entries + size, nullptr);
    m_entries = entries;
    m_entryCapacity = m_indexSize = size;
    // Each record is read (its fields and strings copied into the entry) before
    // its key is written, and a key with its length word is shorter than its
    // record: the keys never overtake the records still to be read.
    const unsigned char* cursor = records;
    const unsigned char* end = records + region;
    unsigned char* out = records;
    packfmt::RecordView record{};
    for (uint32_t i = 0; i < count; ++i) {
        packfmt::NextRecord(&cursor, end, &record);  // accepted by LoadDirectory
        const CPackEntry* e = m_entries[i] = NewEntry(record, i);
        if (!e) return false;
        // Folded from the entry's copies: the key may overwrite the record's own strings.
        out = packfmt::PutU32(out, record.pathChars + record.nameChars);
        FoldEntryKey(e->m_path, record.pathChars, e->m_name, record.nameChars, reinterpret_cast<char*>(out));
        out += size_t{record.pathChars} + record.nameChars + 1;
    }
    return true;
}

bool CPacker::IndexEntries(const unsigned char* keys, uint32_t count) {
    delete m_nameIndex;
    m_nameIndex = new (std::nothrow) CNameIndex(static_cast<int32_t>(m_indexSize));
    // The pool and the overflow slots grow as the keys come (reserving them
    // ahead made glibc return and re-fault the heap on every open), so their
    // growth may still stop the program (out_of_memory.h).
    if (!m_nameIndex || !m_nameIndex->Allocated()) return false;
    int32_t* ids = packmem::NewArray<int32_t>(count);
    if (!ids) return false;
    // In batches, so that the cache misses of the index overlap.
    constexpr uint32_t kBatch = 64;
    const char* batch[kBatch];
    uint32_t lengths[kBatch];
    const unsigned char* cursor = keys;
    for (uint32_t first = 0; first < count; first += kBatch) {
        const uint32_t n = count - first < kBatch ? count - first : kBatch;
        for (uint32_t k = 0; k < n; ++k) {
            lengths[k] = packfmt::GetU32(cursor);
            batch[k] = reinterpret_cast<const char*>(cursor + 4);
            cursor += 4 + lengths[k] + 1;
        }
        m_nameIndex->InsertMany(batch, lengths, n, ids + first);
    }
    for (uint32_t i = 0; i < count; ++i) m_entries[i]->m_id = ids[i];
    const bool indexed = MapIds(ids, count);
    delete[] ids;
    return indexed;
}

bool CPacker::MapIds(const int32_t* ids, uint32_t count) {
    // One growth to the capacity the 32-cell rule reaches for the largest id;
    // cells filled in record order, so a key held twice maps to the later record.
    int32_t maxId = -1;
    for (uint32_t i = 0; i < count; ++i) maxId = ids[i] > maxId ? ids[i] : maxId;
    if (maxId >= 0 && !GrowIdMap(maxId)) return false;
    for (uint32_t i = 0; i < count; ++i) m_idMap[ids[i]] = static_cast<int32_t>(i);
    return true;
}

bool CPacker::GrowIdMap(int32_t id) {
    const uint32_t need = static_cast<uint32_t>(id);
    if (need < m_mapCapacity) return true;
    const uint32_t capacity = m_mapCapacity + ((need - m_mapCapacity) / kIdMapGrowth + 1) * kIdMapGrowth;
    int32_t* map = packmem::NewArray<int32_t>(capacity);
    if (!map) return false;
    if (m_mapCapacity) std::memcpy(map, m_idMap, sizeof(int32_t) * m_mapCapacity);
    std::fill(map + m_mapCapacity, map + capacity, -1);
    delete[] m_idMap;
    m_idMap = map;
    m_mapCapacity = capacity;
    return true;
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
    int32_t* position = packmem::NewArray<int32_t>(m_entryCapacity);
    if (!position) return false;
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
