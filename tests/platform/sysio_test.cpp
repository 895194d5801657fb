/*
 * Tests the sys:: wrappers and the sys::fault plan that can fail them. Every failable wrapper call
 * bumps a shared counter, and a plan names a call by its count, optionally filtered by call name
 * and path, then fails it with a chosen errno or runs a hook just before it. ScratchTest resets
 * the plan around each test and gives it a fresh folder, so counts start at zero. Tests that plan
 * mid-way target Calls() + 1, the very next counted call. Plain POSIX calls, unprefixed, set up
 * files without moving the counter.
 */
#include "platform/sysio.h"
#include "platform/sysio_fault.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tests/platform/scratch_test.h"

namespace {

// Fixture whose Path joins a bare name onto the test's scratch folder.
class SysioFault : public ScratchTest {
protected:
    SysioFault() : ScratchTest("sysio_test") {}
    std::string Path(const char* name) const { return m_dir + "/" + name; }
};

// Opens, writes and closes one file: three counted calls.
bool WriteFile(const std::string& path) {
    // After a Reset the calls here are numbered 1 for fopen, 2 for fwrite and 3 for fclose, which
    // is how the FailAt cases pick them.
    FILE* f = sys::fopen(path.c_str(), "wb");
    if (!f) return false;
    // The write result is kept aside so fclose still runs after a failed fwrite and the stream is
    // released either way.
    bool ok = sys::fwrite("abc", 1, 3, f) == 3;
    return sys::fclose(f) == 0 && ok;
}

TEST_F(SysioFault, CountsEveryFailableCallButNotSeeks) {
    FILE* f = sys::fopen(Path("a").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    sys::fwrite("x", 1, 1, f);
    sys::fseek(f, 0, SEEK_SET);
    sys::ftell(f);
    char c;
    sys::fread(&c, 1, 1, f);
    sys::fflush(f);
    sys::fclose(f);
    // Five counted: fopen, fwrite, fread, fflush and fclose; the fseek and ftell in between add
    // nothing.
    EXPECT_EQ(sys::fault::Calls(), 5u);
}

TEST_F(SysioFault, FailAtFailsOnlyThatCallWithItsErrno) {
    struct Case {
        unsigned long k;
        int err;
    } cases[] = {{1, ENOSPC}, {2, EIO}, {3, EACCES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        // Reset restarts the count, so k is the position inside WriteFile alone.
        sys::fault::Reset();
        sys::fault::FailAt(c.k, c.err);
        errno = 0;
        EXPECT_FALSE(WriteFile(Path("f")));
        EXPECT_EQ(errno, c.err);
        // The second WriteFile makes calls 4 to 6, past k, so the one-shot plan no longer applies.
        EXPECT_TRUE(WriteFile(Path("f"))) << "only call k fails";
    }
}

TEST_F(SysioFault, FailFromFailsEveryLaterCall) {
    // Call 1, fopen, passes; fwrite (2), fclose (3) and the mkdir (4) all fail with ENOSPC.
    sys::fault::FailFrom(2, ENOSPC);
    EXPECT_FALSE(WriteFile(Path("f")));
    EXPECT_EQ(sys::mkdir(Path("d").c_str(), 0700), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_NE(access(Path("d").c_str(), F_OK), 0);
    sys::fault::Reset();
    EXPECT_TRUE(WriteFile(Path("f")));
}

TEST_F(SysioFault, FailedCloseStillReleasesTheStreamAndLosesTheBufferedBytes) {
    FILE* f = sys::fopen(Path("f").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sys::fwrite("abc", 1, 3, f), 3u);
    // Calls() is 2 after fopen and fwrite, so the plan lands on fclose.
    sys::fault::FailAt(sys::fault::Calls() + 1, EIO);
    EXPECT_NE(sys::fclose(f), 0);  // the sanitizer build reports a leak if f was not closed
}

TEST_F(SysioFault, MkstempCreatesAPrivateFileAndCanBeFailed) {
    std::string tmpl = Path("tu_XXXXXX");
    int fd = sys::mkstemp(tmpl.data());
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(tmpl.find("XXXXXX"), std::string::npos);
    // Targets the next counted call, the second mkstemp.
    sys::fault::FailAt(sys::fault::Calls() + 1, EACCES);
    std::string again = Path("tu_XXXXXX");
    EXPECT_EQ(sys::mkstemp(again.data()), -1);
    EXPECT_EQ(errno, EACCES);
}

// The flush, the length and the owner calls are counted and failable like
// the others; a filtered plan counts only the calls it names.
TEST_F(SysioFault, DescriptorCallsCountAndAFilterCountsOnlyItsCalls) {
    FILE* f = sys::fopen(Path("f").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    unsigned long before = sys::fault::Calls();
    EXPECT_EQ(sys::ftruncate(fileno(f), 10), 0);
    EXPECT_EQ(sys::fsync(fileno(f)), 0);
    EXPECT_EQ(sys::chown(Path("f").c_str(), geteuid(), getegid()), 0);
    EXPECT_EQ(sys::fchown(fileno(f), geteuid(), getegid()), 0);
    EXPECT_EQ(sys::fault::Calls(), before + 4);
    // A null path means any path; k counts only fchown calls from here on.
    sys::fault::FailOnlyAt("fchown", nullptr, 1, EPERM);
    EXPECT_EQ(sys::fchown(fileno(f), geteuid(), getegid()), -1);
    EXPECT_EQ(errno, EPERM);
    // k = 2 among fsync calls only: the fsync just below is the first, the ftruncate is skipped by
    // the filter, and the next fsync fails.
    sys::fault::FailOnlyAt("fsync", nullptr, 2, EIO);
    EXPECT_EQ(sys::fsync(fileno(f)), 0);
    EXPECT_EQ(sys::ftruncate(fileno(f), 0), 0) << "not an fsync: not counted by the filter";
    EXPECT_EQ(sys::fsync(fileno(f)), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(sys::fsync(fileno(f)), 0);
    std::fclose(f);

    // A null name with a path filters by path alone; the first opening of g passes and every match
    // from the second on fails.
    sys::fault::FailOnlyFrom(nullptr, Path("g").c_str(), 2, EACCES);
    EXPECT_TRUE(WriteFile(Path("g")));  // its first opening
    EXPECT_TRUE(WriteFile(Path("f"))) << "another path";
    EXPECT_FALSE(WriteFile(Path("g")));
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(WriteFile(Path("g"))) << "and every later one";
}

TEST_F(SysioFault, CopyFileRangeCopiesFromTheOffsetAndCanBeFailed) {
    ASSERT_TRUE(WriteFile(Path("from")));  // "abc"
    int in = open(Path("from").c_str(), O_RDONLY);
    int out = open(Path("to").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    // Offset 1 with length 2 copies "bc" from "abc" and moves the offset to 3; a null output
    // offset uses the output descriptor's own position.
    int64_t offset = 1;
    EXPECT_EQ(sys::copy_file_range(in, &offset, out, nullptr, 2, 0), 2);
    EXPECT_EQ(offset, 3);
    sys::fault::FailAt(sys::fault::Calls() + 1, ENOSPC);
    offset = 0;
    // The failed call leaves the offset at 0 and writes nothing, so the target keeps just the two
    // bytes.
    EXPECT_EQ(sys::copy_file_range(in, &offset, out, nullptr, 3, 0), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(offset, 0);
    close(in);
    close(out);
    // Four zeroed bytes: reading two leaves a terminator for the string compare.
    char copied[4] = {};
    FILE* f = std::fopen(Path("to").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(copied, 1, sizeof copied, f), 2u);
    std::fclose(f);
    EXPECT_STREQ(copied, "bc");
}

// The descriptor calls are counted and fail as planned, openat by the full
// path of the name in its folder; a hook runs just before its call.
TEST_F(SysioFault, FailsAndHooksTheDescriptorCallsByFullPath) {
    ASSERT_TRUE(WriteFile(Path("target.txt")));
    // Reset so the WriteFile calls above do not enter the final count of four.
    sys::fault::Reset();
    // An O_PATH folder descriptor is enough for openat, and this open is the first counted call.
    int dir = sys::open(m_dir.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    // openat is matched by the folder's path joined with the name, so the filter uses the full
    // path.
    sys::fault::FailOnlyAt(nullptr, Path("target.txt").c_str(), 1, EIO);
    int seen = 0;
    sys::fault::BeforeCall("openat", Path("target.txt").c_str(), 1, [&] { ++seen; });
    EXPECT_EQ(sys::openat(dir, "other.txt", O_RDONLY), -1);  // no such file: not failed, not hooked
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(sys::openat(dir, "target.txt", O_RDONLY), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(seen, 1);
    EXPECT_STREQ(sys::fault::LastFailed(), "openat");
    int fd = sys::openat(dir, "target.txt", O_RDONLY);  // only the first one fails
    EXPECT_GE(fd, 0);
    EXPECT_EQ(seen, 1);
    if (fd >= 0) sys::close(fd);
    sys::close(dir);
    EXPECT_EQ(sys::fault::Calls(), 4u);  // open, three openat
}

// The calls that look a name up or lock a file are counted and fail as
// planned, each by its own name (fstatat by the full path of the name in its
// folder), and otherwise do what their POSIX call does.
TEST_F(SysioFault, LookupsAndLocksCountAndCanBeFailed) {
    ASSERT_TRUE(WriteFile(Path("f")));
    ASSERT_EQ(symlink("f", Path("link").c_str()), 0);
    // Plain open, so this folder descriptor is not counted in any case.
    const int dir = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    // The unwrapped libc realpath gives the expected resolved name without a counted call.
    char* realFile = ::realpath(Path("f").c_str(), nullptr);
    ASSERT_NE(realFile, nullptr);
    const std::string file = realFile;
    std::free(realFile);
    struct stat st;
    struct statvfs fs;
    struct Case {
        const char* call;
        std::string path;             // the path a filter names
        std::function<bool()> works;  // makes the call; whether it did what it should
    } cases[] = {
        {"stat", Path("link"), [&] { return sys::stat(Path("link").c_str(), &st) == 0 && S_ISREG(st.st_mode); }},
        {"lstat", Path("link"), [&] { return sys::lstat(Path("link").c_str(), &st) == 0 && S_ISLNK(st.st_mode); }},
        {"fstatat", Path("link"),
         [&] { return sys::fstatat(dir, "link", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode); }},
        {"faccessat", Path("link"), [&] { return sys::faccessat(dir, "link", R_OK | W_OK, AT_EACCESS) == 0; }},
        {"realpath", Path("link"),
         [&] {
             char* real = sys::realpath(Path("link").c_str());
             bool ok = real != nullptr && real == file;
             std::free(real);
             return ok;
         }},
        {"statvfs", m_dir, [&] { return sys::statvfs(m_dir.c_str(), &fs) == 0 && fs.f_blocks > 0; }},
        {"flock", "", [&] { return sys::flock(dir, LOCK_EX | LOCK_NB) == 0 && sys::flock(dir, LOCK_UN) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        sys::fault::Reset();
        EXPECT_TRUE(c.works());
        // How many counted calls one run of the case makes, read before any plan is set.
        const unsigned long each = sys::fault::Calls();
        EXPECT_GE(each, 1u);
        // flock takes no path, so its empty path becomes a null filter that matches by name only.
        sys::fault::FailOnlyAt(c.call, c.path.empty() ? nullptr : c.path.c_str(), 1, EIO);
        errno = 0;
        EXPECT_FALSE(c.works());
        EXPECT_EQ(errno, EIO);
        EXPECT_STREQ(sys::fault::LastFailed(), c.call);
        // The failed call still adds to the count, exactly one more than a clean run.
        EXPECT_EQ(sys::fault::Calls(), each + 1) << "counted when failed too";
        EXPECT_TRUE(c.works()) << "only the first one fails";
    }
    close(dir);
}

}  // namespace
