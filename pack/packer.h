// CPacker: an open "kxPack" pack archive (the file format is described at the
// top of pack_format.h), with its header words, its directory in memory and
// the name index over the entries' keys.
//
// Entry slots are signed 32-bit indices into the entry array; -1 means none
// and, as a parent, the root. Every change is written through (data, then the
// 34-byte header, then the whole directory, each at an absolute position and
// flushed) before the operation returns. Nothing here shows a message.
// Running out of memory is reported as out_of_memory.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pack/pack_format.h"

class CNameIndex;

// One directory entry in memory. Owned by the CPacker that holds it.
class CPackEntry {
public:
    CPackEntry();
    ~CPackEntry();  // deletes name and path; touches neither index nor packer
    CPackEntry(const CPackEntry&) = delete;
    CPackEntry& operator=(const CPackEntry&) = delete;

    char* m_name = nullptr;      // own name, NUL-terminated (new[])
    char* m_path = nullptr;      // folder path ending in a backslash, or null at the root (new[])
    int32_t m_parent = -1;       // slot of the folder entry holding it; -1: the root
    uint32_t m_size = 0;         // bounds reading
    uint32_t m_secondSize = 0;   // reported by GetEntrySize; equal to m_size for what we write
    uint32_t m_dataOffset = 0;   // absolute file offset of the data
    uint32_t m_time = 0;         // seconds since 1970 at the add
    uint32_t m_flags = 0;        // packfmt::kFolderEntry, packfmt::kFileEntry
    int32_t m_slot = -1;         // own slot; -1 until placed
    int32_t m_id = -1;           // id of the key in the name index; -1 until indexed
    int32_t m_readCursor = -1;   // next read offset within the data; -1: not open
};

class CPacker {
public:
    CPacker();
    ~CPacker();  // closes the file; writes nothing
    CPacker(const CPacker&) = delete;
    CPacker& operator=(const CPacker&) = delete;

    // Modes of Open: kReadWrite opens for reading and writing ("r+b"); any
    // other value, kReadOnly for one, for reading only ("rb").
    static constexpr int kReadWrite = 1;
    static constexpr int kReadOnly = 0;
    // Results of Open.
    static constexpr int kOpened = 0;      // open, directory in memory
    static constexpr int kNotOpened = -1;  // the file does not open (for update: also one read-only)
    static constexpr int kRefused = -2;    // header or directory refused, or out of memory
    // AddFile's failure.
    static constexpr int32_t kAddFailed = -2;

    // Opens the pack at path in mode; kOpened, kNotOpened or kRefused (then the
    // file is closed and the object as constructed). An object is opened once.
    int Open(const char* path, int mode);
    // The same for a stream that the caller opened on the pack at path (the
    // object owns it from now on, and closes it whatever the result): a
    // stream at offset 0, opened for reading and writing (then refused as
    // Open refuses a read-only file) or for reading.
    int OpenStream(FILE* file, const char* path);

    // The entry of that name (ASCII case and either slash ignored), now open with
    // its read cursor at 0; -1 for a null or unknown name or an entry already open.
    int32_t OpenEntry(const char* name);
    // Closes the entry; a slot out of range or empty is ignored.
    void CloseEntry(int32_t slot);
    // Reads up to length bytes at the open entry's read cursor into buffer and
    // advances it; the count read, or 0 for every refusal and every short read.
    uint32_t ReadEntry(int32_t slot, void* buffer, uint32_t length);
    // The entry's second size; -1 for a slot out of range or empty.
    int32_t GetEntrySize(int32_t slot) const;
    // The entry's slot, open or not; -1 for a null or unknown name.
    int32_t FindEntry(const char* name);

    // Appends length bytes from data as a file entry named by the last component
    // of name, under the folder entry in slot parent (-1: the root; otherwise it
    // must be a used slot). The new slot, or kAddFailed when a write failed,
    // memory ran out or the pack would pass 4 GiB.
    int32_t AddFile(const char* name, int32_t parent, const void* data, uint32_t length);
    // Places a new entry (the packer owns it from now on) in the lowest empty
    // slot and indexes its key; returns the slot. Writes nothing. -1 when memory
    // ran out: then nothing changed and the entry is still the caller's.
    int32_t InsertEntry(CPackEntry* entry);

    // Deletes the entry of that name (a folder with everything below it), then
    // rewrites header and directory. False for an unknown or open entry (nothing
    // written) and when the removal stopped or a write failed.
    bool DeleteEntryByName(const char* name);
    bool DeleteEntry(int32_t slot);

    // Has every change made so far reach the disk itself (not only the
    // system's cache); false when the flush fails or no file is open.
    bool SyncToDisk();

    // Enumerates the children of the folder entry in slot parent (-1: the root)
    // whose flags share a bit with mask and whose name or key matches pattern.
    // One enumeration per packer; FindFirst abandons the one in progress.
    int32_t FindFirst(const char* pattern, int32_t parent, uint32_t mask);
    int32_t FindNext();

    // Read-only views for callers and tests.
    uint32_t EntryCount() const { return m_entryCount; }
    uint32_t EntryCapacity() const { return m_entryCapacity; }
    uint32_t MapCapacity() const { return m_mapCapacity; }  // cells of the id map
    const CPackEntry* Entry(int32_t slot) const;  // null for a slot out of range or empty

private:
    // Reads and checks the directory at the directory offset into the entries,
    // a new name index and the id map; kRefused when the directory is refused
    // or memory ran out (Open then resets the object).
    int ReadDirectory();
    // Makes the entries of count checked records at records (slots 0..count-1)
    // and overwrites the records with the entries' keys, each after its u32
    // length (without the NUL). False when memory ran out.
    bool MakeEntries(unsigned char* records, uint64_t region, uint32_t count);
    // Indexes count keys laid out as MakeEntries leaves them, in slot order,
    // sets the entries' ids and fills the id map; false when memory ran out.
    bool IndexEntries(const unsigned char* keys, uint32_t count);
    bool MapIds(const int32_t* ids, uint32_t count);  // id map cells from slots 0..count-1; false: out of memory
    // Write the header at 0 / the whole directory at the directory offset, then
    // flush; 0, or -1 when a seek, write or flush failed.
    int WriteHeader();
    int WriteDirectory();
    // Removes the entry (a folder after everything below it, each child's removal
    // written through); false for an unremovable entry or when a child's
    // removal stopped. Writes nothing for the entry itself.
    bool RemoveEntry(int32_t slot);

    void Reset();                                    // back to the constructed state, file closed
    bool WriteChanges();                             // header then directory; false when either failed
    bool WriteData(const void* data, uint32_t length);  // at the directory offset, in 256 KiB blocks
    bool GrowEntries();                              // by 32 cells; false: out of memory
    bool GrowIdMap(int32_t id);                      // by 32s until id fits, at least once; false: out of memory
    int32_t Lookup(const char* name);                // the slot for name in key form, or -1
    bool Removable(int32_t slot) const;              // in range, occupied, not open
    int32_t NextChild(int32_t folder, uint32_t* position) const;  // next occupied child slot at or after *position
    void DropEntry(int32_t slot);                    // a removal's effect on header words, then Unlink
    void Unlink(int32_t slot);                       // frees the entry and its key, empties its slot
    // A live slot, or -1 after a removal, for the key with this id: the highest
    // (latest in directory order) remaining slot, as a fresh Open would find.
    int32_t LatestSlotWithId(int32_t id) const;

    // Header words, in file order.
    static constexpr uint32_t kConstructedFlags = packfmt::kHeaderClearedOnFileRemoval;
    uint32_t m_flags = kConstructedFlags;
    uint32_t m_dataTotal = 0;
    uint32_t m_spare = 0;
    uint32_t m_entryCount = 0;
    uint32_t m_directoryOffset = 0;

    uint32_t m_entryCapacity = 0;
    uint32_t m_mapCapacity = 0;
    uint32_t m_indexSize = 64;
    uint32_t m_freeHint = 0;
    uint32_t m_enumCursor = 0;
    uint32_t m_enumMask = 0;
    int32_t m_enumParent = -1;
    char* m_enumPattern = nullptr;  // malloc'ed, key form
    CPackEntry** m_entries = nullptr;
    int32_t* m_idMap = nullptr;
    char* m_path = nullptr;         // malloc'ed copy of the path given to Open
    FILE* m_file = nullptr;
    CNameIndex* m_nameIndex = nullptr;
    // The directory image: the bytes WriteDirectory writes, in one call. It is
    // kept between writes and, while no slot below the last one is empty
    // (record position == slot), an add only appends its record; a removal or
    // an add into a hole drops it, and the next write encodes every record.
    bool EncodeDirectory();                          // the whole image; false when out of memory
    void AppendToImage(const CPackEntry* entry);     // one record at the image's end
    bool ReserveImage(size_t bytes);                 // capacity for that many bytes
    bool ImageMatchesEntries();                      // debug check: the image equals a full encode
    static constexpr size_t kNoImage = ~size_t{0};
    unsigned char* m_directoryBuffer = nullptr;      // malloc
    size_t m_directoryBufferCapacity = 0;
    size_t m_directoryBytes = kNoImage;              // bytes of the image, or kNoImage
};

// The length of the open stream's file, 64 bits wide so that files of 2 GiB
// and more are measured exactly; -1 when it cannot be found. The stream's
// position is left unchanged.
int64_t FileLength(FILE* stream);
