#include "wizard/path_text.h"

#include <cstring>

namespace {

// Length of the well-formed UTF-8 character at s (1 to 4), or 0 when the
// bytes there are not one.
size_t Utf8CharLength(const unsigned char* s) {
    unsigned char c = s[0];
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    for (size_t i = 1; i < length; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

wxString PathText(const char* path) {
    wxString text;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(path);
    while (*s != '\0') {
        size_t length = Utf8CharLength(s);
        wxString piece = length == 0 ? wxString() : wxString::FromUTF8(reinterpret_cast<const char*>(s), length);
        if (piece.empty()) {  // not UTF-8 (overlong, a surrogate, beyond U+10FFFF ...)
            text += wxUniChar(static_cast<unsigned>(*s));
            ++s;
        } else {
            text += piece;
            s += length;
        }
    }
    return text;
}
