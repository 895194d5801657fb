// Opening by paths that another user may change (platform/safe_open.h): the
// link rule at the file and at the folders on the way, files that are not
// regular refused without blocking, new files through links, and removal of
// one known file only.
#include "platform/safe_open.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysio.h"
#include "platform/sysio_fault.h"
#include "tests/platform/scratch_test.h"
#include "tests/support/unprivileged.h"

namespace {

constexpr uid_t kRoot = 0;

class SafeOpenTest : public ScratchTest {
protected:
    SafeOpenTest() : ScratchTest("safe_open_test") {}
    void SetUp() override {
        ScratchTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files and links to another user";
        ::umask(022);
    }

    std::string Path(const std::string& rel) const { return m_dir + "/" + rel; }
    void File(const std::string& rel, uid_t owner, const char* bytes = "x") {
        FILE* f = std::fopen(Path(rel).c_str(), "wb");
        ASSERT_NE(f, nullptr) << rel;
        std::fputs(bytes, f);
        std::fclose(f);
        ASSERT_EQ(::chown(Path(rel).c_str(), owner, owner == kRoot ? 0 : testuser::kNoGroup), 0);
    }
    void Folder(const std::string& rel, uid_t owner) {
        ASSERT_EQ(::mkdir(Path(rel).c_str(), 0755), 0) << rel;
        ASSERT_EQ(::chown(Path(rel).c_str(), owner, owner == kRoot ? 0 : testuser::kNoGroup), 0);
    }
    void Link(const std::string& to, const std::string& rel, uid_t owner) {
        ASSERT_EQ(::symlink(Path(to).c_str(), Path(rel).c_str()), 0) << rel;
        ASSERT_EQ(::lchown(Path(rel).c_str(), owner, owner == kRoot ? 0 : testuser::kNoGroup), 0);
    }
    // OpenRegular's descriptor closed again; its errno, 0 when it opened.
    int OpenError(const std::string& rel, int access) {
        struct stat st;
        int fd = OpenRegular(Path(rel).c_str(), access, &st);
        if (fd < 0) return errno;
        sys::close(fd);
        return 0;
    }
};

TEST_F(SafeOpenTest, FollowsALinkOnlyForTheCallerOrTheOwnerOfWhatItLeadsTo) {
    constexpr uid_t kUser = testuser::kNobody;
    File("roots.conf", kRoot);
    File("users.txt", kUser);
    Folder("rootonly", kRoot);
    File("rootonly/inside.txt", kRoot);
    Folder("users", kUser);
    File("users/inside.txt", kUser);
    struct Case {
        const char* link;
        const char* to;
        uid_t owner;
        const char* opened;  // what is opened through the link
        int err;             // 0: followed
    } cases[] = {
        {"root_to_users", "users.txt", kRoot, "root_to_users", 0},
        {"user_to_users", "users.txt", kUser, "user_to_users", 0},
        {"user_to_roots", "roots.conf", kUser, "user_to_roots", ELOOP},
        // The same rule for a folder on the way.
        {"user_to_users_folder", "users", kUser, "user_to_users_folder/inside.txt", 0},
        {"user_to_root_folder", "rootonly", kUser, "user_to_root_folder/inside.txt", ELOOP},
        {"root_to_root_folder", "rootonly", kRoot, "root_to_root_folder/inside.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Link(c.to, c.link, c.owner);
        for (int access : {O_RDONLY, O_WRONLY, O_RDWR}) EXPECT_EQ(OpenError(c.opened, access), c.err);
    }
    EXPECT_TRUE(IsRefusal(ELOOP));
}

// A FIFO with no writer, a device, a folder: refused at once, whatever the
// access; none of them is waited on.
TEST_F(SafeOpenTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
    Link("fifo", "link_to_fifo", kRoot);
    ASSERT_EQ(::symlink("/dev/null", Path("device").c_str()), 0);
    Folder("folder", kRoot);
    ::alarm(20);  // a blocking open ends the test here
    for (const char* rel : {"fifo", "link_to_fifo", "device", "folder"})
        for (int access : {O_RDONLY, O_WRONLY, O_RDWR}) {
            SCOPED_TRACE(std::string(rel) + " access " + std::to_string(access));
            int err = OpenError(rel, access);
            // A folder does not even open for writing.
            EXPECT_TRUE(err == kNotRegular || (err == EISDIR && access != O_RDONLY)) << err;
            EXPECT_TRUE(IsRefusal(err) || err == EISDIR);
        }
    ::alarm(0);
}

// O_CREAT | O_EXCL makes a new file only: through a link of the caller's own
// that leads to none yet, not through another user's, and never over one.
TEST_F(SafeOpenTest, MakesANewFileOnlyWhereNoneIsAndThroughOwnLinks) {
    Folder("elsewhere", kRoot);
    Link("elsewhere/own.txt", "own_dangling", kRoot);
    Link("elsewhere/users.txt", "users_dangling", testuser::kNobody);
    File("there.txt", kRoot);
    const int create = O_WRONLY | O_CREAT | O_EXCL;
    EXPECT_EQ(OpenError("new.txt", create), 0);
    EXPECT_EQ(OpenError("new.txt", create), EEXIST);
    EXPECT_EQ(OpenError("own_dangling", create), 0);
    EXPECT_EQ(::access(Path("elsewhere/own.txt").c_str(), F_OK), 0);
    EXPECT_EQ(OpenError("users_dangling", create), ELOOP);
    EXPECT_NE(::access(Path("elsewhere/users.txt").c_str(), F_OK), 0) << "made through another user's link";
    Link("there.txt", "own_to_existing", kRoot);
    EXPECT_EQ(OpenError("own_to_existing", create), EEXIST);
    // With folders made on the way.
    struct stat st;
    int fd = OpenRegular(Path("a/b/c.txt").c_str(), create, &st, true);
    EXPECT_GE(fd, 0);
    if (fd >= 0) sys::close(fd);
}

TEST_F(SafeOpenTest, RemovesOnlyTheFileItWasToldOf) {
    File("made.txt", kRoot);
    File("other.txt", kRoot);
    Folder("elsewhere", kRoot);
    File("elsewhere/through.txt", kRoot);
    Link("elsewhere/through.txt", "link", kRoot);
    auto id = [&](const std::string& rel) {
        struct stat st;
        EXPECT_EQ(::stat(Path(rel).c_str(), &st), 0) << rel;
        return IdOf(st);
    };
    FileId made = id("made.txt"), through = id("elsewhere/through.txt");

    EXPECT_FALSE(RemoveFileAt(Path("other.txt").c_str(), made)) << "another file";
    EXPECT_EQ(::access(Path("other.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(RemoveFileAt(Path("made.txt").c_str(), made));
    EXPECT_NE(::access(Path("made.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(RemoveFileAt(Path("made.txt").c_str(), made)) << "gone already";
    // Through a link: the file it leads to goes, the link stays.
    EXPECT_TRUE(RemoveFileAt(Path("link").c_str(), through));
    EXPECT_NE(::access(Path("elsewhere/through.txt").c_str(), F_OK), 0);
    struct stat st;
    EXPECT_EQ(::lstat(Path("link").c_str(), &st), 0);
}

}  // namespace
