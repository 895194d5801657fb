// The embedded bitmaps: found by name in any case, and stored the way the
// wizard's loader and the Windows build's resources expect them.
#include <cstring>
#include <gtest/gtest.h>

#include "resources/embedded.h"

namespace {

// Reads four bytes least significant first, as BMP header fields are stored; bytes 36 00 00 00
// give 54.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The two-byte form, used for the bits-per-pixel field at offset 28.
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// A table with names only and no data, enough for the name matching; the tests pass its count of 3
// by hand.
const EmbeddedResource kTable[] = {
    {"SALUDO", nullptr, nullptr},
    {"HEADER", nullptr, nullptr},
    {"LINE", nullptr, nullptr},
};

// A prefix, a longer name, a trailing space, the empty name and a null name must all miss, so only
// whole names match in any letter case.
TEST(FindResource, MatchesWholeNamesIgnoringAsciiCase) {
    struct Case {
        const char* name;
        const EmbeddedResource* expected;
    } cases[] = {
        {"Saludo", &kTable[0]}, {"SALUDO", &kTable[0]}, {"saludo", &kTable[0]},
        {"hEaDeR", &kTable[1]}, {"Line", &kTable[2]},   {"Lin", nullptr},
        {"Lines", nullptr},     {"", nullptr},          {"LINE ", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindResource(kTable, 3, c.name), c.expected) << (c.name ? c.name : "(null)");
    }
}

TEST(FindResource, FoldsOnlyAsciiLetters) {
    // "\xc9" is E-acute in code page 1252; "\xe9" is e-acute: not the same name.
    const EmbeddedResource table[] = {{"CAF\xc9", nullptr, nullptr}, {"A[", nullptr, nullptr}};
    EXPECT_EQ(FindResource(table, 2, "caf\xc9"), &table[0]);
    EXPECT_EQ(FindResource(table, 2, "caf\xe9"), nullptr);
    EXPECT_EQ(FindResource(table, 2, "a{"), nullptr);  // '{' is not '[' + 32 folded
    // A null table with a count of zero yields null instead of being read.
    EXPECT_EQ(FindResource(nullptr, 0, "LINE"), nullptr);
}

TEST(EmbeddedBitmaps, AreUncompressedBottomUp24BitDibsOfTheirSizes) {
    struct Case {
        const char* name;
        int32_t width, height;
    } cases[] = {{"Saludo", 512, 350}, {"Header", 512, 48}, {"Line", 512, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EmbeddedResource* res =
            FindResource(kEmbeddedResources, kEmbeddedResourceCount, c.name);
        ASSERT_NE(res, nullptr);
        const unsigned char* d = res->data;
        // Each 24-bit row is padded to a multiple of four bytes: width 512 gives 1536, already
        // aligned, while a width of 5 would give 15, rounded up to 16.
        const uint32_t rowBytes = (uint32_t(c.width) * 3 + 3) & ~3u;
        // 54 is the 14-byte file header plus the 40-byte info header; for Saludo that is 54 + 1536
        // * 350 = 537654.
        ASSERT_EQ(*res->size, 54 + rowBytes * uint32_t(c.height));
        EXPECT_EQ(std::memcmp(d, "BM", 2), 0);
        // Offset 2 holds the whole file's size, which must agree with the table's size.
        EXPECT_EQ(Le32(d + 2), *res->size);
        EXPECT_EQ(Le32(d + 10), 54u);                  // pixels right after the headers
        EXPECT_EQ(Le32(d + 14), 40u);                  // BITMAPINFOHEADER
        EXPECT_EQ(int32_t(Le32(d + 18)), c.width);
        EXPECT_EQ(int32_t(Le32(d + 22)), c.height);    // positive: bottom-up
        EXPECT_EQ(Le16(d + 28), 24);
        EXPECT_EQ(Le32(d + 30), 0u);                   // BI_RGB
        EXPECT_EQ(Le32(d + 46), 0u);                   // no colour table
    }
}

TEST(EmbeddedBitmaps, LineIsAGreyRowAboveAWhiteRow) {
    const EmbeddedResource* res = FindResource(kEmbeddedResources, kEmbeddedResourceCount, "LINE");
    ASSERT_NE(res, nullptr);
    // Each row is 512 pixels of 3 bytes, 1536 with no padding.
    ASSERT_EQ(*res->size, 54u + 2 * 1536u);
    const unsigned char* bottom = res->data + 54;  // bottom-up: the lower row comes first
    const unsigned char* top = bottom + 1536;
    // Every byte of the lower row is 255, so it is white; every byte of the upper row is 127, so
    // all three channels are equal and it is grey.
    for (int i = 0; i < 1536; ++i) {
        ASSERT_EQ(bottom[i], 255) << i;
        ASSERT_EQ(top[i], 127) << i;
    }
}

}  // namespace
