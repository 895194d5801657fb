// The parts of the Windows registry API that the wizard uses, over a store
// file in the registry's own export format ("REGEDIT4"). The store's path is
// the environment variable HKLM_REGISTRY_FILE, or kDefaultRegistryFile.
// Only HKEY_LOCAL_MACHINE exists. Results follow the Windows API: ERROR_SUCCESS
// (0) or an error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using DWORD = uint32_t;
using LONG = int32_t;
using BYTE = uint8_t;
using REGSAM = uint32_t;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using HKEY = struct RegistryKey*;
using PHKEY = HKEY*;

inline constexpr const char* kDefaultRegistryFile = "/var/lib/quorvane-update/hklm.reg";

// The one predefined root key. Not a real handle; closing it does nothing.
extern const HKEY HKEY_LOCAL_MACHINE;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_BADDB = 1009;        // the store cannot be parsed
inline constexpr LONG ERROR_KEY_DELETED = 1018;  // the key left the store after it was opened

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Opens an existing key below hKey (never creates one). KEY_READ needs a
// readable store; KEY_WRITE also needs the right to replace the store file.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
// Queries a value (null name or "": the key's default value). type and
// cbData may each be null; with data null only type and size are returned.
// When data is too small: ERROR_MORE_DATA and *cbData set to the size needed.
LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData);
// Sets a value and replaces the store file atomically, every other line kept.
LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD cbData);
LONG RegCloseKey(HKEY hKey);

// The store file's parser and writer, apart from the API so that tests and
// the fuzzer reach them directly. Key paths are full ("HKEY_LOCAL_MACHINE\\...")
// and, like value names, match without regard to ASCII case.
namespace regstore {

// One value as a line of the store defines it.
struct Value {
    std::string key;   // the section it stands in, as written
    std::string name;  // "" for the default value (@)
    DWORD type;
    std::string data;  // the bytes RegQueryValueExA returns (a REG_SZ with its NUL)
    size_t begin;      // its text in the file: first byte ...
    size_t end;        // ... and one past its last (continuation lines included, final line break not)
};

// One section header "[key]" and the values under it.
struct Section {
    std::string key;
    size_t end;  // one past the text of its last line (header or value), line break excluded
};

struct Store {
    bool wellFormed = false;  // every line parsed; only such a store may be rewritten
    std::string eol = "\n";  // the line break of the header line, used for inserted lines
    std::vector<Section> sections;
    std::vector<Value> values;  // in file order; a later definition overrides an earlier one
};

// Parses a whole store file. What does not parse is left out (and clears
// wellFormed); without a valid first line nothing is taken at all.
Store Parse(const std::string& text);
// True when key has a section of its own or below it.
bool KeyExists(const Store& store, const std::string& key);
// The value that reading sees (the last definition), or null.
const Value* Find(const Store& store, const std::string& key, const std::string& name);

// One value's line in the store's syntax; false when it cannot be written as
// one line (a line break in the name or the string, a REG_DWORD not of 4 bytes).
bool FormatValue(const std::string& name, DWORD type, const BYTE* data, DWORD size, std::string* line);
// The store text with key's value name set to line: the defining line is
// replaced, or line is added after the section's last line, or a new section
// is appended. Every other byte stays. store must be Parse(text), well formed.
std::string SetValue(const std::string& text, const Store& store, const std::string& key,
                     const std::string& name, const std::string& line);

}  // namespace regstore
