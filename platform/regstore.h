// The registry store file's format, the registry's own export format
// ("REGEDIT4"): its parser and its writer, apart from the API of registry.h
// so that tests and the fuzzer reach them directly. Key paths are full
// ("HKEY_LOCAL_MACHINE\\...") and, like value names, match without regard to
// ASCII case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/windows_types.h"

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
