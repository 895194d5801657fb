// Entry operations of an open pack: lookup, open/read/close, add, delete.
#include "pack/name_index.h"
#include "pack/out_of_memory.h"
#include "pack/pack_io.h"
#include "pack/packer.h"
#include "platform/strings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr uint32_t kWriteBlock = 0x40000;  // added data goes out in 256 KiB blocks
constexpr uint32_t kEntryGrowth = 32;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;  // offsets in the file are u32
constexpr uint32_t kKeyBuffer = 256;

bool IsFolder(const CPackEntry* e) { return (e->m_flags & packfmt::kFolderEntry) != 0; }

// The path of an entry under folder: the folder's path, its name and a
// backslash (new[]); null when memory ran out.
char* PathUnder(const CPackEntry* folder) {
    const size_t pathChars = folder->m_path ? std::strlen(folder->m_path) : 0;
    const size_t folderChars = std::strlen(folder->m_name);
    char* path = packmem::NewArray<char>(pathChars + folderChars + 2);
    if (!path) return nullptr;
    if (pathChars) std::memcpy(path, folder->m_path, pathChars);
    std::memcpy(path + pathChars, folder->m_name, folderChars);
    path[pathChars + folderChars] = '\\';
    path[pathChars + folderChars + 1] = '\0';
    return path;
}

// A new file entry named by the last component of name, under the folder
// entry parent (null: the root); null when memory ran out.
CPackEntry* NewFileEntry(const char* name, const CPackEntry* parent) {
    CPackEntry* entry = new (std::nothrow) CPackEntry;
    if (!entry) return nullptr;
    const char* last = crt::_splitpath_last(name);
    entry->m_name = packmem::NewString(last, std::strlen(last));
    if (parent) entry->m_path = PathUnder(parent);
    if (!entry->m_name || (parent && !entry->m_path)) {
        delete entry;
        return nullptr;
    }
    entry->m_flags = packfmt::kFileEntry;
    return entry;
}

}  // namespace

int32_t CPacker::Lookup(const char* name) {
    char buffer[kKeyBuffer];
    uint32_t keyChars = 0;
    char* key = BuildEntryKey(nullptr, 0, name, std::strlen(name), buffer, kKeyBuffer, &keyChars);
    if (!key) return -1;
    const int32_t id = m_nameIndex->Find(key, keyChars);
    if (key != buffer) std::free(key);
    if (id < 0 || static_cast<uint32_t>(id) >= m_mapCapacity) return -1;
    const int32_t slot = m_idMap[id];
    return slot >= 0 && m_entries[slot] ? slot : -1;
}

int32_t CPacker::OpenEntry(const char* name) {
    if (!name) return -1;
    const int32_t slot = Lookup(name);
    if (slot < 0 || m_entries[slot]->m_readCursor != -1) return -1;
    m_entries[slot]->m_readCursor = 0;
    return slot;
}

void CPacker::CloseEntry(int32_t slot) {
    if (static_cast<uint32_t>(slot) < m_entryCapacity && m_entries[slot]) m_entries[slot]->m_readCursor = -1;
}

uint32_t CPacker::ReadEntry(int32_t slot, void* buffer, uint32_t length) {
    if (static_cast<uint32_t>(slot) >= m_entryCapacity || !m_entries[slot]) return 0;
    CPackEntry* e = m_entries[slot];
    if (e->m_readCursor == -1) return 0;
    const uint32_t cursor = static_cast<uint32_t>(e->m_readCursor);
    const uint32_t left = e->m_size - cursor;
    const uint32_t count = length < left ? length : left;
    if (count == 0) return 0;
    if (!packio::ReadAt(m_file, uint64_t{e->m_dataOffset} + cursor, buffer, count)) return 0;
    e->m_readCursor = static_cast<int32_t>(cursor + count);
    return count;
}

int32_t CPacker::GetEntrySize(int32_t slot) const {
    if (static_cast<uint32_t>(slot) >= m_entryCapacity || !m_entries[slot]) return -1;
    return static_cast<int32_t>(m_entries[slot]->m_secondSize);
}

int32_t CPacker::FindEntry(const char* name) {
    return name ? Lookup(name) : -1;
}

bool CPacker::WriteData(const void* data, uint32_t length) {
    if (!m_file) return false;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (length == 0) return true;
    if (!packio::Seek(m_file, m_directoryOffset)) return false;
    for (uint32_t done = 0; done < length;) {
        const uint32_t block = length - done < kWriteBlock ? length - done : kWriteBlock;
        if (!packio::WriteHere(m_file, p + done, block)) return false;
        done += block;
    }
    return true;
}

int32_t CPacker::AddFile(const char* name, int32_t parent, const void* data, uint32_t length) {
    // The directory offset is a u32: data that would carry it past 4 GiB - 1 is refused unwritten.
    if (!m_file || !name || uint64_t{m_directoryOffset} + length > kMaxOffset) return kAddFailed;
    if (parent != -1 && (static_cast<uint32_t>(parent) >= m_entryCapacity || !m_entries[parent])) return kAddFailed;
    CPackEntry* entry = NewFileEntry(name, parent == -1 ? nullptr : m_entries[parent]);
    if (!entry) return kAddFailed;  // out of memory: nothing written
    entry->m_size = entry->m_secondSize = length;
    entry->m_time = static_cast<uint32_t>(std::time(nullptr));
    entry->m_parent = parent;

    if (!WriteData(data, length)) {
        delete entry;
        WriteChanges();  // the directory goes back over whatever data reached the file
        return kAddFailed;
    }
    const uint32_t savedOffset = m_directoryOffset, savedTotal = m_dataTotal;
    entry->m_dataOffset = m_directoryOffset;
    m_directoryOffset += entry->m_size;
    m_dataTotal += entry->m_secondSize;
    const int32_t slot = InsertEntry(entry);
    if (slot >= 0 && WriteChanges()) return slot;
    // Not recorded in the file: undo in memory and put the previous header and
    // directory back as far as the file lets us.
    if (slot >= 0) Unlink(slot);
    else delete entry;
    m_directoryOffset = savedOffset;
    m_dataTotal = savedTotal;
    WriteChanges();
    return kAddFailed;
}

bool CPacker::GrowEntries() {
    CPackEntry** grown = packmem::NewArray<CPackEntry*>(m_entryCapacity + kEntryGrowth);
    if (!grown) return false;
    if (m_entryCapacity) std::memcpy(grown, m_entries, sizeof(CPackEntry*) * m_entryCapacity);
    std::fill(grown + m_entryCapacity, grown + m_entryCapacity + kEntryGrowth, nullptr);
    delete[] m_entries;
    m_entries = grown;
    m_entryCapacity += kEntryGrowth;
    return true;
}

int32_t CPacker::InsertEntry(CPackEntry* entry) {
    // Everything that may run out of memory comes before the first change.
    if (m_entryCount + 1 > m_entryCapacity && !GrowEntries()) return -1;
    char buffer[kKeyBuffer];
    char* key = BuildEntryKey(entry->m_path, entry->m_name, buffer, kKeyBuffer);
    if (!key) return -1;
    const int32_t id = m_nameIndex->Insert(key);
    if (key != buffer) std::free(key);
    if (!GrowIdMap(id)) {
        m_nameIndex->Release(id);
        return -1;
    }
    ++m_entryCount;
    uint32_t slot = m_freeHint;
    while (m_entries[slot]) ++slot;  // one is empty: count <= capacity
    m_entries[slot] = entry;
    m_freeHint = slot + 1;
    entry->m_id = id;
    m_idMap[id] = static_cast<int32_t>(slot);
    entry->m_slot = static_cast<int32_t>(slot);
    // Every slot below this one is occupied (it was the lowest empty one); the
    // image grows by one record when none lies above it either.
    if (m_directoryBytes != kNoImage) {
        if (slot + 1 == m_entryCount) AppendToImage(entry);
        else m_directoryBytes = kNoImage;
    }
    return static_cast<int32_t>(slot);
}

bool CPacker::DeleteEntryByName(const char* name) {
    return DeleteEntry(FindEntry(name));
}

bool CPacker::Removable(int32_t slot) const {
    return static_cast<uint32_t>(slot) < m_entryCapacity && m_entries[slot] && m_entries[slot]->m_readCursor == -1;
}

bool CPacker::DeleteEntry(int32_t slot) {
    if (!Removable(slot)) return false;
    const bool removed = RemoveEntry(slot);
    // Written also when the removal stopped: children before it are gone.
    const bool written = WriteChanges();
    return removed && written;
}

int32_t CPacker::NextChild(int32_t folder, uint32_t* position) const {
    for (uint32_t s = *position; s < m_entryCapacity; ++s) {
        const CPackEntry* e = m_entries[s];
        if (e && e->m_parent == folder && static_cast<int32_t>(s) != folder) {
            *position = s + 1;
            return static_cast<int32_t>(s);
        }
    }
    *position = m_entryCapacity;
    return -1;
}

bool CPacker::RemoveEntry(int32_t slot) {
    if (!Removable(slot)) return false;
    if (!IsFolder(m_entries[slot])) {  // the common case needs no walk and no stack
        DropEntry(slot);
        return true;
    }
    // The folder walk with an explicit stack: each level keeps its own position
    // in the slots, and a deep tree cannot exhaust the call stack. The parent
    // links hold no cycle (Open refuses one), so no walk is deeper than the
    // entry count.
    struct Level {
        int32_t folder;
        uint32_t position;
    };
    Level* levels = packmem::NewArray<Level>(m_entryCount);
    if (!levels) return false;
    uint32_t depth = 0;
    levels[depth++] = Level{slot, 0};
    bool removed = true;
    while (depth > 0) {
        Level& level = levels[depth - 1];
        const int32_t child = IsFolder(m_entries[level.folder]) ? NextChild(level.folder, &level.position) : -1;
        if (child >= 0) {
            if (m_entries[child]->m_readCursor != -1) {  // its deletion is refused: stop here
                removed = false;
                break;
            }
            levels[depth++] = Level{child, 0};
            continue;
        }
        DropEntry(level.folder);
        --depth;
        // A child's deletion is written through before the walk goes on.
        if (depth > 0 && !WriteChanges()) {
            removed = false;
            break;
        }
    }
    delete[] levels;
    return removed;
}

void CPacker::DropEntry(int32_t slot) {
    const CPackEntry* e = m_entries[slot];
    if (!IsFolder(e)) {
        m_flags &= ~packfmt::kHeaderClearedOnFileRemoval;
        // A file entry named as a parent (only a foreign pack has one) leaves
        // its children at the root, as the directory will record them; else a
        // later entry in this slot would adopt them, even in a loop.
        for (uint32_t s = 0; s < m_entryCapacity; ++s) {
            if (m_entries[s] && m_entries[s]->m_parent == slot) m_entries[s]->m_parent = -1;
        }
    }
    m_dataTotal -= e->m_size;
    Unlink(slot);
}

void CPacker::Unlink(int32_t slot) {
    m_directoryBytes = kNoImage;  // positions after this slot move down
    CPackEntry* e = m_entries[slot];
    const int32_t id = e->m_id;
    m_nameIndex->Release(id);
    m_entries[slot] = nullptr;
    delete e;
    --m_entryCount;
    if (static_cast<uint32_t>(slot) < m_freeHint) m_freeHint = static_cast<uint32_t>(slot);
    if (id >= 0 && static_cast<uint32_t>(id) < m_mapCapacity) m_idMap[id] = LatestSlotWithId(id);
}

int32_t CPacker::LatestSlotWithId(int32_t id) const {
    // Only a key held twice remains after its release; then the scan finds the other holder.
    if (!m_nameIndex->Key(id)) return -1;
    for (uint32_t s = m_entryCapacity; s-- > 0;) {
        if (m_entries[s] && m_entries[s]->m_id == id) return static_cast<int32_t>(s);
    }
    return -1;
}
