// The folder lock: one holder at a time, whoever asks (another lock object,
// another process), and never left behind by a holder that was killed.
#include "platform/folder_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sysio_fault.h"
#include "tests/platform/scratch_test.h"
#include "tests/support/lock_holder.h"

namespace {

class FolderLockTest : public ScratchTest {
protected:
    FolderLockTest() : ScratchTest("folder_lock") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScratchTest::SetUp());
        for (const char* sub : {"a", "b", "c"}) ASSERT_TRUE(std::filesystem::create_directory(Dir(sub)));
    }
    std::string Dir(const char* sub) const { return m_dir + "/" + sub; }
    // Whether a fresh lock object gets both folders now (and lets them go).
    static bool Free(const std::string& first, const std::string& second) {
        CFolderLock probe;
        return probe.Acquire(first.c_str(), second.c_str());
    }
};

TEST_F(FolderLockTest, OneHolderAtATimeInWhateverOrderTheFoldersAreNamed) {
    CFolderLock lock;
    ASSERT_TRUE(lock.Acquire(Dir("a").c_str(), Dir("b").c_str()));
    EXPECT_TRUE(lock.Held());
    struct Case {
        const char* what;
        std::string first, second;
        bool free;
    } cases[] = {
        {"the same two", Dir("a"), Dir("b"), false},
        {"the same two, swapped", Dir("b"), Dir("a"), false},
        {"one of them and another folder", Dir("c"), Dir("b"), false},
        {"the same folder by another spelling", Dir("c"), m_dir + "/./a/", false},
        {"a missing folder below a held one", Dir("c"), Dir("a") + "/new/deeper", false},
        {"other folders only", Dir("c"), Dir("c"), true},
        {"a missing folder below a free one", Dir("c"), Dir("c") + "/new", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Free(c.first, c.second), c.free);
    }
    // A refused lock holds nothing: c stays free for the next one.
    EXPECT_TRUE(Free(Dir("c"), Dir("c")));

    // Closing other descriptors of the folders, as the pack archive does with
    // its file, leaves the lock in place (a POSIX record lock would go).
    for (int fd : {::open(Dir("a").c_str(), O_RDONLY), ::open((Dir("a") + "/demo.kxp").c_str(), O_RDWR | O_CREAT, 0600)}) {
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_FALSE(Free(Dir("a"), Dir("b")));

    lock.Release();
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(Free(Dir("b"), Dir("a")));
    EXPECT_FALSE(lock.Acquire(Dir("a").c_str(), (Dir("a") + "/demo.kxp").c_str())) << "a file is no folder";
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(lock.TakenByOther()) << "refused for the file, not for a holder";
}

// When the folder taken second is held, the one already taken must be let
// go again: the refused object holds nothing, while it lives on.
TEST_F(FolderLockTest, RefusedOnTheSecondFolderItLetsTheFirstOneGo) {
    struct stat a, b;
    ASSERT_EQ(::stat(Dir("a").c_str(), &a), 0);
    ASSERT_EQ(::stat(Dir("b").c_str(), &b), 0);
    const bool aFirst = a.st_dev != b.st_dev ? a.st_dev < b.st_dev : a.st_ino < b.st_ino;
    const std::string first = Dir(aFirst ? "a" : "b");
    const std::string second = Dir(aFirst ? "b" : "a");
    CFolderLock holder;
    ASSERT_TRUE(holder.Acquire(second.c_str(), second.c_str()));
    const std::string orders[][2] = {{first, second}, {second, first}};  // either way round
    for (const auto& named : orders) {
        SCOPED_TRACE(named[0] + ", " + named[1]);
        CFolderLock refused;
        EXPECT_FALSE(refused.Acquire(named[0].c_str(), named[1].c_str()));
        EXPECT_FALSE(refused.Held());
        EXPECT_TRUE(refused.TakenByOther());
        EXPECT_TRUE(Free(first, first)) << "the folder taken first is still held";
    }
}

// A lock call or an opening that fails leaves nothing held, and only a
// lock that another holder has counts as taken by another.
TEST_F(FolderLockTest, AFailedCallHoldsNothingAndTellsWhy) {
    struct Case {
        const char* what;
        const char* call;
        std::string path;  // empty: any
        unsigned long k;
        int err;
        bool takenByOther;
    } cases[] = {
        {"the first lock is held elsewhere", "flock", "", 1, EWOULDBLOCK, true},
        {"the second lock is held elsewhere", "flock", "", 2, EWOULDBLOCK, true},
        {"the first lock fails", "flock", "", 1, ENOLCK, false},
        {"the second lock fails", "flock", "", 2, EIO, false},
        {"a folder does not open", "open", Dir("b"), 1, EACCES, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sys::fault::Reset();
        sys::fault::FailOnlyAt(c.call, c.path.empty() ? nullptr : c.path.c_str(), c.k, c.err);
        CFolderLock lock;
        EXPECT_FALSE(lock.Acquire(Dir("a").c_str(), Dir("b").c_str()));
        EXPECT_STREQ(sys::fault::LastFailed(), c.call);
        EXPECT_FALSE(lock.Held());
        EXPECT_EQ(lock.TakenByOther(), c.takenByOther);
        sys::fault::Reset();
        EXPECT_TRUE(Free(Dir("a"), Dir("a")));
        EXPECT_TRUE(Free(Dir("b"), Dir("b")));
    }
}

// Another process's lock, taken and kept by util-linux flock(1).
TEST_F(FolderLockTest, AnotherProcessHoldsItUntilItIsKilled) {
    testlock::LockHolder holder;
    ASSERT_TRUE(holder.Start(Dir("b"))) << "flock(1) could not take the lock";
    EXPECT_FALSE(Free(Dir("a"), Dir("b")));
    EXPECT_TRUE(Free(Dir("a"), Dir("c")));
    holder.Kill();
    EXPECT_TRUE(Free(Dir("a"), Dir("b")));

    // And the other way round: our lock keeps flock(1) out.
    CFolderLock lock;
    ASSERT_TRUE(lock.Acquire(Dir("a").c_str(), Dir("b").c_str()));
    testlock::LockHolder refused;
    EXPECT_FALSE(refused.Start(Dir("a")));
}

// A process of ours that holds the lock and is killed leaves it free.
TEST_F(FolderLockTest, AKilledHolderLeavesNoLock) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        CFolderLock lock;
        char held = lock.Acquire(Dir("a").c_str(), Dir("b").c_str()) ? 'y' : 'n';
        if (::write(ready[1], &held, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 'y');
    EXPECT_FALSE(Free(Dir("b"), Dir("a")));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(Free(Dir("b"), Dir("a")));
}

}  // namespace
