// Where embedded bytes lie in the executable's file. Writing them from there
// with a kernel-side copy leaves this process's mapping of them untouched:
// every page of that mapping would otherwise be faulted in on first use,
// which on a virtual machine costs more than copying the page.
#pragma once

#include <cstdint>

struct ImageFileRange {
    int fd;          // the executable's file, open for reading for the process's lifetime
    int64_t offset;  // where the bytes begin in it
};

// The place of the size bytes at data in the file that the program was
// loaded from, when they all lie in one of its read-only segments (loaded
// unchanged from the file); false otherwise, and for bytes anywhere else.
bool FindInImageFile(const void* data, uint32_t size, ImageFileRange* range);
