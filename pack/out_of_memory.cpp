/*
 * Prints which allocation failed to stderr, then aborts without unwinding or cleanup.
 */
#include "pack/out_of_memory.h"

#include <cstdio>
#include <cstdlib>

namespace packmem {

void Stop(const char* what) {
    std::fprintf(stderr, "kxPack: out of memory: %s\n", what);
    std::abort();
}

}  // namespace packmem
