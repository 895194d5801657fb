// CNameIndex: the pack archive's in-memory hash table from entry keys to small
// integer ids. Keys are NUL-terminated byte strings, hashed and compared
// exactly (the archive folds case and slashes before calling). Rebuilt on
// every open, never stored.
//
// Insert has no failure result: when memory runs out there it stops the
// program (out_of_memory.h). The constructor reports it (see Allocated()).
//
// Layout: a fixed array of buckets and a growable array of overflow slots
// (32 at a time), all keys interned in one growable string pool. Slots refer
// to strings by pool offset and to each other by id, never by address, so
// both growable arrays may move on realloc. Bucket i has id i; overflow slot
// j has id bucketCount + j.
#pragma once

#include <cstddef>
#include <cstdint>

// One slot, used for buckets and overflow slots alike.
struct NameSlot {
    int32_t stringOffset;  // key's first byte in the pool; meaningful only while live (-1: bucket never used)
    int32_t refCount;      // inserts not yet released; live while above zero
    int32_t backLink;      // predecessor in the chain (a bucket links to itself); -1: never held a key
    int32_t nextId;        // next overflow slot of the chain; -1 at its end
};

class CNameIndex {
public:
    // An empty index with bucketCount (at least 1) buckets; nothing else
    // allocated. See Allocated().
    explicit CNameIndex(int32_t bucketCount);
    virtual ~CNameIndex();  // frees the buckets, the overflow slots and the pool
    CNameIndex(const CNameIndex&) = delete;
    CNameIndex& operator=(const CNameIndex&) = delete;

    // Adds the key, or counts one more insert of a key already held; its id (>= 0).
    int32_t Insert(const char* key);
    // The same for a key whose length (without its NUL) the caller knows.
    int32_t Insert(const char* key, uint32_t length);
    // Inserts keys[0..count) (lengths without NULs) in that order, with the
    // ids count Insert calls would give, into ids. Fetches the buckets and
    // their strings ahead, so that the cache misses of a large index overlap.
    void InsertMany(const char* const* keys, const uint32_t* lengths, uint32_t count, int32_t* ids);
    // The id of the live slot holding key, or -1. Changes nothing.
    int32_t Find(const char* key) const;
    int32_t Find(const char* key, uint32_t length) const;
    // False when the constructor could not allocate the buckets: then the
    // index must not be used, only deleted.
    bool Allocated() const { return m_buckets != nullptr; }
    // Undoes one Insert of the id; at zero the key leaves the index. Negative ids are ignored.
    void Release(int32_t id);

    // Read-only views for the owner and for tests.
    int32_t BucketCount() const { return m_bucketCount; }
    int32_t OverflowCapacity() const { return m_overflowCapacity; }
    int32_t PoolCapacity() const { return m_poolCapacity; }
    int32_t PoolUsed() const { return m_poolUsed; }
    int32_t LiveKeys() const { return m_liveKeys; }
    // The slot of a valid id (bucket or overflow), or null.
    const NameSlot* Slot(int32_t id) const;
    // The string of a live id, or null.
    const char* Key(int32_t id) const;
    // Full check of every invariant listed in name_index.cpp; O(slots + pool).
    bool Verify() const;

private:
    int32_t InsertInBucket(const char* key, uint32_t length, int32_t h);  // Insert with the hash known
    int32_t AllocOverflowSlot();             // index j (not an id) of the lowest free overflow slot
    int32_t AppendString(const char* key, uint32_t length);  // copies key and NUL to the pool end; its offset
    void RemoveString(int32_t offset);       // closes the gap, lowers the live offsets behind it
    NameSlot* SlotAt(int32_t id) { return id < m_bucketCount ? &m_buckets[id] : &m_overflow[id - m_bucketCount]; }
    bool Holds(const NameSlot& slot, const char* key) const;
    bool CountersHold() const;               // the cheap checks run after every change

    NameSlot* m_buckets = nullptr;    // m_bucketCount slots (malloc), never grows
    NameSlot* m_overflow = nullptr;   // m_overflowCapacity slots (realloc), null until first needed
    char* m_pool = nullptr;           // key strings back to back (m_poolCapacity bytes, realloc), null until needed
    int32_t m_poolCapacity = 0;       // grows by multiples of 512, more than doubling
    int32_t m_poolUsed = 0;           // next string goes at this offset
    int32_t m_overflowCapacity = 0;   // slots in use by chains or free for them: grows by 32
    int32_t m_firstFreeHint = 0;      // every overflow slot below it is live
    int32_t m_bucketCount = 0;
    // Counters kept for the assertions (not part of the lookup):
    int32_t m_liveKeys = 0;           // live slots, buckets and overflow together
    int32_t m_liveOverflow = 0;       // live overflow slots
};

// Bob Jenkins' lookup2 over length bytes of key (each byte sign-extended),
// with bucketCount as the initial value; the bucket index, 0..bucketCount-1.
uint32_t NameHash(const char* key, uint32_t length, uint32_t bucketCount);

// Turns every slash of s (up to its NUL) into a backslash, in place.
void ToBackslashes(char* s);

// The entry key of (path, name): path (null: none) then name, ASCII a-z
// upper-cased, slashes turned into backslashes. Written to buffer when it
// fits in capacity bytes, else to a malloc'ed string; the caller releases a
// result that differs from buffer with free. Null only when malloc fails.
char* BuildEntryKey(const char* path, const char* name, char* buffer, uint32_t capacity);
// Writes the key of (path, name) to out (pathChars + nameChars + 1 bytes),
// folded as BuildEntryKey does; the lengths are without NULs, path may be null
// when pathChars is 0.
void FoldEntryKey(const char* path, size_t pathChars, const char* name, size_t nameChars, char* out);
// The same with the lengths (without NULs) known; *length gets the key's.
char* BuildEntryKey(const char* path, size_t pathChars, const char* name, size_t nameChars, char* buffer,
                    uint32_t capacity, uint32_t* length);
