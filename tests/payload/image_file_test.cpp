// The embedded bytes found in the executable's file: every record of the
// linked tables where the file holds exactly its bytes, and nothing that was
// not loaded unchanged from the file.
#include "payload/image_file.h"
#include "payload/payload.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

const PayloadTable* const kTables[] = {&g_fullEditionTable, &g_onlineTable, &g_packEntryTable};

std::string FromFile(const ImageFileRange& range, uint32_t size) {
    std::string bytes(size, '\0');
    ssize_t n = size == 0 ? 0 : pread(range.fd, &bytes[0], size, static_cast<off_t>(range.offset));
    bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return bytes;
}

TEST(ImageFile, HoldsEveryRecordsBytesWhereItSays) {
    unsigned found = 0;
    for (const PayloadTable* table : kTables) {
        for (uint32_t i = 0; i < table->count; ++i) {
            const PayloadFile& f = (*table)[i];
            SCOPED_TRACE(f.name);
            ImageFileRange range{-1, -1};
            ASSERT_TRUE(FindInImageFile(f.data, f.size, &range));
            EXPECT_EQ(FromFile(range, f.size), std::string(reinterpret_cast<const char*>(f.data), f.size));
            ++found;
        }
    }
    EXPECT_GT(found, 0u) << "a payload is linked";
}

int g_writable[64] = {1};

TEST(ImageFile, RefusesWhatWasNotLoadedUnchangedFromTheFile) {
    int onStack[16] = {};
    std::vector<unsigned char> onHeap(4096);
    ImageFileRange range{-1, -1};
    EXPECT_FALSE(FindInImageFile(onStack, sizeof onStack, &range));
    EXPECT_FALSE(FindInImageFile(onHeap.data(), 4096, &range));
    EXPECT_FALSE(FindInImageFile(g_writable, sizeof g_writable, &range));
    // Read-only bytes, but running far past the end of their segment.
    ASSERT_GT(g_fullEditionTable.count, 0u);
    EXPECT_FALSE(FindInImageFile(g_fullEditionTable[0].data, 0xF0000000u, &range));
    EXPECT_EQ(range.fd, -1);
}

}  // namespace
