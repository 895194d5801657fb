// The registry stand-in: the store format of regstore.h and the API of
// registry.h over the store file.
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/regstore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sysio.h"

// ---- parser -------------------------------------------------------------

namespace regstore {
namespace {

const char* const kHeaders[] = {"REGEDIT4", "Windows Registry Editor Version 5.00"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii::ToLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// One physical line: [begin, end) is its text without the line break.
struct Line {
    size_t begin, end, next;
};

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
    Cursor(const std::string& t, const Line& first) : m_t(t), m_line(first), m_pos(first.begin) {}
    bool AtEnd() const { return m_pos >= m_line.end; }
    char Peek() const { return AtEnd() ? '\0' : m_t[m_pos]; }
    char Take() { return AtEnd() ? '\0' : m_t[m_pos++]; }
    void SkipBlanks() { while (!AtEnd() && IsBlank(m_t[m_pos])) ++m_pos; }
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
    for (int i = 0; i < 4; ++i) data->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return true;
}

// Comma-separated bytes of one or two hex digits; "\" at a line's end continues it.
bool ParseHexList(Cursor& c, std::string* data) {
    for (;;) {
        c.SkipBlanks();
        if (c.AtEnd()) return true;
        if (c.Peek() == '\\') {
            c.Take();
            c.SkipBlanks();
            if (!c.AtEnd() || !c.Continue()) return false;
            continue;
        }
        int hi = HexDigit(c.Take());
        if (hi < 0) return false;
        int lo = HexDigit(c.Peek());
        int byte = hi;
        if (lo >= 0) {
            c.Take();
            byte = hi * 16 + lo;
        }
        data->push_back(static_cast<char>(byte));
        c.SkipBlanks();
        if (c.AtEnd()) return true;
        if (c.Peek() == ',') c.Take();
        else if (c.Peek() != '\\') return false;
    }
}

// hex: (REG_BINARY) or hex(N): with N the type in hex.
bool ParseHexValue(Cursor& c, DWORD* type, std::string* data) {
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
        value->data.push_back('\0');
        value->type = REG_SZ;
    } else if (c.Accept("dword:")) {
        ok = ParseDword(c, &value->data);
        value->type = REG_DWORD;
    } else {
        ok = ParseHexValue(c, &value->type, &value->data);
    }
    c.SkipBlanks();
    value->end = c.CurrentLine().end;
    return ok && c.AtEnd();
}

// "[key]"; a deletion "[-key]" is not part of an export and is refused.
bool ParseSection(const std::string& t, const Line& line, size_t pos, std::string* key) {
    size_t end = line.end;
    while (end > pos && IsBlank(t[end - 1])) --end;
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
    if (pos >= line.end || t[pos] == ';') return true;
    if (t[pos] == '[') {
        Section s;
        if (!ParseSection(t, line, pos, &s.key)) {
            *section = -1;  // its values have no key to stand in
            return false;
        }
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
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    Line line;
    if (!ReadLine(text, pos, &line) || !IsHeader(text, line, pos)) return store;
    store.eol = (line.next > line.end + 1) ? "\r\n" : "\n";
    store.wellFormed = true;
    int section = -1;
    for (pos = line.next; ReadLine(text, pos, &line);) {
        size_t first = line.begin;
        while (first < line.end && IsBlank(text[first])) ++first;
        if (!ParseLine(text, line, first, &store, &section, &pos)) store.wellFormed = false;
    }
    return store;
}

bool KeyExists(const Store& store, const std::string& key) {
    for (const Section& s : store.sections) {
        if (SameText(s.key, key)) return true;
        if (s.key.size() > key.size() && s.key[key.size()] == '\\' &&
            SameText(s.key.substr(0, key.size()), key))
            return true;
    }
    return false;
}

const Value* Find(const Store& store, const std::string& key, const std::string& name) {
    const Value* found = nullptr;
    for (const Value& v : store.values)
        if (SameText(v.key, key) && SameText(v.name, name)) found = &v;
    return found;
}

// ---- writer -------------------------------------------------------------

namespace {

bool AppendQuoted(const std::string& s, std::string* out) {
    out->push_back('"');
    for (char ch : s) {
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
        return AppendQuoted(size ? std::string(s, strnlen(s, size)) : std::string(), line);
    }
    if (type == REG_DWORD) {
        if (size != 4) return false;
        uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        *line += buf;
        return true;
    }
    if (type == REG_BINARY) *line += "hex:";
    else {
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
    if (const Value* v = Find(store, key, name))
        return text.substr(0, v->begin) + line + text.substr(v->end);
    const Section* last = nullptr;
    for (const Section& s : store.sections)
        if (SameText(s.key, key)) last = &s;
    if (last) return text.substr(0, last->end) + store.eol + line + text.substr(last->end);
    std::string out = text;
    if (!out.empty() && out.back() == '\r') out += '\n';  // a last line that ends in a bare CR
    else if (!out.empty() && out.back() != '\n') out += store.eol;
    return out + store.eol + "[" + key + "]" + store.eol + line + store.eol;
}

}  // namespace regstore

// ---- the store file -------------------------------------------------------

namespace {

constexpr size_t kMaxStoreSize = 64u << 20;  // far beyond any real store; bounds memory

const char* StorePath() {
    const char* env = std::getenv("HKLM_REGISTRY_FILE");
    return (env && *env) ? env : kDefaultRegistryFile;
}

LONG ErrorFromErrno(int err) {
    if (err == ENOENT || err == ENOTDIR) return ERROR_FILE_NOT_FOUND;
    if (err == EACCES || err == EPERM) return ERROR_ACCESS_DENIED;
    return ERROR_READ_FAULT;
}

// Reads the whole store file into *text.
LONG LoadStore(const std::string& path, std::string* text) {
    FILE* f = sys::fopen(path.c_str(), "rb");
    if (!f) return ErrorFromErrno(errno);
    text->clear();
    char buf[65536];
    LONG result = ERROR_SUCCESS;
    for (;;) {
        size_t n = sys::fread(buf, 1, sizeof buf, f);
        text->append(buf, n);
        if (text->size() > kMaxStoreSize) result = ERROR_BADDB;
        if (n == 0 && !std::feof(f)) result = ERROR_READ_FAULT;
        if (n == 0 || result != ERROR_SUCCESS) break;
    }
    sys::fclose(f);
    return result;
}

// The file that the store's path leads to, every link followed. The store
// is replaced there, in that file's own folder: a link to it stays a link,
// and the rename stays within one folder, so it is atomic.
bool ResolveStore(const std::string& path, std::string* real) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    *real = resolved;
    std::free(resolved);
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the caller (its effective ids) may replace the store file that
// path leads to: write access to it and to its folder, where the new copy is
// made and renamed; in a sticky folder the file or the folder must be the
// caller's as well.
bool MayReplace(const std::string& path) {
    std::string real;
    if (!ResolveStore(path, &real)) return false;
    std::string dir = FolderOf(real);
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
        ::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    struct stat d, f;
    if (::stat(dir.c_str(), &d) != 0 || ::stat(real.c_str(), &f) != 0) return false;
    uid_t me = ::geteuid();
    return !(d.st_mode & S_ISVTX) || me == 0 || me == d.st_uid || me == f.st_uid;
}

// Gives the new store the old one's owner and group, as far as the caller
// may: only root gives a file away, and a user only to a group of theirs.
// What is refused (EPERM) stays the caller's, who may still write the store.
bool KeepOwner(int fd, const struct stat& old) {
    if (sys::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
    if (errno != EPERM) return false;
    return sys::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 || errno == EPERM;
}

// Replaces the store file at real (no link) with text: a new file beside
// it, written, flushed and given the old one's owner, group and mode, then
// renamed over it. On failure the old file stays as it was and the new one
// is removed.
bool ReplaceStore(const std::string& real, const std::string& text) {
    struct stat st;
    if (::stat(real.c_str(), &st) != 0) return false;
    std::vector<char> tmp(real.begin(), real.end());
    const char suffix[] = ".XXXXXX";
    tmp.insert(tmp.end(), suffix, suffix + sizeof suffix);
    int fd = sys::mkstemp(tmp.data());
    if (fd < 0) return false;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        sys::remove(tmp.data());
        return false;
    }
    bool ok = sys::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = ok && FlushToDisk(f);
    ok = ok && KeepOwner(::fileno(f), st);  // before the mode: a change of owner clears set-id bits
    ok = (sys::fclose(f) == 0) && ok;
    ok = ok && sys::chmod(tmp.data(), st.st_mode & 07777) == 0;
    ok = ok && sys::rename(tmp.data(), real.c_str()) == 0;
    if (!ok) sys::remove(tmp.data());
    return ok;
}

}  // namespace

// ---- the API --------------------------------------------------------------

// An open key: its full path and the store it was opened in.
struct RegistryKey {
    std::string path;
    std::string store;  // empty for the predefined root: the current store
    bool writable;
};

namespace {
RegistryKey g_localMachine{"HKEY_LOCAL_MACHINE", std::string(), false};

std::string StoreOf(HKEY key) { return key->store.empty() ? StorePath() : key->store; }
}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD /*options*/, REGSAM samDesired, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!hKey) return ERROR_INVALID_HANDLE;
    std::string path = hKey->path;
    if (subKey && *subKey) path += std::string("\\") + subKey;
    std::string store = StoreOf(hKey);
    std::string text;
    LONG rc = LoadStore(store, &text);
    if (rc != ERROR_SUCCESS) return rc;
    if (!regstore::KeyExists(regstore::Parse(text), path)) return ERROR_FILE_NOT_FOUND;
    bool writable = (samDesired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
    if (writable && !MayReplace(store)) return ERROR_ACCESS_DENIED;
    *result = new (std::nothrow) RegistryKey{path, store, writable};
    return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData) {
    if (!hKey) return ERROR_INVALID_HANDLE;
    if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
    std::string text;
    LONG rc = LoadStore(StoreOf(hKey), &text);
    if (rc != ERROR_SUCCESS) return rc;
    regstore::Store store = regstore::Parse(text);
    const regstore::Value* v = regstore::Find(store, hKey->path, valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    DWORD size = static_cast<DWORD>(v->data.size());
    if (data) {
        if (*cbData < size) {
            *cbData = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v->data.data(), size);
    }
    if (cbData) *cbData = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD cbData) {
    if (!hKey) return ERROR_INVALID_HANDLE;
    if (!hKey->writable) return ERROR_ACCESS_DENIED;
    if (!data && cbData) return ERROR_INVALID_PARAMETER;
    std::string name = valueName ? valueName : "";
    // Read and replaced where the path leads now, both from one resolution.
    std::string real;
    if (!ResolveStore(hKey->store, &real)) return ErrorFromErrno(errno);
    std::string text;
    LONG rc = LoadStore(real, &text);
    if (rc != ERROR_SUCCESS) return rc;
    regstore::Store store = regstore::Parse(text);
    if (!store.wellFormed) return ERROR_BADDB;
    if (!regstore::KeyExists(store, hKey->path)) return ERROR_KEY_DELETED;
    // A value that is there keeps the spelling of its name, as on Windows.
    if (const regstore::Value* old = regstore::Find(store, hKey->path, name)) name = old->name;
    std::string line;
    if (!regstore::FormatValue(name, type, data, cbData, &line)) return ERROR_INVALID_PARAMETER;
    std::string updated = regstore::SetValue(text, store, hKey->path, name, line);
    return ReplaceStore(real, updated) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegCloseKey(HKEY hKey) {
    if (!hKey) return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_LOCAL_MACHINE) delete hKey;
    return ERROR_SUCCESS;
}
