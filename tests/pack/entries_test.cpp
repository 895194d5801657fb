// Lookup, open/read/close, add and delete on small packs.
#include "pack/packer.h"
#include "platform/sysio_fault.h"
#include "tests/pack/pack_test_util.h"

#include <ctime>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace packtest;

class Entries : public PackTest {
protected:
    // texs(0) hqwavs(1) lqwavs(2), texs\botones.tex(3) "0123456789", texs\caf\xE9.tex(4) "c"
    void SetUp() override {
        PackTest::SetUp();
        PackBuilder b = DemoPack();
        b.AddFile("botones.tex", 0, "0123456789");
        b.AddFile("caf\xE9.tex", 0, "c");
        ASSERT_TRUE(b.WriteTo(m_pack));
        ASSERT_EQ(m_packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    }
    std::string Read(int32_t slot, uint32_t piece) {
        std::string out;
        std::vector<char> buffer(piece);
        uint32_t n;
        while ((n = m_packer.ReadEntry(slot, buffer.data(), piece)) > 0) out.append(buffer.data(), n);
        return out;
    }
    CPacker m_packer;
};

TEST_F(Entries, LookupIgnoresAsciiCaseAndSlashOnly) {
    for (const char* name : {"texs\\botones.tex", "TEXS\\BOTONES.TEX", "Texs/Botones.Tex"})
        EXPECT_EQ(m_packer.FindEntry(name), 3) << name;
    EXPECT_EQ(m_packer.FindEntry("texs\\caf\xE9.tex"), 4);
    EXPECT_EQ(m_packer.FindEntry("TEXS\\CAF\xC9.TEX"), -1);  // accented letters keep their case
    EXPECT_EQ(m_packer.FindEntry("botones.tex"), -1);        // the key holds the path
    EXPECT_EQ(m_packer.FindEntry(nullptr), -1);
    EXPECT_EQ(m_packer.OpenEntry(nullptr), -1);
    EXPECT_EQ(m_packer.OpenEntry("nothing"), -1);
}

TEST_F(Entries, OpenReadCloseAndReopen) {
    const int32_t slot = m_packer.OpenEntry("texs/botones.tex");
    ASSERT_EQ(slot, 3);
    EXPECT_EQ(m_packer.OpenEntry("texs/botones.tex"), -1);  // already open
    EXPECT_EQ(m_packer.FindEntry("texs/botones.tex"), 3);   // open or not
    char buffer[16];
    EXPECT_EQ(m_packer.ReadEntry(slot, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(m_packer.ReadEntry(slot, buffer, 16), 6u);  // only what is left
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(m_packer.ReadEntry(slot, buffer, 16), 0u);  // at the end
    m_packer.CloseEntry(slot);
    EXPECT_EQ(m_packer.ReadEntry(slot, buffer, 16), 0u);  // closed
    ASSERT_EQ(m_packer.OpenEntry("TEXS\\BOTONES.TEX"), slot);
    EXPECT_EQ(Read(slot, 3), "0123456789");  // from the beginning again
}

TEST_F(Entries, RefusesSlotsOutOfRangeOrEmpty) {
    char buffer[4];
    const int32_t capacity = static_cast<int32_t>(m_packer.EntryCapacity());
    for (int32_t slot : {-1, -2, capacity, capacity + 1, 10}) {
        EXPECT_EQ(m_packer.ReadEntry(slot, buffer, 4), 0u) << slot;
        EXPECT_EQ(m_packer.GetEntrySize(slot), -1) << slot;
        m_packer.CloseEntry(slot);  // ignored
        EXPECT_FALSE(m_packer.DeleteEntry(slot)) << slot;
        EXPECT_EQ(m_packer.Entry(slot), nullptr);
    }
    EXPECT_EQ(m_packer.GetEntrySize(3), 10);
}

TEST_F(Entries, DeletingAnUnknownOrOpenEntryWritesNothing) {
    const Bytes before = ReadFile(m_pack);
    EXPECT_FALSE(m_packer.DeleteEntryByName("texs\\none.tex"));
    EXPECT_FALSE(m_packer.DeleteEntryByName(nullptr));
    ASSERT_EQ(m_packer.OpenEntry("texs\\botones.tex"), 3);
    EXPECT_FALSE(m_packer.DeleteEntry(3));
    EXPECT_FALSE(m_packer.DeleteEntryByName("texs"));  // a folder with an open child: stops at it
    EXPECT_EQ(m_packer.FindEntry("texs\\botones.tex"), 3);
    EXPECT_EQ(ReadFile(m_pack), before);
}

TEST_F(Entries, AddKeepsTheLastComponentAndTakesThePathFromTheParent) {
    const int32_t menu = m_packer.AddFile("menu", 0, "", 0);  // a file entry used as a parent
    ASSERT_GE(menu, 0);
    const std::string longName(600, 'n');                    // parts longer than 256 bytes stay whole
    struct Case {
        std::string given;
        int32_t parent;
        const char* name;
        const char* path;
        const char* key;
    } cases[] = {
        {"plain.tex", -1, "plain.tex", nullptr, "PLAIN.TEX"},
        {"a/b\\Deep.tex", -1, "Deep.tex", nullptr, "DEEP.TEX"},
        {"C:drive.tex", 1, "drive.tex", "hqwavs\\", "HQWAVS\\DRIVE.TEX"},
        {"x\\recortada+recarga stereo.ogg", 0, "recortada+recarga stereo.ogg", "texs\\",
         "texs\\RECORTADA+RECARGA STEREO.OGG"},
        {"in.tex", menu, "in.tex", "texs\\menu\\", "texs/menu/IN.TEX"},
        {"dir/" + longName + ".extension", 2, nullptr, "lqwavs\\", nullptr},
        {"ends\\", -1, "", nullptr, ""},
    };
    for (const Case& c : cases) {
        const time_t before = std::time(nullptr);
        const int32_t slot = m_packer.AddFile(c.given.c_str(), c.parent, "data", 4);
        ASSERT_GE(slot, 0) << c.given;
        const CPackEntry* e = m_packer.Entry(slot);
        const std::string name = c.name ? c.name : longName + ".extension";
        EXPECT_EQ(std::string(e->m_name), name);
        if (c.path) EXPECT_STREQ(e->m_path, c.path) << c.given;
        else EXPECT_EQ(e->m_path, nullptr) << c.given;
        EXPECT_EQ(e->m_parent, c.parent);
        EXPECT_EQ(e->m_flags, packtest::kFileFlags);
        EXPECT_EQ(e->m_size, 4u);
        EXPECT_EQ(e->m_secondSize, 4u);
        EXPECT_GE(static_cast<time_t>(e->m_time), before);
        const std::string key = c.key ? c.key : "lqwavs\\" + name;
        EXPECT_EQ(m_packer.FindEntry(key.c_str()), slot) << c.given;
    }
    CPacker reopened;  // and all of it in the file
    ASSERT_EQ(reopened.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    EXPECT_EQ(reopened.EntryCount(), m_packer.EntryCount());
    const int32_t slot = reopened.OpenEntry(("lqwavs/" + longName + ".extension").c_str());
    ASSERT_GE(slot, 0);
    char buffer[8];
    EXPECT_EQ(reopened.ReadEntry(slot, buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "data");
}

TEST_F(Entries, AddAppendsAtTheDirectoryOffset) {
    const uint32_t offset = m_packer.Entry(4)->m_dataOffset + 1;  // the data ends here
    const int32_t empty = m_packer.AddFile("empty.tex", 0, "", 0);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(m_packer.Entry(empty)->m_dataOffset, offset);
    const int32_t next = m_packer.AddFile("next.tex", 0, "xyz", 3);
    EXPECT_EQ(m_packer.Entry(next)->m_dataOffset, offset);  // the empty one took no room
    const int32_t after = m_packer.AddFile("after.tex", 0, "q", 1);
    EXPECT_EQ(m_packer.Entry(after)->m_dataOffset, offset + 3);
    ASSERT_EQ(m_packer.OpenEntry("texs\\next.tex"), next);
    EXPECT_EQ(Read(next, 2), "xyz");
}

TEST_F(Entries, WritesDataInBlocksOf256KiB) {
    // Failable calls of an add: the data blocks, then header and directory
    // (a write and a flush each).
    const std::string data(0x40000 + 1, 'd');
    unsigned long calls[2];
    for (int i = 0; i < 2; ++i) {
        sys::fault::Reset();
        ASSERT_GE(m_packer.AddFile("big.bin", -1, data.data(), static_cast<uint32_t>(0x40000 + i)), 0);
        calls[i] = sys::fault::Calls();
    }
    EXPECT_EQ(calls[0], 1u + 4u);
    EXPECT_EQ(calls[1], 2u + 4u);
    const int32_t slot = m_packer.OpenEntry("big.bin");  // the later of the two
    ASSERT_GE(slot, 0);
    EXPECT_EQ(m_packer.GetEntrySize(slot), 0x40001);
    EXPECT_EQ(Read(slot, 100000), data);
}

TEST_F(Entries, AFreedSlotIsTakenByTheNextAdd) {
    ASSERT_TRUE(m_packer.DeleteEntryByName("texs\\botones.tex"));
    EXPECT_EQ(m_packer.AddFile("n.tex", 1, "n", 1), 3);
    EXPECT_EQ(m_packer.AddFile("m.tex", 1, "m", 1), 5);
}

TEST_F(Entries, AddingAKeyHeldAlreadyKeepsBoth) {
    const uint32_t total = m_packer.EntryCount();
    const int32_t newer = m_packer.AddFile("BOTONES.TEX", 0, "new", 3);
    ASSERT_GE(newer, 0);
    EXPECT_EQ(m_packer.EntryCount(), total + 1);
    EXPECT_EQ(m_packer.FindEntry("texs\\botones.tex"), newer);
    std::vector<int32_t> found;
    for (int32_t s = m_packer.FindFirst("botones.tex", 0, packfmt::kFileEntry); s >= 0; s = m_packer.FindNext()) found.push_back(s);
    EXPECT_EQ(found, (std::vector<int32_t>{3, newer}));
    ASSERT_TRUE(m_packer.DeleteEntry(newer));
    EXPECT_EQ(m_packer.FindEntry("texs\\botones.tex"), 3);  // the other one again
}

TEST_F(Entries, FolderDeletionTakesTheWholeSubtree) {
    // texs(0) > botones(1), a(2) > b(3) > deep.tex(4); a > a.tex(5); texs > z.tex(6); hqwavs(7)
    PackBuilder tree;
    tree.AddFolder("texs");
    tree.AddFile("botones.tex", 0, "b");
    const int32_t a = tree.AddFolder("a", 0);
    const int32_t b = tree.AddFolder("b", a);
    tree.AddFile("deep.tex", b, "d");
    tree.AddFile("a.tex", a, "a");
    tree.AddFile("z.tex", 0, "z");
    tree.AddFolder("hqwavs");
    ASSERT_TRUE(tree.WriteTo(m_pack));
    CPacker packer;
    ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);

    ASSERT_EQ(packer.OpenEntry("texs\\a\\a.tex"), 5);
    EXPECT_FALSE(packer.DeleteEntryByName("texs"));
    // The walk took botones, then a: b with deep.tex went before it stopped at
    // the open a.tex; a, z.tex and texs stay.
    for (const char* gone : {"texs\\botones.tex", "texs\\a\\b", "texs\\a\\b\\deep.tex"})
        EXPECT_EQ(packer.FindEntry(gone), -1) << gone;
    for (const char* kept : {"texs", "texs\\a", "texs\\a\\a.tex", "texs\\z.tex", "hqwavs"})
        EXPECT_GE(packer.FindEntry(kept), 0) << kept;
    CPacker midway;  // the file says the same
    ASSERT_EQ(midway.Open(m_pack.c_str(), CPacker::kReadOnly), CPacker::kOpened);
    EXPECT_EQ(midway.EntryCount(), 5u);
    packer.CloseEntry(5);
    EXPECT_TRUE(packer.DeleteEntryByName("texs"));
    EXPECT_EQ(packer.EntryCount(), 1u);
    CPacker reopened;
    ASSERT_EQ(reopened.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    EXPECT_EQ(reopened.EntryCount(), 1u);
    EXPECT_EQ(reopened.FindEntry("hqwavs"), 0);
}

TEST_F(Entries, OnlyRemovingAFileClearsFlagBit0) {
    // The header's flags word is 1 in the fixture.
    auto flagsInFile = [&] {
        const Bytes bytes = ReadFile(m_pack);
        return static_cast<uint32_t>(bytes[14] | bytes[15] << 8 | bytes[16] << 16 | bytes[17] << 24);
    };
    ASSERT_TRUE(m_packer.DeleteEntryByName("hqwavs"));  // an empty folder
    EXPECT_EQ(flagsInFile(), 1u);
    ASSERT_TRUE(m_packer.DeleteEntryByName("texs\\botones.tex"));
    EXPECT_EQ(flagsInFile(), 0u);
}

}  // namespace

namespace {

// (key, size, parent's key) of every entry, as the packer holds them.
std::multiset<std::tuple<std::string, uint32_t, std::string>> Contents(const CPacker& packer) {
    std::multiset<std::tuple<std::string, uint32_t, std::string>> out;
    auto key = [&](const CPackEntry* e) { return std::string(e->m_path ? e->m_path : "") + e->m_name; };
    for (uint32_t s = 0; s < packer.EntryCapacity(); ++s) {
        const CPackEntry* e = packer.Entry(static_cast<int32_t>(s));
        if (!e) continue;
        const CPackEntry* parent = packer.Entry(e->m_parent);
        out.insert({key(e), e->m_size, parent ? key(parent) : std::string("<root>")});
    }
    return out;
}

// Random adds and deletions: after each one, a fresh open of the file must
// hold what the packer holds in memory, parents included.
TEST_F(Entries, TheFileFollowsEveryChange) {
    std::mt19937 rng(3);
    for (int step = 0; step < 300; ++step) {
        const uint32_t capacity = m_packer.EntryCapacity();
        if (rng() % 3 == 0 && m_packer.EntryCount() > 3) {
            const int32_t slot = static_cast<int32_t>(rng() % capacity);
            const CPackEntry* e = m_packer.Entry(slot);
            if (!e || (e->m_flags & packfmt::kFolderEntry)) continue;  // keep the folders
            ASSERT_TRUE(m_packer.DeleteEntry(slot)) << step;
        } else {
            const int32_t parent = static_cast<int32_t>(rng() % 4) - 1;  // the root or a folder
            const std::string data(rng() % 50, static_cast<char>('a' + step % 26));
            ASSERT_GE(m_packer.AddFile(("f" + std::to_string(rng() % 40)).c_str(), parent, data.data(),
                                       static_cast<uint32_t>(data.size())),
                      0);
        }
        CPacker fresh;
        ASSERT_EQ(fresh.Open(m_pack.c_str(), CPacker::kReadOnly), CPacker::kOpened) << step;
        ASSERT_EQ(Contents(fresh), Contents(m_packer)) << step;
    }
}

}  // namespace

namespace {

// A foreign pack may name a file entry as a parent. Removing that file leaves
// its children at the root (as the directory records them), so an entry that
// later takes the freed slot adopts nobody and no parent loop can arise.
TEST_F(Entries, ChildrenOfARemovedFileGoToTheRoot) {
    PackBuilder b;
    b.AddFile("texs", -1, "not a folder");  // 0
    b.AddFolder("inner", 0);                // 1, under the file
    ASSERT_TRUE(b.WriteTo(m_pack));
    CPacker packer;
    ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    ASSERT_TRUE(packer.DeleteEntry(0));
    EXPECT_EQ(packer.Entry(1)->m_parent, -1);
    ASSERT_EQ(packer.AddFile("nuevo.tex", 1, "n", 1), 0);  // takes slot 0, under slot 1
    EXPECT_EQ(packer.Entry(1)->m_parent, -1);
    CPacker fresh;
    ASSERT_EQ(fresh.Open(m_pack.c_str(), CPacker::kReadOnly), CPacker::kOpened);
    EXPECT_EQ(fresh.EntryCount(), 2u);
    EXPECT_EQ(fresh.FindEntry("texs\\inner\\nuevo.tex"), 0);
}

}  // namespace
