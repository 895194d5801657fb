#include "payload/image_file.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace {

struct Search {
    uintptr_t begin, end;  // the bytes sought
    const ElfW(Phdr)* headers = nullptr;  // the main program's, as loaded
    ElfW(Half) headerCount = 0;
    int64_t offset = -1;
};

int InMainProgram(dl_phdr_info* info, size_t, void* data) {
    Search* s = static_cast<Search*>(data);
    // The main program comes first; nothing else is looked at.
    s->headers = info->dlpi_phdr;
    s->headerCount = info->dlpi_phnum;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W) != 0) continue;
        uintptr_t first = info->dlpi_addr + h.p_vaddr;
        if (s->begin >= first && s->end <= first + h.p_filesz)
            s->offset = static_cast<int64_t>(h.p_offset + (s->begin - first));
    }
    return 1;
}

// True when the file holds the very program headers that were loaded: the
// file is the program's (and not, say, the loader that was run to start it).
bool SameProgram(int fd, const ElfW(Phdr)* headers, ElfW(Half) count) {
    ElfW(Ehdr) elf;
    if (::pread(fd, &elf, sizeof elf, 0) != static_cast<ssize_t>(sizeof elf)) return false;
    if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_phnum != count ||
        elf.e_phentsize != sizeof(ElfW(Phdr)))
        return false;
    ElfW(Phdr) onDisk[64];
    if (count > sizeof onDisk / sizeof onDisk[0]) return false;
    size_t bytes = count * sizeof(ElfW(Phdr));
    return ::pread(fd, onDisk, bytes, static_cast<off_t>(elf.e_phoff)) == static_cast<ssize_t>(bytes) &&
           std::memcmp(onDisk, headers, bytes) == 0;
}

// The executable's file, opened once; -1 when it cannot be.
int ImageFile(const ElfW(Phdr)* headers, ElfW(Half) count) {
    static const int fd = [&] {
        int opened = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (opened >= 0 && !SameProgram(opened, headers, count)) {
            ::close(opened);
            opened = -1;
        }
        return opened;
    }();
    return fd;
}

}  // namespace

bool FindInImageFile(const void* data, uint32_t size, ImageFileRange* range) {
    Search s{reinterpret_cast<uintptr_t>(data), reinterpret_cast<uintptr_t>(data) + size};
    dl_iterate_phdr(InMainProgram, &s);
    if (s.offset < 0) return false;
    int fd = ImageFile(s.headers, s.headerCount);
    if (fd < 0) return false;
    *range = ImageFileRange{fd, s.offset};
    return true;
}
