// The embedded tables against their inputs: the manifest (PAYLOAD_MANIFEST)
// and the source files (relative to PAYLOAD_FILES_DIR). With SAMPLE_PAYLOAD,
// also the shape that the sample payload promises.
#include "payload/payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One manifest entry, split at the line's first tab. It holds the record name the table must carry
// and the path of the file whose bytes it must hold, relative to PAYLOAD_FILES_DIR.
struct Listed {
    std::string name;
    std::string source;
};

// kSections and kTables are parallel. A header's index in kSections is the index of the table its
// entries describe, so both arrays must keep the same order.
const char* const kSections[] = {"[full-edition]", "[online]", "[pack-entries]"};
const PayloadTable* const kTables[] = {&g_fullEditionTable, &g_onlineTable, &g_packEntryTable};

// The manifest's entries, per table in table order (test-side reading).
std::vector<std::vector<Listed>> ReadManifest() {
    // One list per section. Entries met before any known header leave current at -1 and are
    // dropped.
    std::vector<std::vector<Listed>> tables(3);
    std::ifstream in(PAYLOAD_MANIFEST);
    EXPECT_TRUE(in) << PAYLOAD_MANIFEST;
    int current = -1;
    std::string line;
    while (std::getline(in, line)) {
        // Strips a trailing CR, so a manifest saved with CRLF still yields names equal to the
        // table's.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // An unknown header makes std::find return the end, so current becomes 3. The
            // expectation below then fails, and the entries under that header are skipped until
            // the next known header.
            current = static_cast<int>(std::find(std::begin(kSections), std::end(kSections), line) -
                                       std::begin(kSections));
            EXPECT_LT(current, 3) << line;
            continue;
        }
        // A line with no tab fails the test but is only skipped, so the remaining entries are
        // still compared.
        const size_t tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << line;
        if (current < 0 || current >= 3 || tab == std::string::npos) continue;
        tables[current].push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return tables;
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps every byte as stored, so the comparison with the embedded data is exact.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(PayloadTables, HoldTheManifestsNamesAndTheSourcesBytes) {
    const auto listed = ReadManifest();
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(kSections[t]);
        const PayloadTable& table = *kTables[t];
        // This is ASSERT rather than EXPECT because the loop indexes listed[t] by the table's
        // count. A table longer than its manifest list would otherwise read past the list.
        ASSERT_EQ(table.count, listed[t].size());
        for (uint32_t i = 0; i < table.count; ++i) {
            const PayloadFile& file = table[i];
            SCOPED_TRACE(listed[t][i].name);
            EXPECT_STREQ(file.name, listed[t][i].name.c_str());
            const std::string bytes = ReadFile(std::string(PAYLOAD_FILES_DIR) + "/" + listed[t][i].source);
            ASSERT_EQ(file.size, bytes.size());
            // The memcmp over bytes.size() stays inside file.data only because the equal sizes
            // were asserted just before.
            EXPECT_EQ(std::memcmp(file.data, bytes.data(), bytes.size()), 0);
        }
    }
}

TEST(PayloadTables, RecordsFollowTheCountAtTheirAlignment) {
    for (const PayloadTable* table : kTables) {
        const auto* base = reinterpret_cast<const unsigned char*>(table);
        const auto* records = reinterpret_cast<const unsigned char*>(table->Records());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % alignof(PayloadFile), 0u);
        // The records begin exactly one alignment unit after the table's own start. For example,
        // where alignof(PayloadFile) is 8, the first record lies 8 bytes after the table.
        EXPECT_EQ(records - base, static_cast<ptrdiff_t>(alignof(PayloadFile)));
    }
}

// Whether addr lies in a mapping of this process that cannot be written.
bool ReadOnlyMemory(const void* addr) {
    // Each line of /proc/self/maps starts with "from-to perms". The second permission character is
    // '-' when the mapping cannot be written.
    std::ifstream maps("/proc/self/maps");
    const auto a = reinterpret_cast<uintptr_t>(addr);
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, perms) == 3 && from <= a && a < to) {
            // The first mapping that contains the address decides the answer.
            return perms[1] == '-';
        }
    }
    // An address found in no mapping counts as not read-only, so the expectation on it fails.
    return false;
}

TEST(PayloadTables, LieInReadOnlyMemory) {
    for (const PayloadTable* table : kTables) {
        EXPECT_TRUE(ReadOnlyMemory(table)) << "the tables are relocated, then read-only";
        for (uint32_t i = 0; i < table->count; ++i) {
            EXPECT_TRUE(ReadOnlyMemory((*table)[i].data)) << (*table)[i].name;
            EXPECT_TRUE(ReadOnlyMemory((*table)[i].name)) << (*table)[i].name;
        }
    }
}

#ifdef SAMPLE_PAYLOAD
std::string Lower(std::string s) {
    // The cast to unsigned char avoids passing a negative char to std::tolower, which is
    // undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Folder levels of a backslash-separated name.
size_t Levels(const char* name) { return static_cast<size_t>(std::count(name, name + std::strlen(name), '\\')); }

TEST(SamplePayload, HasTheShapeOfTheShippedTables) {
    struct Shape {
        const PayloadTable* table;
        uint32_t count;
        size_t maxLevels;
        size_t withoutFolder;
    };
    // Each shape gives the record count, the deepest backslash nesting allowed, and how many names
    // have no backslash at all. For example, the 30 pack entries each lie exactly one folder deep,
    // so none is at the top.
    const Shape shapes[] = {{&g_fullEditionTable, 95, 3, 1}, {&g_onlineTable, 62, 3, 3}, {&g_packEntryTable, 30, 1, 0}};
    uint64_t total = 0;
    uint32_t smallest = UINT32_MAX, largest = 0;
    for (const Shape& shape : shapes) {
        ASSERT_EQ(shape.table->count, shape.count);
        std::set<std::string> seen;
        size_t withoutFolder = 0;
        for (uint32_t i = 0; i < shape.count; ++i) {
            const PayloadFile& file = (*shape.table)[i];
            SCOPED_TRACE(file.name);
            EXPECT_LE(std::strlen(file.name), 44u);
            EXPECT_TRUE(std::all_of(file.name, file.name + std::strlen(file.name),
                                    [](char c) { return c >= 0x20 && c < 0x7F && c != '/'; }));
            // The set holds lowercased names, so two names that differ only in case collide and
            // fail here.
            EXPECT_TRUE(seen.insert(Lower(file.name)).second) << "duplicate whatever the case";
            EXPECT_LE(Levels(file.name), shape.maxLevels);
            // The comparison yields a bool, which adds 1 for each name with no backslash.
            withoutFolder += Levels(file.name) == 0;
            EXPECT_GT(file.size, 0u);
            total += file.size;
            smallest = std::min(smallest, file.size);
            largest = std::max(largest, file.size);
        }
        EXPECT_EQ(withoutFolder, shape.withoutFolder);
    }
    for (uint32_t i = 0; i < g_packEntryTable.count; ++i) {
        const std::string name = g_packEntryTable[i].name;
        // When the name has no backslash, find returns npos and substr gives the whole name. That
        // name then fails the folder check.
        const std::string folder = name.substr(0, name.find('\\'));
        EXPECT_TRUE(folder == "texs" || folder == "hqwavs" || folder == "lqwavs") << name;
    }
    // 8u << 20 is 8 MiB, the limit for all three tables together.
    EXPECT_LE(total, 8u << 20) << "tests write the sample many times";
    EXPECT_LT(smallest, 16u);
    EXPECT_GT(largest, 1u << 20);
}
#endif

}  // namespace
