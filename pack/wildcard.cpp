// Wildcard matching of entry names and keys (wildcard.h).
#include "pack/wildcard.h"

#include <cstdint>

#include "platform/ascii.h"

namespace {

// Distance between the two cases of a letter.
constexpr int32_t kCaseDistance = 32;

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

