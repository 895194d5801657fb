// The free-space query: which folders can be asked, and exact 64-bit answers.
#include "platform/diskspace.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include "platform/sysio_fault.h"
#include "tests/support/tmpfs.h"

namespace {

TEST(FreeSpace, AnswersForFoldersOnly) {
    const std::string dir = ::testing::TempDir() + "diskspace_folder";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/file") << "x";
    struct Case {
        std::string path;
        BOOL ok;
    };
    const Case cases[] = {
        {dir, 1}, {"/", 1}, {dir + "/missing", 0}, {dir + "/file", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ULARGE_INTEGER avail{7}, total{7}, free{7};
        ASSERT_EQ(GetDiskFreeSpaceExA(c.path.c_str(), &avail, &total, &free), c.ok);
        if (!c.ok) {
            EXPECT_EQ(avail.QuadPart, 7u);  // nothing written on failure
            continue;
        }
        struct statvfs fs;
        ASSERT_EQ(::statvfs(c.path.c_str(), &fs), 0);
        EXPECT_EQ(total.QuadPart, uint64_t(fs.f_blocks) * fs.f_frsize);
        EXPECT_LE(avail.QuadPart, free.QuadPart);
        EXPECT_LE(free.QuadPart, total.QuadPart);
        EXPECT_EQ(GetDiskFreeSpaceExA(c.path.c_str(), nullptr, nullptr, nullptr), 1);
    }
    std::filesystem::remove_all(dir);
}

// A folder that cannot be looked at, or whose file system cannot be asked,
// has no free space to report: FALSE, nothing written.
TEST(FreeSpace, AFailedLookAnswersNothing) {
    for (const char* call : {"stat", "statvfs"}) {
        SCOPED_TRACE(call);
        sys::fault::Reset();
        sys::fault::FailOnlyAt(call, "/", 1, EIO);
        ULARGE_INTEGER avail{7};
        EXPECT_EQ(GetDiskFreeSpaceExA("/", &avail, nullptr, nullptr), 0);
        EXPECT_EQ(avail.QuadPart, 7u);
        EXPECT_STREQ(sys::fault::LastFailed(), call);
    }
    sys::fault::Reset();
    EXPECT_EQ(GetDiskFreeSpaceExA("/", nullptr, nullptr, nullptr), 1);
}

// Run by run_in_tmpfs.sh on a private tmpfs; skipped elsewhere.
TEST(FreeSpaceBoundary, ReportsTheBytesLeftExactly) {
    const std::string dir = tmpfs::Dir();
    if (dir.empty()) GTEST_SKIP() << "needs QUORVANE_TMPFS_DIR (run_in_tmpfs.sh)";
    const uint64_t kMinimum = 31457280;
    for (uint64_t want : {kMinimum, kMinimum - 4096}) {
        ASSERT_TRUE(tmpfs::LeaveAvailable(dir, want)) << want;
        ULARGE_INTEGER avail{0};
        ASSERT_EQ(GetDiskFreeSpaceExA(dir.c_str(), &avail, nullptr, nullptr), 1);
        EXPECT_EQ(avail.QuadPart, want);
    }
    // Beyond 4 GiB nothing is cut off (tmpfs reserves no memory for its size).
    const std::string big = dir + "/big";
    std::filesystem::create_directory(big);
    ASSERT_EQ(::mount("quorvane-big", big.c_str(), "tmpfs", 0, "size=8g"), 0);
    ULARGE_INTEGER avail{0}, total{0};
    EXPECT_EQ(GetDiskFreeSpaceExA(big.c_str(), &avail, &total, nullptr), 1);
    EXPECT_EQ(total.QuadPart, 8ull << 30);
    EXPECT_EQ(avail.QuadPart, 8ull << 30);
    ::umount(big.c_str());
}

}  // namespace
