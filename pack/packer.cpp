// Open, the directory read and written, and the lifetimes of the packer and
// its entries. The file format is described in pack_format.h.
#include "pack/packer.h"

#include "pack/name_index.h"
#include "pack/pack_format.h"
#include "pack/out_of_memory.h"
#include "pack/pack_io.h"
#include "platform/sysio.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMinIndexSize = 64;
constexpr uint32_t kIdMapGrowth = 32;
// Directories larger than this are refused: the key pool and the bucket
// count are 32-bit, and no real pack comes near (8 million entries).
constexpr uint64_t kMaxDirectoryBytes = uint64_t{1} << 28;
// The directory is read whole, into a buffer with room for some records more:
// it becomes the directory image that the first change writes, so that the
// change does not start on fresh memory.
constexpr size_t kImageHeadroom = 64 * 1024;
// Records made and indexed together, so that the index's cache misses overlap.
constexpr uint32_t kBatch = 64;

// A new[] copy of the chars bytes at s with a NUL after them; null when
// memory ran out.
char* NewString(const char* s, size_t chars) {
    char* copy = packmem::NewArray<char>(chars + 1);
    if (!copy) return nullptr;
    std::memcpy(copy, s, chars);
    copy[chars] = '\0';
    return copy;
}

// The constructed state's index: there is no result to report a failure through.
CNameIndex* NewEmptyIndex() {
    CNameIndex* index = new (std::nothrow) CNameIndex(static_cast<int32_t>(kMinIndexSize));
    if (!index || !index->Allocated()) packmem::Stop("the name index");
    return index;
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
    m_file = sys::fopen(path, mode == kReadWrite ? "r+b" : "rb");
    if (!m_file) return kNotOpened;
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

// The directory region, read piece by piece, handed out record by record.
class DirectoryStream {
public:
    DirectoryStream(FILE* file, uint64_t position, uint64_t length)
        : m_file(file), m_position(position), m_unread(length) {}
    ~DirectoryStream() { std::free(m_buffer); }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;

    // The next record; false when it is refused, the region ends inside it, a
    // read failed or memory ran out.
    bool Next(packfmt::RecordView* record) {
        for (;;) {
            uint64_t needed = 0;
            if (packfmt::NextRecord(&m_begin, m_end, record, &needed)) return true;
            if (needed == 0 || needed > Held() + m_unread || !Fill(static_cast<size_t>(needed))) return false;
        }
    }

    // Hands the buffer over (malloc'ed, capacity bytes); the stream is spent.
    unsigned char* Release(size_t* capacity) {
        unsigned char* buffer = m_buffer;
        *capacity = m_capacity;
        m_buffer = nullptr;
        m_begin = m_end = nullptr;
        m_capacity = 0;
        return buffer;
    }

private:
    size_t Held() const { return static_cast<size_t>(m_end - m_begin); }

    // Moves what is held to the buffer's start and reads behind it, as much as
    // fits and the region has; the buffer first grows to hold needed bytes.
    bool Fill(size_t needed) {
        const size_t held = Held();
        const size_t start = m_buffer ? static_cast<size_t>(m_begin - m_buffer) : 0;
        if (needed > m_capacity || m_capacity == 0) {
            size_t capacity = m_capacity ? m_capacity * 2 : held + m_unread + kImageHeadroom;
            if (capacity < needed) capacity = needed;
            unsigned char* grown = static_cast<unsigned char*>(std::realloc(m_buffer, capacity));
            if (!grown) return false;
            m_buffer = grown;
            m_capacity = capacity;
        }
        if (held) std::memmove(m_buffer, m_buffer + start, held);
        const size_t room = m_capacity - held;
        const size_t count = m_unread < room ? static_cast<size_t>(m_unread) : room;
        if (!packio::ReadAt(m_file, m_position, m_buffer + held, count)) return false;
        m_position += count;
        m_unread -= count;
        m_begin = m_buffer;
        m_end = m_buffer + held + count;
        return true;
    }

    FILE* m_file;
    uint64_t m_position;  // of the first byte not read yet
    uint64_t m_unread;    // bytes of the region not read yet
    unsigned char* m_buffer = nullptr;
    size_t m_capacity = 0;
    const unsigned char* m_begin = nullptr;  // the held bytes not handed out yet
    const unsigned char* m_end = nullptr;
};

// A new entry holding the record's fields and copies of its strings; null
// when memory ran out.
CPackEntry* NewEntry(const packfmt::RecordView& record, uint32_t slot) {
    CPackEntry* entry = new (std::nothrow) CPackEntry;
    if (!entry) return nullptr;
    entry->m_name = NewString(record.name, record.nameChars);
    if (record.path) entry->m_path = NewString(record.path, record.pathChars);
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

// The keys of one batch of records, folded side by side in one buffer.
class KeyBatch {
public:
    ~KeyBatch() { std::free(m_buffer); }
    void Clear() { m_count = m_used = 0; }
    // Appends the key of the record; false when memory ran out.
    bool Add(const packfmt::RecordView& record) {
        const size_t chars = size_t{record.pathChars} + record.nameChars;
        if (m_used + chars + 1 > m_capacity) {
            const size_t capacity = (m_used + chars + 1) * 2;
            char* grown = static_cast<char*>(std::realloc(m_buffer, capacity));
            if (!grown) return false;
            m_buffer = grown;
            m_capacity = capacity;
        }
        FoldEntryKey(record.path, record.pathChars, record.name, record.nameChars, m_buffer + m_used);
        m_offsets[m_count] = m_used;
        m_lengths[m_count++] = static_cast<uint32_t>(chars);
        m_used += chars + 1;
        return true;
    }
    // Inserts the keys, in the order added, into index; their ids go to ids.
    void InsertInto(CNameIndex* index, int32_t* ids) {
        const char* keys[kBatch];
        for (uint32_t k = 0; k < m_count; ++k) keys[k] = m_buffer + m_offsets[k];
        index->InsertMany(keys, m_lengths, m_count, ids);
    }

private:
    char* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_used = 0;
    uint32_t m_count = 0;
    size_t m_offsets[kBatch];
    uint32_t m_lengths[kBatch];
};

// Makes the entries of the stream's first count records in slots 0..count-1
// and indexes their keys; the records' parents and the keys' ids go to
// parents and ids. False for a refused record or when memory ran out.
bool ReadRecords(DirectoryStream& stream, uint32_t count, CPackEntry** entries, CNameIndex* index,
                 int32_t* parents, int32_t* ids) {
    KeyBatch keys;
    packfmt::RecordView record{};
    for (uint32_t first = 0; first < count; first += kBatch) {
        const uint32_t n = count - first < kBatch ? count - first : kBatch;
        keys.Clear();
        for (uint32_t i = first; i < first + n; ++i) {
            if (!stream.Next(&record)) return false;
            if (record.parent < -1 || (record.parent >= 0 && static_cast<uint32_t>(record.parent) >= count))
                return false;
            parents[i] = record.parent;
            if (!(entries[i] = NewEntry(record, i)) || !keys.Add(record)) return false;
        }
        // Each key takes one overflow slot at the most.
        if (!index->Reserve(0, index->OverflowCapacity() + static_cast<int32_t>(n))) return false;
        keys.InsertInto(index, ids + first);
        for (uint32_t i = first; i < first + n; ++i) entries[i]->m_id = ids[i];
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

    const uint32_t size = count * 2 < kMinIndexSize ? kMinIndexSize : count * 2;
    CPackEntry** entries = packmem::NewArray<CPackEntry*>(size);
    if (!entries) return kRefused;
    std::fill(entries, entries + size, nullptr);
    m_entries = entries;
    m_entryCapacity = m_indexSize = size;
    delete m_nameIndex;
    m_nameIndex = new (std::nothrow) CNameIndex(static_cast<int32_t>(m_indexSize));
    // Every key is at most as long as its record's name and path with their
    // NULs, so the region less the fixed part of the records bounds them all.
    // With the pool reserved here and the overflow slots before each batch,
    // the index cannot run out of memory while the keys go in.
    const uint64_t keyBytes = region - uint64_t{count} * packfmt::kRecordOverhead + 1;
    const bool indexed = m_nameIndex && m_nameIndex->Allocated() &&
                         m_nameIndex->Reserve(static_cast<int32_t>(keyBytes), 0);
    int32_t* parents = packmem::NewArray<int32_t>(count);
    int32_t* ids = packmem::NewArray<int32_t>(count);
    DirectoryStream stream(m_file, m_directoryOffset, region);
    const bool read = indexed && parents && ids &&
                      ReadRecords(stream, count, m_entries, m_nameIndex, parents, ids) &&
                      ParentsAcyclic(parents, count) && MapIds(ids, count);
    delete[] parents;
    delete[] ids;
    if (!read) return kRefused;
    std::free(m_directoryBuffer);
    m_directoryBuffer = stream.Release(&m_directoryBufferCapacity);
    m_freeHint = count;
    m_directoryBytes = kNoImage;
    return kOpened;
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

int32_t FileLength(FILE* stream) {
    return static_cast<int32_t>(packio::Length(stream));
}
