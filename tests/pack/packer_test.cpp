// Opening packs, their header and directory, damaged files, and the bytes the
// archive writes back.
#include "pack/name_index.h"
#include "pack/packer.h"
#include "platform/sysio.h"
#include "tests/pack/pack_test_util.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

namespace {

using namespace packtest;

class Packer : public PackTest {};

TEST_F(Packer, OpensAnEmptyPack) {
    PackBuilder b;
    ASSERT_TRUE(b.WriteTo(m_pack));
    const Bytes before = ReadFile(m_pack);
    {
        CPacker packer;
        ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
        EXPECT_EQ(packer.EntryCount(), 0u);
        EXPECT_EQ(packer.EntryCapacity(), 64u);
        EXPECT_EQ(packer.FindEntry(""), -1);
        EXPECT_EQ(packer.FindEntry("texs"), -1);
        EXPECT_EQ(packer.FindFirst("*", -1, ~0u), -1);
    }
    EXPECT_EQ(ReadFile(m_pack), before);  // open and close change nothing
}

TEST_F(Packer, EntryCapacityIsTwiceTheCountAtLeast64) {
    const std::pair<int, uint32_t> cases[] = {{31, 64}, {32, 64}, {33, 66}, {100, 200}};
    for (auto [count, capacity] : cases) {
        PackBuilder b;
        for (int i = 0; i < count; ++i) b.AddFile("f" + std::to_string(i), -1, "x");
        ASSERT_TRUE(b.WriteTo(m_pack));
        CPacker packer;
        ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
        EXPECT_EQ(packer.EntryCount(), static_cast<uint32_t>(count));
        EXPECT_EQ(packer.EntryCapacity(), capacity) << count;
        EXPECT_EQ(packer.FindEntry(("F" + std::to_string(count - 1)).c_str()), count - 1);
    }
}

// The id map grows by 32 cells until the largest id fits: ids 31 and 32 need
// 32 and 64 cells. A one-entry pack's id is its key's bucket.
TEST_F(Packer, IdMapCoversTheLargestIdIn32s) {
    std::string small, large;
    for (int i = 0; small.empty() || large.empty(); ++i) {
        const std::string name = "N" + std::to_string(i);
        const uint32_t h = NameHash(name.c_str(), static_cast<uint32_t>(name.size()), 64);
        if (h == 31 && small.empty()) small = name;
        if (h == 32 && large.empty()) large = name;
    }
    for (const auto& [name, cells] : {std::pair{small, 32u}, std::pair{large, 64u}}) {
        PackBuilder b;
        b.AddFile(name, -1, "x");
        ASSERT_TRUE(b.WriteTo(m_pack));
        CPacker packer;
        ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
        EXPECT_EQ(packer.MapCapacity(), cells) << name;
        EXPECT_EQ(packer.FindEntry(name.c_str()), 0);
    }
}

TEST_F(Packer, LoadsRecordsAsWritten) {
    PackBuilder b = DemoPack();
    const int32_t sub = b.AddFolder("menu", 0);
    const int32_t file = b.AddFile("Botones.tex", sub, "0123456789");
    b.records()[static_cast<size_t>(file)].secondSize = 7;  // the two sizes may differ in foreign packs
    b.header().spare = 0xDEADBEEF;
    ASSERT_TRUE(b.WriteTo(m_pack));
    CPacker packer;
    ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    const CPackEntry* root = packer.Entry(0);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->m_name, "texs");
    EXPECT_EQ(root->m_path, nullptr);
    EXPECT_EQ(root->m_parent, -1);
    const CPackEntry* e = packer.Entry(file);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->m_name, "Botones.tex");
    EXPECT_STREQ(e->m_path, "texs\\menu\\");
    EXPECT_EQ(e->m_parent, sub);
    EXPECT_EQ(e->m_size, 10u);
    EXPECT_EQ(e->m_secondSize, 7u);
    EXPECT_EQ(e->m_dataOffset, 34u);
    EXPECT_EQ(e->m_flags, packtest::kFileFlags);
    EXPECT_EQ(e->m_slot, file);
    EXPECT_EQ(e->m_readCursor, -1);
    EXPECT_EQ(packer.FindEntry("TEXS/MENU/botones.TEX"), file);
    EXPECT_EQ(packer.GetEntrySize(file), 7);
}

TEST_F(Packer, MissingFileGivesMinusOne) {
    CPacker packer;
    EXPECT_EQ(packer.Open((m_dir + "/absent.kxp").c_str(), CPacker::kReadWrite), CPacker::kNotOpened);
    EXPECT_EQ(packer.EntryCount(), 0u);
}

// A pack without any write permission bit does not open for update, for root
// as for anyone, and changes nothing; for reading it opens.
TEST_F(Packer, ReadOnlyFileDoesNotOpenForUpdate) {
    ASSERT_TRUE(DemoPack().WriteTo(m_pack));
    const Bytes before = ReadFile(m_pack);
    for (mode_t readOnly : {0444, 0400, 0555}) {
        SCOPED_TRACE(readOnly);
        ASSERT_EQ(::chmod(m_pack.c_str(), readOnly), 0);
        CPacker packer;
        EXPECT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kNotOpened);
        EXPECT_EQ(packer.AddFile("x", -1, "x", 1), CPacker::kAddFailed);
        CPacker reader;
        EXPECT_EQ(reader.Open(m_pack.c_str(), CPacker::kReadOnly), CPacker::kOpened);
    }
    ASSERT_EQ(::chmod(m_pack.c_str(), 0644), 0);
    CPacker writer;
    EXPECT_EQ(writer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    EXPECT_EQ(ReadFile(m_pack), before);
}

// Every refusal: -2, the file closed, the object as constructed.
void ExpectRefused(const std::string& path, const std::string& what, int descriptorsBefore,
                   const std::function<int()>& descriptors) {
    CPacker packer;
    EXPECT_EQ(packer.Open(path.c_str(), CPacker::kReadWrite), CPacker::kRefused) << what;
    EXPECT_EQ(packer.EntryCount(), 0u) << what;
    EXPECT_EQ(packer.EntryCapacity(), 0u) << what;
    EXPECT_EQ(packer.FindEntry("TEXS"), -1) << what;
    EXPECT_EQ(packer.AddFile("x", -1, "x", 1), CPacker::kAddFailed) << what;  // no stream left to write to
    EXPECT_EQ(descriptors(), descriptorsBefore) << what;
}

TEST_F(Packer, RefusesABadHeader) {
    struct Case {
        const char* what;
        std::function<void(Header&)> change;
    } cases[] = {
        {"magic in other case", [](Header& h) { h.magic = "KXPACK"; }},
        {"magic kxpack", [](Header& h) { h.magic = "kxpack"; }},
        {"version 2", [](Header& h) { h.version = 2; }},
        {"version 0", [](Header& h) { h.version = 0; }},
        {"reserved 1", [](Header& h) { h.reserved = 1; }},
    };
    for (const Case& c : cases) {
        Header h;
        h.directoryOffset = 34;
        c.change(h);
        ASSERT_TRUE(WriteFile(m_pack, HeaderBytes(h)));
        ExpectRefused(m_pack, c.what, OpenDescriptors(), OpenDescriptors);
    }
}

// A valid pack, mutated: each damage must be refused without a crash, and
// nothing sized from a length that the file does not hold.
TEST_F(Packer, RefusesDamagedFiles) {
    PackBuilder b = DemoPack();           // records 0..2: folders
    b.AddFile("a.tex", 0, "AAAA");        // 3
    b.AddFile("b.tex", 0, "BB");          // 4
    const Bytes good = b.Build();
    const size_t dir = b.DirectoryOffset();
    // Offsets of fields in the first record "texs" (N = 5, no path).
    const size_t n0 = dir, p0 = dir + 4 + 5, parent0 = p0 + 4;
    // Record 3 "a.tex" (N = 6, path "texs\\" P = 6).
    size_t r3 = dir;
    for (int i = 0; i < 3; ++i) r3 += RecordBytes(b.records()[static_cast<size_t>(i)]).size();
    const size_t n3 = r3, path3 = r3 + 4 + 6 + 4, parent3 = r3 + 4 + 6 + 4 + 6;
    auto set32 = [](Bytes& bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"ends inside the header", [](Bytes& f) { f.resize(20); }},
        {"ends inside the directory", [](Bytes& f) { f.resize(f.size() - 1); }},
        {"ends before the directory", [&](Bytes& f) { f.resize(dir - 2); }},
        {"directory offset beyond the end", [&](Bytes& f) { set32(f, 30, static_cast<uint32_t>(f.size() + 1)); }},
        {"directory offset inside the header", [&](Bytes& f) { set32(f, 30, 10); }},
        {"entry count too large for the file", [&](Bytes& f) { set32(f, 26, 0x10000000); }},
        {"entry count one too many", [&](Bytes& f) { set32(f, 26, 6); }},
        {"name length 0", [&](Bytes& f) { set32(f, n0, 0); }},
        {"name length past the end", [&](Bytes& f) { set32(f, n0, 0x7FFFFFF0); }},
        {"name length past the end by wrap", [&](Bytes& f) { set32(f, n0, 0xFFFFFFFF); }},
        {"name without its NUL", [&](Bytes& f) { f[n0 + 4 + 4] = 'x'; }},
        {"path length past the end", [&](Bytes& f) { set32(f, p0, 0xFFFFFFF0); }},
        {"path without its NUL", [&](Bytes& f) { f[path3 + 5] = '\\'; }},
        {"path length larger than the path", [&](Bytes& f) { set32(f, path3 - 4, 7); }},
        {"name length of a later record past the end", [&](Bytes& f) { set32(f, n3, 0x00100000); }},
        {"parent beyond the records", [&](Bytes& f) { set32(f, parent3, 5); }},
        {"parent -2", [&](Bytes& f) { set32(f, parent3, 0xFFFFFFFE); }},
        {"parent of itself", [&](Bytes& f) { set32(f, parent0, 0); }},
        {"parents in a loop", [&](Bytes& f) { set32(f, parent0, 3); }},  // 0 -> 3 -> 0
    };
    for (const Case& c : cases) {
        Bytes damaged = good;
        c.damage(damaged);
        ASSERT_TRUE(WriteFile(m_pack, damaged));
        ExpectRefused(m_pack, c.what, OpenDescriptors(), OpenDescriptors);
    }
}

// A name or a path is the string up to its first NUL: bytes after it (a
// foreign writer's padding) are dropped, and the directory is written back
// without them. N or P bytes that hold no NUL at all are refused.
TEST_F(Packer, StringsEndAtTheirFirstNul) {
    struct Case {
        const char* what;
        std::string folderName;  // record 0, a root folder; written with one NUL more
        std::string filePath;    // record 1, a file "a.tex" in it
        int nulToOverwrite;      // -1, or the record whose last name byte (its NUL) is made 'x'
        const char* name;        // expected strings after Open, or null when refused
        const char* path;
    } cases[] = {
        {"name N = 6, texs and two NULs", std::string("texs\0", 5), "texs\\", -1, "texs", "texs\\"},
        {"name with bytes after its NUL", std::string("t\0xs", 4), "t\\", -1, "t", "t\\"},
        {"path P = 8, two NULs", "texs", std::string("texs\\\0", 6), -1, "texs", "texs\\"},
        {"empty name, padded", std::string("\0\0", 2), "\\", -1, "", "\\"},
        {"name N = 6 without a NUL", "texsx", "texsx\\", 0, nullptr, nullptr},
        {"path without a NUL in its P bytes", "texs", "texs\\", 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        PackBuilder b;
        b.AddFolder("texs");
        b.AddFile("a.tex", 0, "AAAA");
        b.records()[0].name = c.folderName;
        b.records()[1].path = c.filePath;
        Bytes bytes = b.Build();
        if (c.nulToOverwrite >= 0) {
            size_t at = b.DirectoryOffset();
            for (int i = 0; i < c.nulToOverwrite; ++i) at += RecordBytes(b.records()[static_cast<size_t>(i)]).size();
            const Record& r = b.records()[static_cast<size_t>(c.nulToOverwrite)];
            // The NUL that the writer put after the name, or after the path.
            at += c.nulToOverwrite == 0 ? 4 + r.name.size() : 4 + r.name.size() + 1 + 4 + r.path.size();
            bytes[at] = 'x';
        }
        ASSERT_TRUE(WriteFile(m_pack, bytes));
        if (!c.name) {
            ExpectRefused(m_pack, c.what, OpenDescriptors(), OpenDescriptors);
            continue;
        }
        const std::string key = std::string(c.path) + "a.tex";
        for (int pass = 0; pass < 2; ++pass) {  // as read, then as written back by an add
            CPacker packer;
            ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened) << c.what;
            ASSERT_EQ(packer.EntryCount(), 2u + pass) << c.what;
            EXPECT_STREQ(packer.Entry(0)->m_name, c.name) << c.what;
            EXPECT_STREQ(packer.Entry(1)->m_path, c.path) << c.what;
            EXPECT_EQ(packer.FindEntry(key.c_str()), 1) << c.what;
            if (pass == 0) {
                EXPECT_EQ(packer.AddFile("b.tex", 0, "B", 1), 2) << c.what;
            }
        }
        // The rewritten directory starts with both records as a clean writer
        // makes them: the padding is gone.
        Record folder = b.records()[0], file = b.records()[1];
        folder.name = c.name;
        file.path = c.path;
        Bytes clean = RecordBytes(folder);
        Append(clean, RecordBytes(file));
        const Bytes written = ReadFile(m_pack);
        const size_t directory = b.DirectoryOffset() + 1;  // behind the one byte added
        ASSERT_GE(written.size(), directory + clean.size()) << c.what;
        EXPECT_EQ(Bytes(written.begin() + static_cast<long>(directory),
                        written.begin() + static_cast<long>(directory + clean.size())),
                  clean)
            << c.what;
    }
}

TEST_F(Packer, AcceptsTrailingBytesAfterTheDirectory) {
    PackBuilder b = DemoPack();
    b.AddFile("a.tex", 0, "AAAA");
    Bytes bytes = b.Build();
    bytes.insert(bytes.end(), 100, 0xEE);
    ASSERT_TRUE(WriteFile(m_pack, bytes));
    CPacker packer;
    ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadOnly), CPacker::kOpened);
    EXPECT_EQ(packer.EntryCount(), 4u);
    EXPECT_EQ(packer.FindEntry("texs\\a.tex"), 3);
}

TEST_F(Packer, OtherModesOpenForReadingOnly) {
    PackBuilder b = DemoPack();
    b.AddFile("a.tex", 0, "AAAA");
    ASSERT_TRUE(b.WriteTo(m_pack));
    const Bytes before = ReadFile(m_pack);
    for (int mode : {0, 2}) {
        CPacker packer;
        ASSERT_EQ(packer.Open(m_pack.c_str(), mode), CPacker::kOpened);
        EXPECT_EQ(packer.AddFile("new.tex", 0, "NEW", 3), CPacker::kAddFailed);
        EXPECT_FALSE(packer.DeleteEntryByName("texs\\a.tex"));  // removed in memory, not in the file
        EXPECT_EQ(packer.FindEntry("texs\\a.tex"), -1);
    }
    EXPECT_EQ(ReadFile(m_pack), before);
}

TEST_F(Packer, FileLengthKeepsThePosition) {
    FILE* empty = std::fopen((m_dir + "/empty").c_str(), "w+b");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(FileLength(empty), 0);
    std::fclose(empty);
    FILE* f = std::fopen((m_dir + "/data").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    const std::string data(300, 'd');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fseek(f, 100, SEEK_SET);
    EXPECT_EQ(FileLength(f), 300);
    EXPECT_EQ(std::ftell(f), 100);
    std::fclose(f);
}

// Lengths of 2 GiB and more come out whole (sparse files: no disk used).
TEST_F(Packer, FileLengthOfFilesOf2GiBAndMore) {
    for (int64_t length : {(int64_t{2} << 30) + 5, (int64_t{4} << 30) + 5}) {
        FILE* f = std::fopen((m_dir + "/big").c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), length), 0);
        std::fseek(f, 100, SEEK_SET);
        EXPECT_EQ(FileLength(f), length);
        EXPECT_EQ(std::ftell(f), 100);
        std::fclose(f);
    }
}

// Five records in slots 0-4; removing slot 2 renumbers 3 and 4 to 2 and 3,
// and their parents with them; the file keeps its length.
TEST_F(Packer, RemovalRenumbersParentsAndKeepsTheLength) {
    Bytes file = HeaderBytes(0x0000FF03, 7, 0xCAFEF00D, 5, 34 + 7);
    Str(file, "AAAABBB", 7);  // data: a.tex at 34, b.wav at 38
    Append(file, RecordBytes("texs", nullptr, -1, 0, 0, 11, packtest::kFolderFlags));            // slot 0
    Append(file, RecordBytes("a.tex", "texs\\", 0, 4, 34, 12, packtest::kFileFlags));          // slot 1
    Append(file, RecordBytes("x", nullptr, -1, 0, 0, 13, packtest::kFolderFlags));               // slot 2, removed
    Append(file, RecordBytes("hqwavs", nullptr, -1, 0, 0, 14, packtest::kFolderFlags));          // slot 3
    Append(file, RecordBytes("b.wav", "hqwavs\\", 3, 3, 38, 15, packtest::kFileFlags));        // slot 4, parent 3
    ASSERT_TRUE(WriteFile(m_pack, file));
    {
        CPacker packer;
        ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
        ASSERT_TRUE(packer.DeleteEntryByName("X"));
    }
    Bytes expected = HeaderBytes(0x0000FF03, 7, 0xCAFEF00D, 4, 34 + 7);  // a folder: flag bit 0 stays
    Str(expected, "AAAABBB", 7);
    Append(expected, RecordBytes("texs", nullptr, -1, 0, 0, 11, packtest::kFolderFlags));
    Append(expected, RecordBytes("a.tex", "texs\\", 0, 4, 34, 12, packtest::kFileFlags));
    Append(expected, RecordBytes("hqwavs", nullptr, -1, 0, 0, 14, packtest::kFolderFlags));
    Append(expected, RecordBytes("b.wav", "hqwavs\\", 2, 3, 38, 15, packtest::kFileFlags));
    const Bytes removed = RecordBytes("x", nullptr, -1, 0, 0, 13, packtest::kFolderFlags);
    // The old directory's last bytes stay behind the shorter one.
    expected.insert(expected.end(), file.end() - static_cast<long>(removed.size()), file.end());
    EXPECT_EQ(ReadFile(m_pack), expected);
}

TEST_F(Packer, AddWritesDataHeaderAndDirectoryByteForByte) {
    Bytes file = HeaderBytes(0x80000001, 4, 0x12345678, 2, 34 + 4);
    Str(file, "AAAA", 4);
    Append(file, RecordBytes("texs", nullptr, -1, 0, 0, 11, packtest::kFolderFlags));
    Append(file, RecordBytes("a.tex", "texs\\", 0, 4, 34, 12, packtest::kFileFlags));
    ASSERT_TRUE(WriteFile(m_pack, file));
    uint32_t time = 0;
    {
        CPacker packer;
        ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
        const int32_t slot = packer.AddFile("some\\where/Nuevo.tex", 0, "HELLO", 5);
        ASSERT_EQ(slot, 2);
        time = packer.Entry(slot)->m_time;
        ASSERT_TRUE(packer.DeleteEntryByName("texs/A.TEX"));  // a file: flag bit 0 cleared
    }
    Bytes expected = HeaderBytes(0x80000000, 4 + 5 - 4, 0x12345678, 2, 34 + 4 + 5);
    Str(expected, "AAAAHELLO", 9);
    Append(expected, RecordBytes("texs", nullptr, -1, 0, 0, 11, packtest::kFolderFlags));
    Append(expected, RecordBytes("Nuevo.tex", "texs\\", 0, 5, 38, time, packtest::kFileFlags));
    // The add's directory was one record longer: its tail stays.
    const size_t addedDirectory = RecordBytes("texs", nullptr, -1, 0, 0, 0, packtest::kFolderFlags).size() +
                                  RecordBytes("a.tex", "texs\\", 0, 0, 0, 0, packtest::kFileFlags).size() +
                                  RecordBytes("Nuevo.tex", "texs\\", 0, 0, 0, 0, packtest::kFileFlags).size();
    const Bytes after = ReadFile(m_pack);
    ASSERT_EQ(after.size(), 34 + 9 + addedDirectory);
    expected.insert(expected.end(), after.begin() + static_cast<long>(expected.size()), after.end());
    EXPECT_EQ(after, expected);
}

TEST_F(Packer, KeyHeldTwiceFindsTheLaterRecordThenTheOther) {
    for (bool removeLaterFirst : {true, false}) {
        PackBuilder b = DemoPack();
        const int32_t first = b.AddFile("Dup.tex", 0, "1111");
        b.AddFile("other.tex", 0, "o");
        const int32_t second = b.AddFile("DUP.TEX", 0, "22");
        ASSERT_TRUE(b.WriteTo(m_pack));
        CPacker packer;
        ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
        EXPECT_EQ(packer.FindEntry("texs\\dup.tex"), second);
        ASSERT_TRUE(packer.DeleteEntry(removeLaterFirst ? second : first));
        EXPECT_EQ(packer.FindEntry("texs\\dup.tex"), removeLaterFirst ? first : second);
        CPacker fresh;  // agrees with what a fresh open finds
        ASSERT_EQ(fresh.Open(m_pack.c_str(), CPacker::kReadOnly), CPacker::kOpened);
        const int32_t found = fresh.FindEntry("texs\\dup.tex");
        ASSERT_GE(found, 0);
        EXPECT_EQ(fresh.Entry(found)->m_size, removeLaterFirst ? 4u : 2u);
    }
}

}  // namespace
