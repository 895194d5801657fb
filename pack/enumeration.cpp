// Enumeration of a folder's children by wildcard pattern.
#include "pack/name_index.h"
#include "pack/packer.h"
#include "pack/wildcard.h"

#include <cstdlib>

namespace {

constexpr uint32_t kKeyBuffer = 256;

}  // namespace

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
