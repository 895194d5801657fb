// Enumeration of a folder's children by wildcard pattern, and the matcher.
#include "pack/name_index.h"
#include "pack/packer.h"
#include "pack/wildcard.h"
#include "platform/ascii.h"

#include <cstdlib>

namespace {

// Distance between the two cases of a letter.
constexpr int32_t kCaseDistance = 32;
constexpr uint32_t kKeyBuffer = 256;

// The upper-case form of the letters (ASCII and code page 1252); other bytes unchanged.
inline unsigned char FoldCase(unsigned char c) {
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - kCaseDistance);
    return static_cast<unsigned char>(ascii::ToUpper(static_cast<char>(c)));
}

}  // namespace

bool WildcardMatch(const char* pattern, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    // Greedy with one resume point: on a mismatch, the last "*" takes one more
    // text byte. Earlier stars never need revisiting, so this stays O(m * t).
    const unsigned char* starPattern = nullptr;
    const unsigned char* starText = nullptr;
    while (*t != 0) {
        if (*p == '*') {
            starPattern = ++p;
            starText = t;
        } else if (*p != 0 && (*p == '?' || FoldCase(*p) == FoldCase(*t))) {
            ++p;
            ++t;
        } else if (starPattern) {
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

int32_t CPacker::FindFirst(const char* pattern, int32_t parent, uint32_t mask) {
    m_enumMask = mask;
    m_enumCursor = 0;
    m_enumParent = parent;
    std::free(m_enumPattern);
    m_enumPattern = pattern ? BuildEntryKey(nullptr, pattern, nullptr, 0) : nullptr;
    return FindNext();
}

int32_t CPacker::FindNext() {
    if (!m_enumPattern) return -1;  // no enumeration started
    char buffer[kKeyBuffer];
    for (uint32_t s = m_enumCursor; s < m_entryCapacity; ++s) {
        const CPackEntry* e = m_entries[s];
        if (!e || e->m_parent != m_enumParent || (e->m_flags & m_enumMask) == 0) continue;
        bool match = WildcardMatch(m_enumPattern, e->m_name);
        if (!match) {  // patterns that spell the folder path too
            char* key = BuildEntryKey(e->m_path, e->m_name, buffer, kKeyBuffer);
            if (!key) {  // out of memory: -1, and this slot is examined again next time
                m_enumCursor = s;
                return -1;
            }
            match = WildcardMatch(m_enumPattern, key);
            if (key != buffer) std::free(key);
        }
        if (match) {
            m_enumCursor = s + 1;
            return static_cast<int32_t>(s);
        }
    }
    m_enumCursor = m_entryCapacity;
    return -1;
}
