// The update run as root (as sudo runs it) on two folders that belong to an
// ordinary user, who plants links, swaps files and folders for links during
// the run, and puts FIFOs where files belong; and the rollback on a full
// disk. After each run nothing outside the folders has changed, the box says
// what happened, and nothing hangs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "payload/payload.h"
#include "tests/support/unprivileged.h"
#include "tests/wizard/install_expectations.h"
#include "tests/wizard/install_sandbox.h"

using namespace installtest;

namespace {

// A run that blocks in open() for good ends the test process here.
constexpr unsigned kHangSeconds = 60;
const char* const kRootBytes = "root's own, mode 0600";

// Runs fn as the user who owns the folders; true when it returned true.
bool AsUser(const std::function<bool()>& fn) {
    return testuser::AsUnprivileged([&] { return fn() ? 0 : 1; }) == 0;
}

// As the user: a symbolic link to target in place of whatever is at path.
bool PlantLink(const std::string& target, const std::string& path) {
    return AsUser([&] {
        ::unlink(path.c_str());
        return ::symlink(target.c_str(), path.c_str()) == 0;
    });
}

bool PlantFifo(const std::string& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0644) == 0;
}

bool IsFifo(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The tiny installation, its two folders and everything in them the user
// nobody's; beside them a file and a folder of root's that nobody may read.
class UserInstall {
public:
    explicit UserInstall(const Layout& layout = TinyLayout()) : box(layout) {
        ::chmod(box.Root().c_str(), 0755);
        const std::string chown = "chown -R nobody:nogroup '" + box.Full() + "' '" + box.Online() + "'";
        m_ready = std::system(chown.c_str()) == 0 && WriteAll(RootFile(), kRootBytes) &&
                 ::chmod(RootFile().c_str(), 0600) == 0 && ::mkdir(RootFolder().c_str(), 0700) == 0;
    }
    bool Ready() const { return m_ready; }
    std::string RootFile() const { return box.Root() + "/root.conf"; }
    std::string RootFolder() const { return box.Root() + "/rootonly"; }

    // "" when root's file and folder are as they were made.
    std::string RootChanges() const {
        std::string out;
        struct stat st;
        if (::lstat(RootFile().c_str(), &st) != 0) return "root's file is gone";
        if (ReadAll(RootFile()) != kRootBytes) out += "root's file has other bytes; ";
        if (st.st_uid != 0 || st.st_gid != 0) out += "root's file has another owner; ";
        if ((st.st_mode & 07777) != 0600) out += "root's file has another mode; ";
        if (::rmdir(RootFolder().c_str()) != 0) out += "root's folder is not empty; ";
        else ::mkdir(RootFolder().c_str(), 0700);
        return out;
    }

    Sandbox box;

private:
    bool m_ready = false;
};

class InstallAsRoot : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
        ::alarm(kHangSeconds);
    }
    void TearDown() override { ::alarm(0); }
};

std::string Messages(const Outcome& run) {
    std::string out;
    for (const testgui::ShownMessage& m : run.messages) out += "[" + m.message + "]\n";
    return out;
}

// ---- before the start ------------------------------------------------------

struct PlantedCase {
    const char* what;
    std::function<bool(UserInstall&)> plant;
    // The one box's text.
    std::function<std::string(const UserInstall&)> message;
    // What the planted thing must be afterwards; "" when it is as planted.
    std::function<std::string(const UserInstall&)> left;
    // Puts back what the plant moved away, for the snapshot after the run;
    // the snapshot before is then taken before the plant (it would read the
    // FIFO), else after it.
    std::function<void(UserInstall&)> restore = nullptr;
};

std::string Readme(const UserInstall& u) { return u.box.Full() + "/readme.txt"; }

const PlantedCase kPlanted[] = {
    {"a link to root's file",
     [](UserInstall& u) { return PlantLink(u.RootFile(), Readme(u)); },
     [](const UserInstall& u) { return WriteFailureText(Readme(u)); },
     [](const UserInstall&) { return std::string(); }},
    {"a link to a device",
     [](UserInstall& u) { return PlantLink("/dev/null", Readme(u)); },
     [](const UserInstall& u) { return WriteFailureText(Readme(u)); },
     [](const UserInstall&) { return std::string(); }},
    // A link is followed where its owner owns what it leads to: the user's
    // own file outside the folders is written through it, and put back.
    {"a link of the user's own to their file, and one to root's file",
     [](UserInstall& u) {
         const std::string mine = u.box.Root() + "/users_big.bin";
         return WriteAll(mine, "mine") && ::chown(mine.c_str(), testuser::kNobody, testuser::kNoGroup) == 0 &&
                PlantLink(mine, u.box.Full() + "/big.bin") && PlantLink(u.RootFile(), u.box.Full() + "/Data/two.bin");
     },
     [](const UserInstall& u) { return WriteFailureText(u.box.Full() + "/Data/two.bin"); },
     [](const UserInstall& u) {
         char target[4096] = {};
         ssize_t n = ::readlink((u.box.Full() + "/big.bin").c_str(), target, sizeof target - 1);
         return n > 0 && std::string(target) == u.box.Root() + "/users_big.bin" ? "" : "big.bin is no longer the link";
     }},
    {"a FIFO at a target",
     [](UserInstall& u) { return PlantFifo(Readme(u)); },
     [](const UserInstall& u) { return WriteFailureText(Readme(u)); },
     [](const UserInstall& u) { return IsFifo(Readme(u)) ? "" : "the FIFO is gone"; }},
    {"a FIFO at demo.kxp",
     [](UserInstall& u) { return ::rename(u.box.Pack().c_str(), (u.box.Root() + "/saved.kxp").c_str()) == 0 &&
                                 PlantFifo(u.box.Pack()); },
     [](const UserInstall&) { return BackupFailureText(); },
     [](const UserInstall& u) { return IsFifo(u.box.Pack()) ? "" : "the FIFO is gone"; },
     [](UserInstall& u) { ::rename((u.box.Root() + "/saved.kxp").c_str(), u.box.Pack().c_str()); }},
    {"a FIFO at the store",
     [](UserInstall& u) { return ::rename(u.box.Store().c_str(), (u.box.Root() + "/saved.reg").c_str()) == 0 &&
                                 PlantFifo(u.box.Store()); },
     [](const UserInstall&) { return RegistryFailureText(); },
     [](const UserInstall& u) { return IsFifo(u.box.Store()) ? "" : "the FIFO is gone"; },
     [](UserInstall& u) { ::rename((u.box.Root() + "/saved.reg").c_str(), u.box.Store().c_str()); }},
};

class PlantedTest : public InstallAsRoot, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedTest, TouchesNothingOutsideTheFoldersAndSaysSo) {
    const PlantedCase& c = GetParam();
    UserInstall u;
    ASSERT_TRUE(u.Ready());
    Snapshot before;
    if (c.restore) before = u.box.Take();
    ASSERT_TRUE(c.plant(u));
    if (!c.restore) before = u.box.Take();

    Outcome run = RunUpdate(u.box, kAnyBoxes);

    ASSERT_EQ(run.messages.size(), 1u) << Messages(run);
    EXPECT_EQ(run.messages[0].message, c.message(u));
    EXPECT_TRUE(run.destroyed);
    EXPECT_EQ(u.RootChanges(), "");
    EXPECT_EQ(c.left(u), "");
    if (c.restore) c.restore(u);
    EXPECT_EQ(Join(Losses(before, u.box.Take(), "", false)), "");
    EXPECT_TRUE(u.box.TempFiles().empty());
}

// ---- swaps during the run --------------------------------------------------

struct SwapCase {
    const char* what;
    // The swap, as the user does it, and when: before the k-th call on the
    // path (empty: on any), of the call (null: any).
    std::function<bool(UserInstall&)> swap;
    std::function<std::string(const UserInstall&)> path;
    const char* call;
    unsigned long k;
    // The failure of a later step that makes the rollback run; none: the
    // swapped target's own write fails.
    bool failPack;
    std::function<std::string(const UserInstall&)> message;
    // The lines the kept-copies box must hold; none: no such box.
    std::function<std::vector<std::string>(const UserInstall&)> kept;
    // A file in the folders (relative to the sandbox) that the swap leads
    // to, which must hold its old bytes after the rollback.
    const char* untouched = nullptr;
};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }
std::string NoPath(const UserInstall&) { return ""; }

const SwapCase kSwaps[] = {
    // Its second call is the first of its write: the backup has saved it.
    // The write is refused before it changes anything, so the rollback
    // leaves the link as the user made it.
    {"a target for a link to root's file, between its backup and its write",
     [](UserInstall& u) { return PlantLink(u.RootFile(), Readme(u)); }, Readme, nullptr, 2, false,
     [](const UserInstall& u) { return WriteFailureText(Readme(u)); },
     [](const UserInstall&) { return std::vector<std::string>{}; }},
    // The pack's flush comes once every file is written; it fails.
    {"a written target for a link to root's file, before the rollback",
     [](UserInstall& u) { return PlantLink(u.RootFile(), Readme(u)); }, NoPath, "fsync", 0, true,
     [](const UserInstall&) { return PackFailureText(); },
     [](const UserInstall& u) { return std::vector<std::string>{Quoted(Readme(u)) + " -> "}; }},
    {"a created target for a link to root's file, before the rollback",
     [](UserInstall& u) { return PlantLink(u.RootFile(), u.box.Online() + "/Bin/net.dll"); }, NoPath, "fsync", 0,
     true, [](const UserInstall&) { return PackFailureText(); },
     [](const UserInstall& u) {
         return std::vector<std::string>{Quoted(u.box.Online() + "/Bin/net.dll") + " (no se ha podido eliminar)"};
     }},
    // A link that the rule lets be followed, to another file of the user's:
    // not the file that was saved, so the rollback leaves it as it is.
    {"a written target for a link to another file of the user's, before the rollback",
     [](UserInstall& u) { return PlantLink(u.box.Full() + "/Data/Sub/one.bin", Readme(u)); }, NoPath, "fsync", 0,
     true, [](const UserInstall&) { return PackFailureText(); },
     [](const UserInstall& u) { return std::vector<std::string>{Quoted(Readme(u)) + " -> "}; },
     "full/Data/Sub/one.bin"},
    // The same between its backup and its write: the payload is not written
    // into the other file.
    {"a target for a link to another file of the user's, between its backup and its write",
     [](UserInstall& u) { return PlantLink(u.box.Full() + "/big.bin", Readme(u)); }, Readme, nullptr, 2, false,
     [](const UserInstall& u) { return WriteFailureText(Readme(u)); },
     [](const UserInstall&) { return std::vector<std::string>{}; }, "full/big.bin"},
    {"a sub-folder for a link to root's folder, before the rollback",
     [](UserInstall& u) {
         return AsUser([&] {
             return ::rename((u.box.Full() + "/Data").c_str(), (u.box.Full() + "/Data.moved").c_str()) == 0 &&
                    ::symlink(u.RootFolder().c_str(), (u.box.Full() + "/Data").c_str()) == 0;
         });
     },
     NoPath, "fsync", 0, true, [](const UserInstall&) { return PackFailureText(); },
     [](const UserInstall& u) {
         return std::vector<std::string>{Quoted(u.box.Full() + "/Data/two.bin") + " -> ",
                                         Quoted(u.box.Full() + "/Data/Sub/one.bin") + " -> "};
     }},
};

class SwapTest : public InstallAsRoot, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapTest, TouchesNothingOutsideTheFoldersAndSaysSo) {
    const SwapCase& c = GetParam();
    Layout layout = TinyLayout();
    UserInstall u(layout);
    ASSERT_TRUE(u.Ready());
    // The user's own folder for the created target, so that they may swap it.
    ASSERT_TRUE(AsUser([&] { return ::mkdir((u.box.Online() + "/Bin").c_str(), 0755) == 0; }));
    Snapshot before = u.box.Take();
    bool swapped = false;
    Fault fault = c.failPack ? FailFlush(PackFlushCall()) : Fault{};
    fault.meanwhile = {c.call, c.path(u), c.failPack ? fault.k : c.k, [&] { swapped = c.swap(u); }};

    Outcome run = RunUpdate(u.box, kAnyBoxes, fault);

    EXPECT_TRUE(swapped);
    const std::vector<std::string> kept = c.kept(u);
    ASSERT_EQ(run.messages.size(), kept.empty() ? 1u : 2u) << Messages(run);
    EXPECT_EQ(run.messages[0].message, c.message(u));
    if (!kept.empty()) {
        const std::string& box = run.messages[1].message;
        EXPECT_EQ(box.rfind(kKeptHeading, 0), 0u) << box;
        for (const std::string& line : kept) EXPECT_NE(box.find(line), std::string::npos) << line << " not in\n" << box;
    }
    EXPECT_TRUE(run.destroyed);
    EXPECT_EQ(u.RootChanges(), "");
    if (c.untouched != nullptr) {
        EXPECT_EQ(ReadAll(u.box.Root() + "/" + c.untouched), before.files[c.untouched]) << c.untouched;
    }
}

// ---- a full disk -------------------------------------------------------------

// The saved online.dll is larger than its new form; the file that the update
// created beside it holds the room it needs, and the pack step fails. The
// rollback removes the created file first, and then online.dll fits whole.
TEST(InstallFullDisk, RollbackRemovesWhatItCreatedBeforeItPutsBackTheRest) {
    constexpr uint64_t kKiB = 1024;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private tmpfs";
    ::alarm(kHangSeconds);
    Layout layout = TinyLayout();
    layout.onlineFiles["online.dll"] = Pattern(48 * kKiB, 9);  // its new form: 5,000 bytes
    layout.onlineTmpfsKiB = 512;
    // Enough for the update (online.dll frees what Bin/net.dll's 40,000 bytes
    // take), not for online.dll's 48 KiB back while Bin/net.dll stays.
    layout.onlineFree = 16 * kKiB;
    Sandbox box(layout);
    if (!box.Ready()) GTEST_SKIP() << "no tmpfs here";
    Snapshot before = box.Take();
    Fault fault;  // demo.kxp opens for the backups only: the pack step fails
    fault.path = box.Pack();
    fault.k = kPackOpensBeforeItsStep + 1;
    fault.err = EACCES;
    fault.from = true;

    Outcome run = RunUpdate(box, kAnyBoxes, fault);

    ASSERT_GE(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].message, PackFailureText());
    EXPECT_EQ(run.messages.size(), 1u) << Messages(run);
    EXPECT_EQ(Join(Losses(before, box.Take(), "", false)), "");
    EXPECT_TRUE(box.TempFiles().empty());
    ::alarm(0);
}

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.what; }
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.what; }

INSTANTIATE_TEST_SUITE_P(Planted, PlantedTest, ::testing::ValuesIn(kPlanted), CaseName<PlantedCase>);
INSTANTIATE_TEST_SUITE_P(Swapped, SwapTest, ::testing::ValuesIn(kSwaps), CaseName<SwapCase>);

}  // namespace
