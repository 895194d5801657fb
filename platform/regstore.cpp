// The registry store file's format (regstore.h): its parser and its writer.
#include "platform/regstore.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ascii.h"

// ---- parser -------------------------------------------------------------

namespace regstore {
namespace {

// The line after any skipped prefix must match one of these exactly, trailing blanks aside;
// IsHeader compares with case, unlike every other match here.
const char* const kHeaders[] = {"REGEDIT4", "Windows Registry Editor Version 5.00"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Key and value names compare without regard to ASCII case, so "Software\\A" and "SOFTWARE\\a" are
// one key; unequal lengths differ at once.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
    return true;
}

// -1 for any character that is not a hex digit in either case, which is what ends a number or a
// byte in a list.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii::ToLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// One physical line: [begin, end) is its text without the line break.
struct Line {
    // next is where the following line starts: one past the '\n', or the text's size for a last
    // line without one; end also drops a '\r' before the '\n', so CRLF and LF text parse alike.
    size_t begin, end, next;
};

// False only at or past the text's end, so a last line without a break is still read; e.g.
// "ab\r\n" at 0 gives begin 0, end 2, next 4.
bool ReadLine(const std::string& t, size_t pos, Line* line) {
    if (pos >= t.size()) return false;
    size_t nl = t.find('\n', pos);
    size_t end = nl == std::string::npos ? t.size() : nl;
    line->next = nl == std::string::npos ? t.size() : nl + 1;
    if (end > pos && t[end - 1] == '\r') --end;
    line->begin = pos;
    line->end = end;
    return true;
}

// Walks the text of one value, which a hex list may continue over further
// lines with a trailing backslash.
class Cursor {
public:
    // Starts at the line's beginning; ParseLine then steps it to the value's first non-blank. m_t
    // is a reference, so the text must outlive the cursor.
    Cursor(const std::string& t, const Line& first) : m_t(t), m_line(first), m_pos(first.begin) {}
    bool AtEnd() const { return m_pos >= m_line.end; }
    char Peek() const { return AtEnd() ? '\0' : m_t[m_pos]; }
    char Take() { return AtEnd() ? '\0' : m_t[m_pos++]; }
    void SkipBlanks() { while (!AtEnd() && IsBlank(m_t[m_pos])) ++m_pos; }
    // Matches within the current line only and consumes the word on success; only the text is
    // folded, so word must be lower case, e.g. "DWORD:" in the store matches "dword:".
    bool Accept(const char* word) {
        size_t n = std::strlen(word);
        if (m_line.end - m_pos < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (ascii::ToLower(m_t[m_pos + i]) != word[i]) return false;
        m_pos += n;
        return true;
    }
    // Moves to the start of the next line, past its indentation.
    bool Continue() {
        // False at the text's end, and the cursor then stays on its old line.
        if (!ReadLine(m_t, m_line.next, &m_line)) return false;
        m_pos = m_line.begin;
        SkipBlanks();
        return true;
    }
    size_t Pos() const { return m_pos; }
    const Line& CurrentLine() const { return m_line; }

private:
    const std::string& m_t;
    Line m_line;
    size_t m_pos;
};

// "..." with \\ and \" as the only escapes.
bool ParseQuoted(Cursor& c, std::string* out) {
    if (c.Take() != '"') return false;
    out->clear();
    while (!c.AtEnd()) {
        char ch = c.Take();
        if (ch == '"') return true;
        if (ch == '\\') {
            ch = c.Take();
            if (ch != '\\' && ch != '"') return false;
        }
        out->push_back(ch);
    }
    return false;
}

// A 32-bit number of one to eight hex digits.
bool ParseHexNumber(Cursor& c, uint32_t* value) {
    uint32_t v = 0;
    int digits = 0;
    for (int d; (d = HexDigit(c.Peek())) >= 0; c.Take()) {
        // A ninth digit fails rather than overflow: "ffffffff" gives 0xFFFFFFFF, "100000000" is
        // refused.
        if (++digits > 8) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return digits > 0;
}

// dword: with one to eight hex digits, stored little-endian as Windows does.
bool ParseDword(Cursor& c, std::string* data) {
    uint32_t v = 0;
    if (!ParseHexNumber(c, &v)) return false;
    // Least significant byte first: 0x12345678 is stored as the bytes 78 56 34 12.
    for (int i = 0; i < 4; ++i) data->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return true;
}

// Comma-separated bytes of one or two hex digits; "\" at a line's end continues it.
bool ParseHexList(Cursor& c, std::string* data) {
    for (;;) {
        c.SkipBlanks();
        if (c.AtEnd()) return true;
        // The backslash must be the last non-blank of its line; the list then goes on past the
        // next line's indentation, and on the text's last line it fails.
        if (c.Peek() == '\\') {
            c.Take();
            c.SkipBlanks();
            if (!c.AtEnd() || !c.Continue()) return false;
            continue;
        }
        int hi = HexDigit(c.Take());
        if (hi < 0) return false;
        // One digit alone is a byte too: "a" gives 0x0a, "ab" gives 0xab; after two digits a third
        // is neither comma nor backslash and fails.
        int lo = HexDigit(c.Peek());
        int byte = hi;
        if (lo >= 0) {
            c.Take();
            byte = hi * 16 + lo;
        }
        data->push_back(static_cast<char>(byte));
        c.SkipBlanks();
        // A comma that ends the line also ends the list: the next pass finds the line's end and
        // adds no byte.
        if (c.AtEnd()) return true;
        if (c.Peek() == ',') c.Take();
        else if (c.Peek() != '\\') return false;
    }
}

// hex: (REG_BINARY) or hex(N): with N the type in hex.
bool ParseHexValue(Cursor& c, DWORD* type, std::string* data) {
    // Accept folds case, so "HEX:" works too; "hex(1a):" reads its type as the hex number 0x1a.
    if (c.Accept("hex:")) {
        *type = REG_BINARY;
    } else {
        if (!c.Accept("hex(")) return false;
        if (!ParseHexNumber(c, type) || !c.Accept("):")) return false;
    }
    return ParseHexList(c, data);
}

// name=data, the name "..." or @; true with value's name, type, data and end.
bool ParseValue(Cursor& c, Value* value) {
    // '@' names the key's default value, which is stored with an empty name.
    if (c.Peek() == '@') {
        c.Take();
        value->name.clear();
    } else if (!ParseQuoted(c, &value->name)) {
        return false;
    }
    c.SkipBlanks();
    if (c.Take() != '=') return false;
    c.SkipBlanks();
    value->data.clear();
    bool ok;
    if (c.Peek() == '"') {
        ok = ParseQuoted(c, &value->data);
        // String data keeps a terminating NUL, so "ab" yields three bytes, the way the API returns
        // a REG_SZ.
        value->data.push_back('\0');
        value->type = REG_SZ;
    } else if (c.Accept("dword:")) {
        ok = ParseDword(c, &value->data);
        value->type = REG_DWORD;
    } else {
        ok = ParseHexValue(c, &value->type, &value->data);
    }
    c.SkipBlanks();
    // end is taken from the line the cursor finished on, so a value continued over lines spans
    // them all and SetValue replaces it whole.
    value->end = c.CurrentLine().end;
    // Anything but blanks after the data makes the line fail to parse.
    return ok && c.AtEnd();
}

// "[key]"; a deletion "[-key]" is not part of an export and is refused.
bool ParseSection(const std::string& t, const Line& line, size_t pos, std::string* key) {
    size_t end = line.end;
    while (end > pos && IsBlank(t[end - 1])) --end;
    // At least "[x]" must remain once trailing blanks are cut; the key is the text between the
    // brackets, inner blanks kept.
    if (end - pos < 3 || t[end - 1] != ']' || t[pos + 1] == '-') return false;
    *key = t.substr(pos + 1, end - pos - 2);
    return true;
}

bool IsHeader(const std::string& t, const Line& line, size_t pos) {
    size_t end = line.end;
    while (end > pos && IsBlank(t[end - 1])) --end;
    for (const char* h : kHeaders)
        if (t.compare(pos, end - pos, h) == 0) return true;
    return false;
}

// Parses one line at pos (its first non-blank); false when it does not parse.
// Returns in *next where the following line starts.
bool ParseLine(const std::string& t, const Line& line, size_t pos, Store* store, int* section,
               size_t* next) {
    *next = line.next;
    // Empty lines and ';' comment lines parse and change nothing.
    if (pos >= line.end || t[pos] == ';') return true;
    if (t[pos] == '[') {
        Section s;
        if (!ParseSection(t, line, pos, &s.key)) {
            *section = -1;  // its values have no key to stand in
            return false;
        }
        // A section's end starts at its header's end and moves to each value's end, so SetValue
        // puts new values after the last one.
        s.end = line.end;
        store->sections.push_back(s);
        *section = static_cast<int>(store->sections.size()) - 1;
        return true;
    }
    if (t[pos] != '"' && t[pos] != '@') return false;
    Cursor c(t, line);
    while (c.Pos() < pos) c.Take();
    Value v;
    v.begin = pos;
    bool ok = ParseValue(c, &v);
    *next = c.CurrentLine().next;
    // A value before any section, or after a header that did not parse, fails the line and is not
    // kept.
    if (!ok || *section < 0) return false;
    Section& s = store->sections[static_cast<size_t>(*section)];
    v.key = s.key;
    s.end = v.end;
    store->values.push_back(v);
    return true;
}

}  // namespace

Store Parse(const std::string& text) {
    Store store;
    // A three-byte prefix before the header is skipped; offsets still count from the text's start,
    // as SetValue cuts that same text.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    Line line;
    // Without a recognised header the store is empty and not well-formed, so no key exists.
    if (!ReadLine(text, pos, &line) || !IsHeader(text, line, pos)) return store;
    // New lines take the header's line break: CRLF when that line ended in "\r\n".
    store.eol = (line.next > line.end + 1) ? "\r\n" : "\n";
    store.wellFormed = true;
    int section = -1;
    for (pos = line.next; ReadLine(text, pos, &line);) {
        size_t first = line.begin;
        while (first < line.end && IsBlank(text[first])) ++first;
        // A bad line only clears wellFormed and parsing goes on, so reads still see the other
        // lines while RegSetValueExA refuses to write.
        if (!ParseLine(text, line, first, &store, &section, &pos)) store.wellFormed = false;
    }
    return store;
}

bool KeyExists(const Store& store, const std::string& key) {
    for (const Section& s : store.sections) {
        if (SameText(s.key, key)) return true;
        // A key also exists when only a subkey has a section: "A\\B" exists for a section
        // "a\\b\\c", but not for one "A\\BC".
        if (s.key.size() > key.size() && s.key[key.size()] == '\\' &&
            SameText(s.key.substr(0, key.size()), key))
            return true;
    }
    return false;
}

const Value* Find(const Store& store, const std::string& key, const std::string& name) {
    const Value* found = nullptr;
    // The last matching value is kept, so a later line stands over an earlier one of the same
    // name.
    for (const Value& v : store.values)
        if (SameText(v.key, key) && SameText(v.name, name)) found = &v;
    return found;
}

// ---- writer -------------------------------------------------------------

namespace {

bool AppendQuoted(const std::string& s, std::string* out) {
    out->push_back('"');
    for (char ch : s) {
        // A line break cannot be written in a quoted string, which the parser reads within one
        // line.
        if (ch == '\n' || ch == '\r') return false;
        if (ch == '\\' || ch == '"') out->push_back('\\');
        out->push_back(ch);
    }
    out->push_back('"');
    return true;
}

}  // namespace

bool FormatValue(const std::string& name, DWORD type, const BYTE* data, DWORD size, std::string* line) {
    line->clear();
    if (name.empty()) line->push_back('@');
    else if (!AppendQuoted(name, line)) return false;
    line->push_back('=');
    char buf[16];
    if (type == REG_SZ) {
        const char* s = reinterpret_cast<const char*>(data);
        // The string ends at its first NUL or after size bytes, whichever is first; a size of zero
        // gives "".
        return AppendQuoted(size ? std::string(s, strnlen(s, size)) : std::string(), line);
    }
    if (type == REG_DWORD) {
        if (size != 4) return false;
        // Read least significant byte first, as ParseDword stores it: the bytes 78 56 34 12 become
        // dword:12345678.
        uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        *line += buf;
        return true;
    }
    if (type == REG_BINARY) *line += "hex:";
    else {
        // Any other type is written as hex(N): with N in hex, its bytes on one line without
        // continuations.
        std::snprintf(buf, sizeof buf, "hex(%x):", type);
        *line += buf;
    }
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", data[i]);
        *line += buf;
    }
    return true;
}

std::string SetValue(const std::string& text, const Store& store, const std::string& key,
                     const std::string& name, const std::string& line) {
    // An existing value's text is replaced in place, continuation lines included, and all other
    // bytes stay as they were.
    if (const Value* v = Find(store, key, name))
        return text.substr(0, v->begin) + line + text.substr(v->end);
    const Section* last = nullptr;
    for (const Section& s : store.sections)
        if (SameText(s.key, key)) last = &s;
    // Else the line goes after the last value of the key's last section, on a new line of its own.
    if (last) return text.substr(0, last->end) + store.eol + line + text.substr(last->end);
    std::string out = text;
    // The text is made to end with a line break, a bare CR completed to CRLF, then an empty line
    // comes before the new section.
    if (!out.empty() && out.back() == '\r') out += '\n';  // a last line that ends in a bare CR
    else if (!out.empty() && out.back() != '\n') out += store.eol;
    return out + store.eol + "[" + key + "]" + store.eol + line + store.eol;
}

}  // namespace regstore
