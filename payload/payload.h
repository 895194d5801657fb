// The update's payload: three tables of files that the build embeds in the
// executable's read-only data (see cmake/Payload.cmake). The executable links
// exactly one payload library, which defines the three tables below.
#pragma once

#include <cstdint>

// One embedded file.
struct PayloadFile {
    const unsigned char* data;  // size bytes, in the executable's read-only data
    const char* name;           // relative path, backslash-separated, NUL-terminated
    uint32_t size;
};

// A count directly followed by that many records (at the next address suited
// to a PayloadFile, which alignas makes the end of this header).
struct alignas(alignof(PayloadFile)) PayloadTable {
    uint32_t count;

    // The records lie beyond the declared object, in data that the build
    // generates: the empty asm hides the object's bounds from the optimiser,
    // which would otherwise take reads past them as out of bounds.
    const PayloadFile* Records() const {
        const PayloadTable* self = this;
        __asm__("" : "+r"(self));
        return reinterpret_cast<const PayloadFile*>(self + 1);
    }
    const PayloadFile& operator[](uint32_t i) const { return Records()[i]; }
};

// Taken in this order by the install sequence and by the backups.
extern "C" const PayloadTable g_fullEditionTable;  // into the full edition's folder
extern "C" const PayloadTable g_onlineTable;       // into the on-line component's folder
extern "C" const PayloadTable g_packEntryTable;    // entries of "demo.kxp"
