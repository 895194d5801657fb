// Wildcard matching of entry names and keys.
#pragma once

// True when the whole of text matches pattern: "*" matches any run of bytes
// (none too), "?" exactly one byte, and every other byte itself or the other
// case of the same letter (ASCII, and the code page 1252 letters 0xC0-0xDE
// against 0xE0-0xFE, 0xD7 and 0xF7 excepted). Linear in the pattern times the
// text at worst; no backtracking blow-up.
bool WildcardMatch(const char* pattern, const char* text);
