/*
 * Lists the three embedded bitmaps under their stored upper-case names, pairing each with its byte
 * array and size symbol, and exports the count for lookups.
 */
#include "resources/embedded.h"

#include <cstdint>

extern "C" {
// Each bitmap's bytes come with a uint32_t size symbol, so the table keeps the size's address.
extern const unsigned char quorvane_bitmap_saludo[];
extern const uint32_t quorvane_bitmap_saludo_size;
extern const unsigned char quorvane_bitmap_header[];
extern const uint32_t quorvane_bitmap_header_size;
extern const unsigned char quorvane_bitmap_line[];
extern const uint32_t quorvane_bitmap_line_size;
}

// The sizes are read at run time: they live in the assembler's data.
const EmbeddedResource kEmbeddedResources[] = {
    {"SALUDO", quorvane_bitmap_saludo, &quorvane_bitmap_saludo_size},
    {"HEADER", quorvane_bitmap_header, &quorvane_bitmap_header_size},
    {"LINE", quorvane_bitmap_line, &quorvane_bitmap_line_size},
};
// Derived from the array, so it is 3 here and follows any added row.
const size_t kEmbeddedResourceCount = sizeof kEmbeddedResources / sizeof kEmbeddedResources[0];
