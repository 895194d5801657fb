// The rollback as a user's machine meets it: files of 2 GiB and more (sparse,
// so that they cost no disk), modes, owners and symbolic links, a folder the
// update cannot write, a pack too close to 4 GiB, a pack that does not open a
// second time, flushes that fail, and a kept-copies box with many lines.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/textctrl.h>

#include "payload/payload.h"
#include "tests/support/gui_test.h"
#include "tests/support/sparse_file.h"
#include "tests/support/unprivileged.h"
#include "tests/wizard/install_expectations.h"
#include "tests/wizard/install_sandbox.h"
#include "wizard/update_wizard.h"

using namespace installtest;
using namespace testfs;

namespace {

SparseImage ImageOf(int64_t length, unsigned seed) {
    // At the start, across the 2 GiB boundary when the file reaches it (and
    // across a chunk boundary), and in the last bytes.
    int64_t middle = length > 4 * kGiB ? 2 * kGiB - 30000 : length / 2 + 7;
    return {length, {{0, Pattern(100, seed)}, {middle, Pattern(70000, seed + 1)}, {length - 5, Pattern(5, seed + 2)}}};
}

// Makes the update end in a write failure at its last file (the on-line
// Bin/net.dll), after every full-edition file has been written.
void FailAtTheLastFile(const Sandbox& box) {
    mkdir((box.Online() + "/Bin").c_str(), 0755);
    mkdir((box.Online() + "/Bin/net.dll").c_str(), 0755);
}

TEST(InstallRollback, PutsBackFilesOf2And4GiBWholeAndSparse) {
    Sandbox box(TinyLayout());
    const std::pair<std::string, SparseImage> big[] = {
        {box.Full() + "/big.bin", ImageOf(4 * kGiB + 5, 10)},
        {box.Full() + "/Data/two.bin", ImageOf(2 * kGiB + 5, 20)},
        // Data at its start only: the backup and the restore both end in a
        // hole, which gets the file its length only when the copy sets it.
        {box.Full() + "/readme.txt", {2 * kGiB + 5, {{0, Pattern(100, 30)}}}},
    };
    struct stat tmp;
    ASSERT_EQ(stat(box.Tmp().c_str(), &tmp), 0);
    for (const auto& [path, image] : big) {
        ASSERT_TRUE(WriteSparse(path, image)) << path;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        if (BytesOnDisk(path) > kStillSparse) GTEST_SKIP() << "no sparse files on this file system";
        ASSERT_EQ(st.st_dev, tmp.st_dev) << "TMP is on another file system";
        ASSERT_EQ(Mismatch(path, image), "");
    }
    FailAtTheLastFile(box);

    Outcome run = RunUpdate(box, 1);

    ASSERT_EQ(run.messages.size(), 1u) << (run.messages.size() > 1 ? run.messages[1].message : "");
    EXPECT_EQ(run.messages[0].message, WriteFailureText(box.Online() + "/Bin/net.dll"));
    for (const auto& [path, image] : big) {
        EXPECT_EQ(Mismatch(path, image), "") << path;
        EXPECT_LT(BytesOnDisk(path), kStillSparse) << path << ": its holes were written out";
    }
    EXPECT_TRUE(box.TempFiles().empty());
}

// After a rollback each target is the file it was: the same inode with its
// mode, owner and group, and a symbolic link the same link, with the file it
// names restored (or, when it named none, removed again).
TEST(InstallRollback, KeepsModesOwnersAndLinks) {
    Sandbox box(TinyLayout());
    std::string executable = box.Full() + "/big.bin", readOnly = box.Full() + "/Data/two.bin";
    std::string link = box.Full() + "/readme.txt", linked = box.Root() + "/elsewhere/readme.txt";
    ASSERT_EQ(chmod(executable.c_str(), 0755), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(executable.c_str(), testuser::kNobody, testuser::kNoGroup), 0);
    }
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    mkdir((box.Root() + "/elsewhere").c_str(), 0755);
    ASSERT_TRUE(WriteAll(linked, "the user's own readme"));
    ASSERT_EQ(std::remove(link.c_str()), 0);
    ASSERT_EQ(symlink(linked.c_str(), link.c_str()), 0);
    std::string dangling = box.Online() + "/Bin/net.dll", named = box.Root() + "/elsewhere/net.dll";
    mkdir((box.Online() + "/Bin").c_str(), 0755);
    ASSERT_EQ(symlink(named.c_str(), dangling.c_str()), 0);
    struct Was {
        std::string path;
        struct stat st;
        Bytes bytes;
    };
    std::vector<Was> was;
    for (const std::string& path : {executable, readOnly, linked}) {
        was.push_back({path, {}, ReadAll(path)});
        ASSERT_EQ(stat(path.c_str(), &was.back().st), 0);
    }
    Outcome run = RunUpdate(box, 1, FailFlush(PackFlushCall()));  // a pack failure, once every file is written

    ASSERT_EQ(run.messages.size(), 1u) << (run.messages.size() > 1 ? run.messages[1].message : "");
    EXPECT_EQ(run.messages[0].message, PackFailureText());
    for (const Was& w : was) {
        SCOPED_TRACE(w.path);
        struct stat st;
        ASSERT_EQ(stat(w.path.c_str(), &st), 0);
        EXPECT_EQ(ReadAll(w.path), w.bytes);
        EXPECT_EQ(st.st_mode & 07777, w.st.st_mode & 07777);
        EXPECT_EQ(st.st_uid, w.st.st_uid);
        EXPECT_EQ(st.st_gid, w.st.st_gid);
        EXPECT_EQ(st.st_ino, w.st.st_ino);
    }
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    char target[4096] = {};
    EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), linked);
    ASSERT_EQ(lstat(dangling.c_str(), &st), 0) << "the link that named no file was removed";
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(Exists(named)) << "the file the update created through it stays";
    if (!root) std::printf("not root: the other owner was not tried\n");
    EXPECT_TRUE(box.TempFiles().empty());
}

// Moves the directory of the pack at path to just below 4 GiB, leaving a hole
// before it: entries keep their data, and an add of more than a few bytes no
// longer fits the 32-bit offsets.
bool MoveDirectoryNear4GiB(const std::string& path) {
    constexpr uint32_t kRoomLeft = 16;
    Bytes pack = ReadAll(path);
    if (pack.size() < 34) return false;
    uint32_t offset;
    std::memcpy(&offset, &pack[30], 4);
    Bytes directory = pack.substr(offset);
    uint32_t moved = 0xFFFFFFFFu - kRoomLeft;
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    bool ok = pwrite(fd, directory.data(), directory.size(), moved) == static_cast<ssize_t>(directory.size()) &&
              pwrite(fd, &moved, 4, 30) == 4;
    return close(fd) == 0 && ok;
}

// The first entry of the pack step does not fit: the rollback puts back
// that one and leaves the entries the step never reached as they are, and
// names none of them.
TEST(InstallRollback, LeavesTheEntriesThePackStepNeverReached) {
    Layout layout = TinyLayout();
    layout.entries.push_back({"lqwavs", "wind.ogg", Pattern(1000, 7)});
    layout.entries.push_back({"texs", "new.tex", Pattern(500, 8)});
    Sandbox box(layout);
    ASSERT_TRUE(MoveDirectoryNear4GiB(box.Pack()));
    if (BytesOnDisk(box.Pack()) > kStillSparse) GTEST_SKIP() << "no sparse files on this file system";
    Snapshot before = box.Take();
    ASSERT_TRUE(before.packOpens);
    ASSERT_EQ(before.entries.size(), 5u);

    Outcome run = RunUpdate(box, 1);

    ASSERT_GE(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].message, PackFailureText());
    EXPECT_EQ(run.messages.size(), 1u) << "kept copies: " << (run.messages.size() > 1 ? run.messages[1].message : "");
    EXPECT_EQ(Join(Losses(before, box.Take(), "", false)), "");
    EXPECT_TRUE(box.TempFiles().empty());
}

// A rollback whose flush of a restored file fails keeps that file's copy and
// names it: its bytes may not be on the disk.
TEST(InstallRollback, KeepsTheCopyOfAFileWhoseRestoreDoesNotReachTheDisk) {
    Sandbox box(TinyLayout());
    Snapshot before = box.Take();
    FailAtTheLastFile(box);
    // The written files are flushed only once all are written, so the first
    // flush is the rollback's own, of big.bin.
    Fault fault = FailFlush(1);

    Outcome run = RunUpdate(box, 2, fault);

    ASSERT_EQ(run.messages.size(), 2u);
    EXPECT_EQ(run.messages[0].message, WriteFailureText(box.Online() + "/Bin/net.dll"));
    const std::string& kept = run.messages[1].message;
    EXPECT_EQ(kept.rfind(kKeptHeading, 0), 0u) << kept;
    EXPECT_NE(kept.find("\"" + box.Full() + "/big.bin\" -> "), std::string::npos) << kept;
    EXPECT_EQ(Join(Losses(before, box.Take(), kept, false)), "");
    EXPECT_EQ(box.TempFiles().size(), 1u);
}

// With more unrestored files than it lists, the kept-copies box shows the
// first ones and how many more, holds the whole list in a scrolled field,
// and still fits a 1024 x 768 screen with its OK button on it. Names that are
// not UTF-8 are shown as the failure message shows them; a line too long for
// the box is cut in the middle in its text and kept whole in the field.
TEST(InstallRollback, KeptCopiesBoxFitsTheScreenWhateverTheNumber) {
    constexpr int kFiles = 120;
    constexpr int kListed = 10;
    // A line over 120 characters shows at most its first and last 60: fewer
    // when even that is wider than the box has room for.
    constexpr size_t kShownHalf = 60;
    Sandbox box(TinyLayout());
    CUpdateWizard* wizard = new CUpdateWizard;
    CUpdateWizardTestPeer::SetFolders(wizard, box.Full(), box.Online());
    std::string latin1 = std::string("caf") + '\xe9' + ".bin";  // "café.bin" in ISO 8859-1
    std::vector<std::string> names;
    std::string deep = "many/" + std::string(200, 'd') + "/file1.bin";  // a line of some 300 characters
    for (int i = 0; i < kFiles; ++i)
        names.push_back(i == 0 ? latin1 : i == 1 ? deep : "many/file" + std::to_string(i) + ".bin");
    mkdir((box.Full() + "/many").c_str(), 0755);
    mkdir((box.Full() + "/" + deep.substr(0, deep.rfind('/'))).c_str(), 0755);
    for (const std::string& name : names) {
        ASSERT_TRUE(WriteAll(box.Full() + "/" + name, "old " + name));
        ASSERT_TRUE(wizard->BackupFile(name.c_str(), box.Full().c_str()));
    }
    CUpdateWizardTestPeer::MarkAllChanged(wizard);
    ASSERT_EQ(wizard->Backups().records[1].target, box.Full() + "/" + deep);
    std::string deepLine = "\"" + box.Full() + "/" + deep + "\" -> " + wizard->Backups().records[1].tempCopy + "\n";
    for (const std::string& copy : box.TempFiles()) std::remove(copy.c_str());  // no restore can succeed

    wxRect screen = wxDisplay(0u).GetGeometry(), shown, ok;
    testgui::ShowNextForReal([&](wxDialog* dialog) {
        shown = dialog->GetScreenRect();
        if (wxWindow* button = dialog->FindWindow(wxID_OK)) ok = button->GetScreenRect();
    });
    EXPECT_FALSE(wizard->RestoreBackups());

    ASSERT_EQ(testgui::ShownMessages().size(), 1u);
    const testgui::ShownMessage& kept = testgui::ShownMessages()[0];
    EXPECT_EQ(screen.GetSize(), wxSize(1024, 768)) << "the tests run on a 1024 x 768 screen";
    EXPECT_TRUE(screen.Contains(shown)) << "box at " << shown.x << "," << shown.y << " " << shown.width << "x"
                                        << shown.height;
    EXPECT_FALSE(ok.IsEmpty()) << "no OK button";
    EXPECT_TRUE(screen.Contains(ok)) << "OK at " << ok.x << "," << ok.y;
    EXPECT_EQ(kept.caption, "ERROR");
    EXPECT_EQ(kept.message.rfind(kKeptHeading, 0), 0u) << kept.message;
    EXPECT_NE(kept.message.find("\"" + box.Full() + "/caf\u00e9.bin\" -> "), std::string::npos) << kept.message;
    EXPECT_NE(kept.message.find("... y " + std::to_string(kFiles - kListed) + " más"), std::string::npos)
        << kept.message;
    EXPECT_EQ(kept.message.find("file" + std::to_string(kListed) + ".bin"), std::string::npos) << "listed too many";
    // Cut by characters, not bytes: the sandbox's path holds a letter outside ASCII.
    wxString whole = wxString::FromUTF8(deepLine);
    ASSERT_GT(whole.length(), 2 * kShownHalf + 100);
    // The same number of characters from either end (the copy's folder and
    // name in view), as many as fit.
    wxString body = whole.Left(whole.length() - 1);  // without its line feed
    bool cutFound = false;
    for (size_t half = kShownHalf; half > 0 && !cutFound; --half) {
        std::string cut = body.Left(half).utf8_string() + "..." + body.Right(half).utf8_string() + "\n";
        cutFound = kept.message.find(cut) != std::string::npos;
    }
    EXPECT_TRUE(cutFound) << "expected the cut line of\n" << deepLine << "in\n" << kept.message;
    EXPECT_NE(kept.message.find("/tmp/tu_"), std::string::npos) << "the copies' folder is cut away";
    EXPECT_NE(kept.details.find(deepLine), std::string::npos) << "the field lacks the whole line\n" << deepLine;
    for (const std::string& name : names) {
        std::string shownName = name == latin1 ? "caf\u00e9.bin" : name;
        EXPECT_NE(kept.details.find("\"" + box.Full() + "/" + shownName + "\" -> "), std::string::npos) << name;
    }
    wizard->DeleteBackups();
    wizard->Destroy();
    testgui::ProcessIdle();
}

}  // namespace
