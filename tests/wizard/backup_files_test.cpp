// The file work of the backups and the rollback on its own, without the
// wizard or a display: real files past 4 GiB with holes, a second user's
// file with its links, and entries of a real pack replaced in both orders.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/packer.h"
#include "platform/sysio_fault.h"
#include "tests/support/pack_writer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sparse_file.h"
#include "tests/support/unprivileged.h"
#include "wizard/backup_files.h"
#include "wizard/pack_entry.h"
#include "wizard/paths.h"

using testfs::kGiB;
using testfs::SparseImage;

namespace {

std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

// What the update does to a target: empties it and writes other bytes
// through it (through a link, into the file it names).
bool Overwrite(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written;
}

struct stat StatOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// A folder of the test's own, with TMP, where the copies go, inside it.
class BackupFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.Made());
        ASSERT_EQ(::mkdir(Tmp().c_str(), 0700), 0);
        m_tmp.Set(Tmp());
        sys::fault::Reset();
    }
    void TearDown() override {
        sys::fault::Reset();
        DeleteCopies(&m_list);
    }
    std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }
    std::string Tmp() const { return Path("tmp"); }
    // The update may have changed every target saved so far.
    void MarkAllChanged() {
        for (uint32_t i = 0; i < m_list.recordCount; ++i) m_list.records[i].changed = true;
    }

    testfs::ScratchDir m_dir{"backup_files_test"};
    testenv::ScopedEnv m_tmp{"TMP"};
    CBackupList m_list;
};

// ---- the list ------------------------------------------------------------

TEST(BackupList, GrowsByTenAndKeepsTheRecordsInOrder) {
    CBackupList list;
    EXPECT_EQ(list.capacity, 0u);
    EXPECT_EQ(list.records, nullptr);
    char names[25][12];
    for (int i = 0; i < 25; ++i) {
        std::snprintf(names[i], sizeof names[i], "%d", i);
        list.Append(BackupRecord{names[i], nullptr, i % 2 == 1, false});
        EXPECT_EQ(list.capacity, static_cast<uint32_t>((i / 10 + 1) * 10)) << "after record " << i;
    }
    ASSERT_EQ(list.recordCount, 25u);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(list.records[i].target, names[i]);
        EXPECT_EQ(list.records[i].inPack, i % 2 == 1);
    }
}

// ---- files ---------------------------------------------------------------

// Files of more than 4 GiB, mostly holes: the copy and the restore keep every
// byte past the 32-bit offsets and keep the holes, also when a file ends in
// one; the restored target is the same inode.
TEST_F(BackupFilesTest, SavesAndPutsBackFilesPast4GiBSparse) {
    const int64_t big = 4 * kGiB + 70000;
    const std::pair<std::string, SparseImage> files[] = {
        // Across the 4 GiB boundary and a copy chunk's edge, and at the end.
        {Path("big.bin"),
         {big, {{0, std::string(100, 'a')}, {4 * kGiB - 30000, std::string(70000, 'b')}, {big - 5, "tail5"}}}},
        // Data at its start only: the copy ends in a hole of 4 GiB.
        {Path("hole_at_end.bin"), {4 * kGiB + 5, {{0, std::string(100, 'c')}}}},
    };
    for (const auto& [path, image] : files) {
        ASSERT_TRUE(testfs::WriteSparse(path, image)) << path;
        if (testfs::BytesOnDisk(path) > testfs::kStillSparse) GTEST_SKIP() << "no sparse files here";
        ASSERT_TRUE(SaveFile(path.c_str(), &m_list)) << path;
    }
    ASSERT_EQ(m_list.recordCount, 2u);
    for (uint32_t i = 0; i < m_list.recordCount; ++i) {
        const BackupRecord& record = m_list.records[i];
        SCOPED_TRACE(record.target);
        ASSERT_NE(record.tempCopy, nullptr);
        EXPECT_EQ(std::string(record.tempCopy).rfind(Tmp() + "/tu_", 0), 0u) << record.tempCopy;
        EXPECT_EQ(testfs::Mismatch(record.tempCopy, files[i].second), "");
        EXPECT_LT(testfs::BytesOnDisk(record.tempCopy), testfs::kStillSparse) << "the copy's holes were written";
    }
    std::map<std::string, ino_t> inodes;
    for (const auto& [path, image] : files) {
        inodes[path] = StatOf(path).st_ino;
        ASSERT_TRUE(Overwrite(path, "what the update wrote"));
    }
    MarkAllChanged();

    RestoreFiles(&m_list);

    for (uint32_t i = 0; i < m_list.recordCount; ++i) EXPECT_FALSE(m_list.records[i].restoreFailed);
    for (const auto& [path, image] : files) {
        EXPECT_EQ(testfs::Mismatch(path, image), "") << path;
        EXPECT_LT(testfs::BytesOnDisk(path), testfs::kStillSparse) << path << ": its holes were written out";
        EXPECT_EQ(StatOf(path).st_ino, inodes[path]) << path << " was replaced by another file";
    }
}

// A second user's set-user-ID file with a second hard link, and a symbolic
// link: the restore writes back into the very file, so the links stay links
// to it, and gives it back its owner, group and mode, set-ID bit included.
// A file that is there is never recorded as absent, whichever of the
// backup's calls fail from then on (with an I/O error): a rollback would
// remove it as a file the update made.
TEST_F(BackupFilesTest, AFileThatIsThereIsNeverSavedAsAbsent) {
    const std::string target = Path("base.dat");
    const std::string bytes = "the user's bytes";
    ASSERT_TRUE(packtest::WriteFile(target, packtest::Bytes(bytes.begin(), bytes.end())));
    ASSERT_TRUE(SaveFile(target.c_str(), &m_list));
    DeleteCopies(&m_list);
    sys::fault::Reset();
    ASSERT_TRUE(SaveFile(target.c_str(), &m_list));
    const unsigned long calls = sys::fault::Calls();
    DeleteCopies(&m_list);
    for (unsigned long k = 1; k <= calls; ++k) {
        sys::fault::Reset();
        sys::fault::FailFrom(k, EIO);
        bool saved = SaveFile(target.c_str(), &m_list);
        sys::fault::Reset();
        if (saved) {
            ASSERT_EQ(m_list.recordCount, 1u) << "call " << k;
            EXPECT_NE(m_list.records[0].tempCopy, nullptr) << "call " << k << " recorded the file as absent";
        } else {
            EXPECT_EQ(m_list.recordCount, 0u) << "call " << k;
        }
        DeleteCopies(&m_list);
    }
    EXPECT_EQ(ReadAll(target), bytes);
}

TEST_F(BackupFilesTest, PutsBackTheVeryFileWithItsOwnerModeAndLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const std::string users = Path("users.exe"), hard = Path("hard_link.exe");
    const std::string link = Path("readme.txt"), linked = Path("elsewhere_readme.txt");
    ASSERT_EQ(::close(::creat(users.c_str(), 0600)), 0);
    ASSERT_TRUE(Overwrite(users, "the user's program"));
    ASSERT_EQ(::chown(users.c_str(), testuser::kNobody, testuser::kNoGroup), 0);
    ASSERT_EQ(::chmod(users.c_str(), 04751), 0);
    ASSERT_EQ(::link(users.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::close(::creat(linked.c_str(), 0640)), 0);
    ASSERT_TRUE(Overwrite(linked, "the user's readme"));
    ASSERT_EQ(::symlink(linked.c_str(), link.c_str()), 0);
    const struct stat usersWas = StatOf(users), linkedWas = StatOf(linked);

    ASSERT_TRUE(SaveFile(users.c_str(), &m_list));
    ASSERT_TRUE(SaveFile(link.c_str(), &m_list));
    ASSERT_EQ(m_list.recordCount, 2u);
    // The update: other bytes, another owner (which clears the set-ID bit)
    // and a writable mode.
    ASSERT_TRUE(Overwrite(users, "the update's program"));
    ASSERT_EQ(::chown(users.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(users.c_str(), 0755), 0);
    ASSERT_TRUE(Overwrite(link, "the update's readme"));
    MarkAllChanged();

    RestoreFiles(&m_list);

    EXPECT_FALSE(m_list.records[0].restoreFailed);
    EXPECT_FALSE(m_list.records[1].restoreFailed);
    const struct stat usersNow = StatOf(users);
    EXPECT_EQ(usersNow.st_ino, usersWas.st_ino) << "replaced by another file";
    EXPECT_EQ(usersNow.st_uid, testuser::kNobody);
    EXPECT_EQ(usersNow.st_gid, testuser::kNoGroup);
    EXPECT_EQ(usersNow.st_mode & 07777, 04751u);
    EXPECT_EQ(usersNow.st_nlink, 2u);
    EXPECT_EQ(ReadAll(hard), "the user's program") << "the other link lost the file";
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(ReadAll(linked), "the user's readme");
    EXPECT_EQ(StatOf(linked).st_ino, linkedWas.st_ino);
    EXPECT_EQ(StatOf(linked).st_mode & 07777, 0640u);
}

// ---- pack entries --------------------------------------------------------

using Entries = std::multimap<std::string, std::string>;

// Every file entry of the pack at path: its key ("texs\rock.tex") -> its
// data, once per entry of that key.
Entries EntriesOf(const std::string& path) {
    Entries entries;
    CPacker packer;
    if (packer.Open(path.c_str(), CPacker::kReadOnly) != CPacker::kOpened) return entries;
    for (uint32_t slot = 0; slot < packer.EntryCapacity(); ++slot) {
        const CPackEntry* e = packer.Entry(static_cast<int32_t>(slot));
        if (e == nullptr || (e->m_flags & packtest::kFolderFlags) != 0) continue;
        std::string key = std::string(e->m_path != nullptr ? e->m_path : "") + e->m_name;
        int32_t open = packer.OpenEntry(key.c_str());
        std::string data(open < 0 ? 0 : static_cast<size_t>(packer.GetEntrySize(open)), '\0');
        if (!data.empty()) data.resize(packer.ReadEntry(open, &data[0], static_cast<uint32_t>(data.size())));
        packer.CloseEntry(open);
        entries.emplace(key, data);
    }
    return entries;
}

struct ReplaceCase {
    const char* what;
    const char* name;  // as a table gives it
    EntryInPlace order;
    bool addFails;
    bool replaced;  // the result
    Entries after;  // the pack's file entries afterwards
};

// The pack before: texs\rock.tex, texs\sand.tex, the folder texs\sub and
// readme at the root.
const ReplaceCase kReplaceCases[] = {
    {"under its folder, deleted first", "texs\\rock.tex", EntryInPlace::kDeletedFirst, false, true,
     {{"texs\\rock.tex", "new"}, {"texs\\sand.tex", "old sand"}, {"readme", "old readme"}}},
    {"under its folder, deleted after the add", "texs\\rock.tex", EntryInPlace::kDeletedAfterAdd, false, true,
     {{"texs\\rock.tex", "new"}, {"texs\\sand.tex", "old sand"}, {"readme", "old readme"}}},
    {"at the root", "readme", EntryInPlace::kDeletedAfterAdd, false, true,
     {{"texs\\rock.tex", "old rock"}, {"texs\\sand.tex", "old sand"}, {"readme", "new"}}},
    {"not in the pack yet", "lqwavs\\new.wav", EntryInPlace::kDeletedFirst, false, true,
     {{"texs\\rock.tex", "old rock"}, {"texs\\sand.tex", "old sand"}, {"readme", "old readme"},
      {"lqwavs\\new.wav", "new"}}},
    {"under a folder the pack lacks, at the root", "nofolder\\new.tex", EntryInPlace::kDeletedAfterAdd, false,
     true,
     {{"texs\\rock.tex", "old rock"}, {"texs\\sand.tex", "old sand"}, {"readme", "old readme"},
      {"new.tex", "new"}}},
    {"under a folder within a folder", "texs\\sub\\deep.tex", EntryInPlace::kDeletedFirst, false, true,
     {{"texs\\rock.tex", "old rock"}, {"texs\\sand.tex", "old sand"}, {"readme", "old readme"},
      {"texs\\sub\\deep.tex", "new"}}},
    // The rollback's order: a failed add leaves the old entry behind ...
    {"a failed add, deleted after it", "texs\\rock.tex", EntryInPlace::kDeletedAfterAdd, true, false,
     {{"texs\\rock.tex", "old rock"}, {"texs\\sand.tex", "old sand"}, {"readme", "old readme"}}},
    // ... the install's leaves none, for the rollback to put back.
    {"a failed add, deleted first", "texs\\rock.tex", EntryInPlace::kDeletedFirst, true, false,
     {{"texs\\sand.tex", "old sand"}, {"readme", "old readme"}}},
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.what; }

class ReplaceEntryTest : public BackupFilesTest, public ::testing::WithParamInterface<ReplaceCase> {
protected:
    void SetUp() override {
        BackupFilesTest::SetUp();
        packtest::PackBuilder pack = packtest::DemoPack();
        pack.AddFile("rock.tex", 0, "old rock");
        pack.AddFile("readme", -1, "old readme");
        pack.AddFile("sand.tex", 0, "old sand");
        pack.AddFolder("sub", 0);
        ASSERT_TRUE(pack.WriteTo(Pack()));
    }
    std::string Pack() const { return Path("demo.kxp"); }
    // The failable calls that deleting name alone makes, on a copy of the pack.
    unsigned long CallsOfDelete(const char* name) {
        std::string copy = Path("copy.kxp");
        EXPECT_EQ(std::system(("cp '" + Pack() + "' '" + copy + "'").c_str()), 0);
        CPacker packer;
        EXPECT_EQ(packer.Open(copy.c_str(), CPacker::kReadWrite), CPacker::kOpened);
        sys::fault::Reset();
        packer.DeleteEntryByName(name);
        unsigned long calls = sys::fault::Calls();
        sys::fault::Reset();
        return calls;
    }
};

TEST_P(ReplaceEntryTest, LeavesThePackAsTheOrderSays) {
    const ReplaceCase& c = GetParam();
    // The add fails from its first write on: after the delete when that comes first.
    unsigned long delay = c.addFails && c.order == EntryInPlace::kDeletedFirst ? CallsOfDelete(c.name) : 0;
    {
        CPacker packer;
        ASSERT_EQ(packer.Open(Pack().c_str(), CPacker::kReadWrite), CPacker::kOpened);
        sys::fault::Reset();  // the calls of the replace alone are counted
        if (c.addFails) sys::fault::FailFrom(delay + 1, ENOSPC);
        EXPECT_EQ(ReplacePackEntry(&packer, c.name, "new", 3, c.order), c.replaced);
        sys::fault::Reset();
    }
    EXPECT_EQ(EntriesOf(Pack()), c.after);
}

INSTANTIATE_TEST_SUITE_P(BackupFiles, ReplaceEntryTest, ::testing::ValuesIn(kReplaceCases),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A name that does not fit the entry-name buffer changes nothing: no entry
// deleted, none added under a cut name.
TEST_F(BackupFilesTest, RefusesAnEntryNameTooLongForItsBuffer) {
    packtest::PackBuilder pack = packtest::DemoPack();
    pack.AddFile("rock.tex", 0, "old rock");
    ASSERT_TRUE(pack.WriteTo(Path("demo.kxp")));
    const std::string before = ReadAll(Path("demo.kxp"));
    const std::string name = "texs\\rock.tex" + std::string(kPathBufferSize, '\\');
    for (EntryInPlace order : {EntryInPlace::kDeletedFirst, EntryInPlace::kDeletedAfterAdd}) {
        CPacker packer;
        ASSERT_EQ(packer.Open(Path("demo.kxp").c_str(), CPacker::kReadWrite), CPacker::kOpened);
        EXPECT_FALSE(ReplacePackEntry(&packer, name.c_str(), "new", 3, order));
    }
    EXPECT_EQ(ReadAll(Path("demo.kxp")), before);
}

// The backup of entries and their rollback on a real pack: the saved bytes
// come back under their folder, in place of what the update put there; an
// entry the update never changed is left as it is.
TEST_F(BackupFilesTest, SavesEntriesAndPutsBackTheChangedOnes) {
    packtest::PackBuilder pack = packtest::DemoPack();
    pack.AddFile("rock.tex", 0, "old rock");
    pack.AddFile("empty.wav", 1, "");
    pack.AddFile("readme", -1, "old readme");
    const std::string path = Path("demo.kxp");
    ASSERT_TRUE(pack.WriteTo(path));
    const auto before = EntriesOf(path);
    CPacker packer;
    ASSERT_EQ(packer.Open(path.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    for (const char* name : {"texs\\rock.tex", "hqwavs\\empty.wav", "readme", "lqwavs\\absent.wav"})
        ASSERT_TRUE(SaveEntry(&packer, name, &m_list)) << name;
    ASSERT_EQ(m_list.recordCount, 3u) << "an entry the pack does not hold is not saved";
    for (uint32_t i = 0; i < m_list.recordCount; ++i) {
        BackupRecord& record = m_list.records[i];
        if (std::string(record.target) == "readme") continue;  // the update never reached it
        record.changed = true;
        ASSERT_TRUE(ReplacePackEntry(&packer, record.target, "update", 6, EntryInPlace::kDeletedFirst));
    }
    EXPECT_TRUE(AnyChangedEntry(m_list));

    RestoreEntries(&packer, &m_list);

    for (uint32_t i = 0; i < m_list.recordCount; ++i) EXPECT_FALSE(m_list.records[i].restoreFailed);
    EXPECT_EQ(EntriesOf(path), before);
}

}  // namespace
