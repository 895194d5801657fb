// Resources carried inside the executable, found by name the way Windows
// finds them: without regard to the case of ASCII letters. No GUI here.
#pragma once

#include <cstddef>
#include <cstdint>

// One resource: its stored name, its bytes and where its size is kept.
struct EmbeddedResource {
    const char* name;            // NUL-terminated
    const unsigned char* data;   // *size bytes, never freed
    const uint32_t* size;        // kept by the embedding code
};

// The entry of table (count entries) whose name equals name, ignoring the case
// of a to z; null when none does or name is null. Borrows, owns nothing.
const EmbeddedResource* FindResource(const EmbeddedResource* table, size_t count,
                                     const char* name);
