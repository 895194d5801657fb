// Opens arbitrary bytes as a pack and, when they are accepted, runs lookups,
// an enumeration, reads, a deletion and adds on them; what the archive then
// wrote must open again with the entries it had in memory.
#include "pack/packer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One scratch file per process, removed at exit.
struct Scratch {
    Scratch() {
        char templ[] = "/tmp/pack_fuzz_XXXXXX";
        const int fd = mkstemp(templ);
        if (fd >= 0) close(fd);
        path = templ;
    }
    ~Scratch() { std::remove(path.c_str()); }
    std::string path;
};

void Exercise(CPacker& packer, const uint8_t* data, size_t size) {
    for (const char* name : {"texs", "TEXS/BOTONES.TEX", "hqwavs\\uno.wav", "", "a"}) packer.FindEntry(name);
    int32_t first = -1;
    for (int32_t s = packer.FindFirst("*", -1, ~0u); s >= 0; s = packer.FindNext()) {
        if (first < 0) first = s;
    }
    for (int32_t s = packer.FindFirst("*\\*.T?X", first, packfmt::kFolderEntry | packfmt::kFileEntry); s >= 0; s = packer.FindNext()) {
    }
    // Read the first entry of the directory through its name.
    const CPackEntry* e = packer.Entry(0);
    if (e) {
        std::string key = (e->m_path ? e->m_path : "") + std::string(e->m_name);
        const int32_t slot = packer.OpenEntry(key.c_str());
        char buffer[256];
        if (slot >= 0) {
            while (packer.ReadEntry(slot, buffer, sizeof buffer) > 0) {
            }
            packer.CloseEntry(slot);
        }
    }
    // Delete a slot chosen by the input, then add under a folder and at the root.
    const int32_t victim = size ? static_cast<int32_t>(data[size - 1] % (packer.EntryCapacity() + 1)) : 0;
    packer.DeleteEntry(victim);
    const int32_t folder = packer.OpenEntry("texs");
    packer.AddFile("nuevo.tex", folder, data, static_cast<uint32_t>(size < 64 ? size : 64));
    packer.CloseEntry(folder);
    packer.AddFile("c:\\x/y\\raiz.txt", -1, "", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Scratch scratch;
    const std::string& path = scratch.path;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    uint32_t count = 0;
    {
        CPacker packer;
        if (packer.Open(path.c_str(), CPacker::kReadWrite) != CPacker::kOpened) return 0;
        Exercise(packer, data, size);
        count = packer.EntryCount();
    }
    CPacker again;
    if (again.Open(path.c_str(), CPacker::kReadOnly) != CPacker::kOpened || again.EntryCount() != count) std::abort();
    return 0;
}
