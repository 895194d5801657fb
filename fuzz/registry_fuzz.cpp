// The registry store's parser and writer on arbitrary files: nothing may
// crash, and a store that parses takes a write that reads back, with every
// other value as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/regstore.h"

namespace {

const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane on-line";
const BYTE kVer[4] = {0x01, 0x00, 0x01, 0x00};

bool SameValue(const regstore::Value& a, const regstore::Value& b) {
    return a.key == b.key && a.name == b.name && a.type == b.type && a.data == b.data;
}

bool IsTarget(const regstore::Value& v) {
    regstore::Store one;
    one.values.push_back(v);
    return regstore::Find(one, kKey, "ver") != nullptr;
}

void CheckRewrite(const std::string& text, const regstore::Store& store) {
    std::string line;
    if (!regstore::FormatValue("Ver", REG_DWORD, kVer, 4, &line)) std::abort();
    const std::string out = regstore::SetValue(text, store, kKey, "Ver", line);
    const regstore::Store again = regstore::Parse(out);
    if (!again.wellFormed) std::abort();
    const regstore::Value* v = regstore::Find(again, kKey, "VER");
    if (!v || v->type != REG_DWORD || v->data != std::string("\x01\x00\x01\x00", 4)) std::abort();
    // The other values, in order, are those of the old store.
    size_t j = 0;
    for (const regstore::Value& old : store.values) {
        if (IsTarget(old)) continue;
        while (j < again.values.size() && IsTarget(again.values[j])) ++j;
        if (j == again.values.size() || !SameValue(old, again.values[j])) std::abort();
        ++j;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const regstore::Store store = regstore::Parse(text);
    for (const regstore::Value& v : store.values)
        if (v.begin > v.end || v.end > text.size()) std::abort();
    regstore::KeyExists(store, kKey);
    if (store.wellFormed) CheckRewrite(text, store);
    return 0;
}
