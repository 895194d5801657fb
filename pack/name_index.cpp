// The name index. Invariants (checked by Verify, and cheaply by CountersHold
// after every change in debug builds):
//  - every bucket heads a chain (maybe empty) of live overflow slots linked by
//    next ids, each slot's back link naming its predecessor; a free overflow
//    slot belongs to no chain. A free bucket may still head a chain.
//  - every key in bucket h, and in h's chain, hashes to h; no two live slots
//    hold equal keys.
//  - every overflow slot below the first-free hint is live.
//  - the live strings lie back to back from the pool's start: the pool used
//    size is the sum of their lengths with NULs, and one pool byte stays spare.
//  - counters: m_liveKeys counts the live slots, m_liveOverflow the live
//    overflow slots among them.
#include "pack/name_index.h"

#include "pack/out_of_memory.h"
#include "platform/ascii.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kGoldenRatio = 0x9E3779B9u;
constexpr int32_t kOverflowGrowth = 32;

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

// Byte k of the key, sign-extended as the stored hashes expect, shifted into place.
inline uint32_t Byte(const char* k, uint32_t i, unsigned shift) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(k[i]))) << shift;
}

inline uint32_t Word(const char* k, uint32_t i) {
    return Byte(k, i, 0) + Byte(k, i + 1, 8) + Byte(k, i + 2, 16) + Byte(k, i + 3, 24);
}

// The same four bytes read at once: equal to Word when none has its top bit
// set (then sign extension adds nothing).
inline uint32_t LoadLittleEndian(const char* k) {
    uint32_t v;
    std::memcpy(&v, k, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

}  // namespace

uint32_t NameHash(const char* key, uint32_t length, uint32_t bucketCount) {
    uint32_t a = kGoldenRatio, b = kGoldenRatio, c = bucketCount;
    uint32_t i = 0;
    for (; length - i >= 12; i += 12) {
        const uint32_t w0 = LoadLittleEndian(key + i), w1 = LoadLittleEndian(key + i + 4),
                       w2 = LoadLittleEndian(key + i + 8);
        if (((w0 | w1 | w2) & 0x80808080u) == 0) {
            a += w0;
            b += w1;
            c += w2;
        } else {
            a += Word(key, i);
            b += Word(key, i + 4);
            c += Word(key, i + 8);
        }
        Mix(a, b, c);
    }
    c += length;
    const uint32_t rest = length - i;
    const char* k = key + i;
    switch (rest) {  // every case falls through to the next
    case 11: c += Byte(k, 10, 24); [[fallthrough]];
    case 10: c += Byte(k, 9, 16); [[fallthrough]];
    case 9: c += Byte(k, 8, 8); [[fallthrough]];
    case 8: b += Byte(k, 7, 24); [[fallthrough]];
    case 7: b += Byte(k, 6, 16); [[fallthrough]];
    case 6: b += Byte(k, 5, 8); [[fallthrough]];
    case 5: b += Byte(k, 4, 0); [[fallthrough]];
    case 4: a += Byte(k, 3, 24); [[fallthrough]];
    case 3: a += Byte(k, 2, 16); [[fallthrough]];
    case 2: a += Byte(k, 1, 8); [[fallthrough]];
    case 1: a += Byte(k, 0, 0); [[fallthrough]];
    default: break;
    }
    Mix(a, b, c);
    return (c & 0x7FFFFFFFu) % bucketCount;
}

void ToBackslashes(char* s) {
    const size_t length = std::strlen(s);
    for (size_t i = 0; i < length; ++i) s[i] = s[i] == '/' ? '\\' : s[i];  // branch-free: vectorises
}

char* BuildEntryKey(const char* path, const char* name, char* buffer, uint32_t capacity) {
    uint32_t length = 0;
    return BuildEntryKey(path, path ? std::strlen(path) : 0, name, std::strlen(name), buffer, capacity, &length);
}

namespace {

inline char FoldByte(char c) {
    const char upper = ascii::ToUpper(c);
    return upper == '/' ? '\\' : upper;
}

// Eight bytes folded at once: a-z lose the 0x20 bit, '/' becomes '\\'. In
// every byte the top bit is kept apart so that no sum carries into the next.
inline uint64_t FoldWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u, kLow = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t low = w & kLow;
    const uint64_t atLeastA = low + kOnes * (0x80 - 'a');
    const uint64_t aboveZ = low + kOnes * (0x80 - 'z' - 1);
    const uint64_t lower = atLeastA & ~aboveZ & ~w & kHigh;
    w ^= lower >> 2;
    const uint64_t x = w ^ (kOnes * '/');
    const uint64_t slash = ~(((x & kLow) + kLow) | x | kLow);
    return w ^ (slash >> 7) * ('/' ^ '\\');
}

// Copies chars bytes with _strupr's folding (ASCII a-z only, as in the "C"
// locale) and slashes turned into backslashes.
inline char* FoldCopy(char* out, const char* in, size_t chars) {
    size_t i = 0;
    for (; chars - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, in + i, 8);
        w = FoldWord(w);
        std::memcpy(out + i, &w, 8);
    }
    for (; i < chars; ++i) out[i] = FoldByte(in[i]);
    return out + chars;
}

}  // namespace

void FoldEntryKey(const char* path, size_t pathChars, const char* name, size_t nameChars, char* out) {
    if (pathChars) out = FoldCopy(out, path, pathChars);
    *FoldCopy(out, name, nameChars) = '\0';
}

char* BuildEntryKey(const char* path, size_t pathChars, const char* name, size_t nameChars, char* buffer,
                    uint32_t capacity, uint32_t* length) {
    const size_t total = pathChars + nameChars + 1;
    char* key = total <= capacity ? buffer : static_cast<char*>(std::malloc(total));
    if (!key) return nullptr;
    FoldEntryKey(path, pathChars, name, nameChars, key);
    *length = static_cast<uint32_t>(total - 1);
    return key;
}

CNameIndex::CNameIndex(int32_t bucketCount) : m_bucketCount(bucketCount) {
    assert(bucketCount >= 1);
    m_buckets = static_cast<NameSlot*>(std::malloc(sizeof(NameSlot) * static_cast<size_t>(bucketCount)));
    if (!m_buckets) return;  // the owner asks Allocated()
    for (int32_t i = 0; i < bucketCount; ++i) m_buckets[i] = NameSlot{-1, 0, -1, -1};
}

CNameIndex::~CNameIndex() {
    std::free(m_buckets);
    std::free(m_overflow);
    std::free(m_pool);
}

bool CNameIndex::Holds(const NameSlot& slot, const char* key) const {
    return std::strcmp(m_pool + slot.stringOffset, key) == 0;
}

int32_t CNameIndex::Insert(const char* key) { return Insert(key, static_cast<uint32_t>(std::strlen(key))); }

int32_t CNameIndex::Insert(const char* key, uint32_t length) {
    return InsertInBucket(key, length, static_cast<int32_t>(NameHash(key, length, static_cast<uint32_t>(m_bucketCount))));
}

void CNameIndex::InsertMany(const char* const* keys, const uint32_t* lengths, uint32_t count, int32_t* ids) {
    constexpr uint32_t kAhead = 16;
    int32_t h[kAhead];
    for (uint32_t first = 0; first < count; first += kAhead) {
        const uint32_t n = count - first < kAhead ? count - first : kAhead;
        // Hints only: a bucket or string fetched here may change or move before
        // its insert, which then reads it as usual.
        for (uint32_t k = 0; k < n; ++k) {
            h[k] = static_cast<int32_t>(NameHash(keys[first + k], lengths[first + k], static_cast<uint32_t>(m_bucketCount)));
            __builtin_prefetch(&m_buckets[h[k]]);
        }
        for (uint32_t k = 0; k < n; ++k) {
            const NameSlot& bucket = m_buckets[h[k]];
            if (bucket.refCount > 0) __builtin_prefetch(m_pool + bucket.stringOffset);
        }
        for (uint32_t k = 0; k < n; ++k) ids[first + k] = InsertInBucket(keys[first + k], lengths[first + k], h[k]);
    }
}

int32_t CNameIndex::InsertInBucket(const char* key, uint32_t length, int32_t h) {
    NameSlot& bucket = m_buckets[h];
    if (bucket.refCount <= 0 && bucket.nextId == -1) {
        bucket.refCount = 1;
        bucket.nextId = -1;
        bucket.stringOffset = AppendString(key, length);
        bucket.backLink = h;
        ++m_liveKeys;
        assert(CountersHold());
        return h;
    }
    if (bucket.refCount > 0 && Holds(bucket, key)) {
        ++bucket.refCount;
        return h;
    }
    int32_t last = h;
    for (int32_t id = bucket.nextId; id >= 0; id = m_overflow[id - m_bucketCount].nextId) {
        NameSlot& slot = m_overflow[id - m_bucketCount];
        if (Holds(slot, key)) {
            ++slot.refCount;
            return id;
        }
        last = id;
    }
    if (bucket.refCount <= 0) {  // a free bucket heading a chain takes the key, keeping its chain
        bucket.refCount = 1;
        bucket.stringOffset = AppendString(key, length);
        bucket.backLink = h;
        ++m_liveKeys;
        assert(CountersHold());
        return h;
    }
    // AllocOverflowSlot may move m_overflow: take no slot reference across it.
    const int32_t j = AllocOverflowSlot();
    const int32_t id = m_bucketCount + j;
    SlotAt(last)->nextId = id;
    const int32_t offset = AppendString(key, length);
    m_overflow[j] = NameSlot{offset, 1, last, -1};
    ++m_liveKeys;
    ++m_liveOverflow;
    assert(CountersHold());
    return id;
}

int32_t CNameIndex::Find(const char* key) const { return Find(key, static_cast<uint32_t>(std::strlen(key))); }

int32_t CNameIndex::Find(const char* key, uint32_t length) const {
    const int32_t h = static_cast<int32_t>(NameHash(key, length, static_cast<uint32_t>(m_bucketCount)));
    const NameSlot& bucket = m_buckets[h];
    if (bucket.refCount <= 0 && bucket.nextId == -1) return -1;
    if (bucket.refCount > 0 && Holds(bucket, key)) return h;
    for (int32_t id = bucket.nextId; id >= 0; id = m_overflow[id - m_bucketCount].nextId) {
        if (Holds(m_overflow[id - m_bucketCount], key)) return id;
    }
    return -1;
}

void CNameIndex::Release(int32_t id) {
    if (id < 0) return;
    NameSlot* slot = SlotAt(id);
    assert(slot->refCount > 0);
    if (--slot->refCount > 0) return;
    RemoveString(slot->stringOffset);
    --m_liveKeys;
    if (id >= m_bucketCount) {  // unlink the overflow slot from its chain
        if (slot->nextId != -1) SlotAt(slot->nextId)->backLink = slot->backLink;
        SlotAt(slot->backLink)->nextId = slot->nextId;
        const int32_t j = id - m_bucketCount;
        if (j < m_firstFreeHint) m_firstFreeHint = j;
        --m_liveOverflow;
    }
    assert(CountersHold());
}

namespace {

// The array at items grown (realloc) to count items; stops the program when
// memory ran out, as Insert has no failure result.
template <typename T>
T* Grown(T* items, int32_t count, const char* what) {
    T* grown = static_cast<T*>(std::realloc(items, sizeof(T) * static_cast<size_t>(count)));
    if (!grown) packmem::Stop(what);
    return grown;
}

}  // namespace

int32_t CNameIndex::AllocOverflowSlot() {
    for (int32_t j = m_firstFreeHint; j < m_overflowCapacity; ++j) {
        if (m_overflow[j].refCount <= 0) {
            m_firstFreeHint = j;
            return j;
        }
    }
    const int32_t old = m_overflowCapacity;
    m_overflow = Grown(m_overflow, old + kOverflowGrowth, "the name index's overflow slots");
    m_firstFreeHint = old;
    m_overflowCapacity = old + kOverflowGrowth;
    for (int32_t j = old; j < m_overflowCapacity; ++j) m_overflow[j] = NameSlot{-1, 0, -1, -1};
    return old;
}

int32_t CNameIndex::AppendString(const char* key, uint32_t keyChars) {
    const int32_t length = static_cast<int32_t>(keyChars) + 1;
    if (m_poolUsed + length >= m_poolCapacity) {
        // Grows by the smallest multiple of 512 above used + length: more than doubles.
        const int32_t capacity = m_poolCapacity + ((m_poolUsed + length + 512) & ~511);
        m_pool = Grown(m_pool, capacity, "the name index's string pool");
        m_poolCapacity = capacity;
    }
    std::memcpy(m_pool + m_poolUsed, key, static_cast<size_t>(length));
    const int32_t offset = m_poolUsed;
    m_poolUsed += length;
    return offset;
}

void CNameIndex::RemoveString(int32_t offset) {
    const int32_t length = static_cast<int32_t>(std::strlen(m_pool + offset)) + 1;
    std::memmove(m_pool + offset, m_pool + offset + length, static_cast<size_t>(m_poolUsed - offset - length));
    m_poolUsed -= length;
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        if (m_buckets[i].refCount > 0 && m_buckets[i].stringOffset > offset) m_buckets[i].stringOffset -= length;
    }
    for (int32_t j = 0; j < m_overflowCapacity; ++j) {
        if (m_overflow[j].refCount > 0 && m_overflow[j].stringOffset > offset) m_overflow[j].stringOffset -= length;
    }
}

const NameSlot* CNameIndex::Slot(int32_t id) const {
    if (id < 0 || id >= m_bucketCount + m_overflowCapacity) return nullptr;
    return id < m_bucketCount ? &m_buckets[id] : &m_overflow[id - m_bucketCount];
}

const char* CNameIndex::Key(int32_t id) const {
    const NameSlot* slot = Slot(id);
    return slot && slot->refCount > 0 ? m_pool + slot->stringOffset : nullptr;
}

bool CNameIndex::CountersHold() const {
    return m_liveOverflow >= 0 && m_liveOverflow <= m_overflowCapacity && m_liveKeys >= m_liveOverflow &&
           m_firstFreeHint >= 0 && m_firstFreeHint <= m_overflowCapacity && m_poolUsed >= 0 &&
           m_poolUsed <= m_poolCapacity && (m_poolCapacity == 0 || m_poolUsed < m_poolCapacity) &&
           (m_liveKeys > 0 || m_poolUsed == 0);
}

bool CNameIndex::Verify() const {
    if (!CountersHold()) return false;
    int32_t liveBuckets = 0, chained = 0;
    int64_t stringBytes = 0;
    auto stringOk = [&](const NameSlot& s, uint32_t h) {
        if (s.stringOffset < 0 || s.stringOffset >= m_poolUsed) return false;
        const void* nul = std::memchr(m_pool + s.stringOffset, 0, static_cast<size_t>(m_poolUsed - s.stringOffset));
        if (!nul) return false;
        const char* key = m_pool + s.stringOffset;
        const uint32_t length = static_cast<uint32_t>(std::strlen(key));
        stringBytes += length + 1;
        return NameHash(key, length, static_cast<uint32_t>(m_bucketCount)) == h;
    };
    for (int32_t h = 0; h < m_bucketCount; ++h) {
        const NameSlot& bucket = m_buckets[h];
        if (bucket.refCount > 0) {
            ++liveBuckets;
            if (bucket.backLink != h || !stringOk(bucket, static_cast<uint32_t>(h))) return false;
        }
        int32_t previous = h, steps = 0;
        for (int32_t id = bucket.nextId; id != -1; id = m_overflow[id - m_bucketCount].nextId) {
            if (id < m_bucketCount || id >= m_bucketCount + m_overflowCapacity) return false;
            if (++steps > m_overflowCapacity) return false;  // a loop in the chain
            const NameSlot& slot = m_overflow[id - m_bucketCount];
            if (slot.refCount <= 0 || slot.backLink != previous || !stringOk(slot, static_cast<uint32_t>(h)))
                return false;
            // No key twice in one bucket's group (equal keys hash alike, so this covers the index).
            if (bucket.refCount > 0 && Holds(bucket, m_pool + slot.stringOffset)) return false;
            for (int32_t other = bucket.nextId; other != id; other = m_overflow[other - m_bucketCount].nextId) {
                if (Holds(m_overflow[other - m_bucketCount], m_pool + slot.stringOffset)) return false;
            }
            previous = id;
            ++chained;
        }
    }
    int32_t liveOverflow = 0;
    for (int32_t j = 0; j < m_overflowCapacity; ++j) {
        if (m_overflow[j].refCount > 0) ++liveOverflow;
        else if (j < m_firstFreeHint) return false;
    }
    return liveOverflow == m_liveOverflow && chained == liveOverflow && liveBuckets + liveOverflow == m_liveKeys &&
           stringBytes == m_poolUsed;
}
