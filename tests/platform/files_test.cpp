// Folders, the read-only attribute and temporary files of platform/files.h.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysio_fault.h"
#include "tests/platform/scratch_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/unprivileged.h"

namespace {

std::set<std::string> List(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
}

class FilesTest : public ScratchTest {
protected:
    FilesTest() : ScratchTest("files_test") {}
    testenv::ScopedEnv m_tmp{"TMP"};  // put back as it was; a test may set it
};

TEST_F(FilesTest, MkdirCreatesOneLevelAndRefusesTheRest) {
    std::string a = m_dir + "/a";
    EXPECT_EQ(crt::_mkdir(a.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    errno = 0;
    EXPECT_EQ(crt::_mkdir(a.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(crt::_mkdir((m_dir + "/missing/b").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(crt::_mkdir(""), -1);
}

TEST_F(FilesTest, ChmodWriteAddsOwnerWriteAndKeepsTheOtherBits) {
    std::string f = m_dir + "/ro.txt";
    FILE* s = std::fopen(f.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    std::fclose(s);
    ASSERT_EQ(chmod(f.c_str(), 0444), 0);

    EXPECT_EQ(crt::_chmod(f.c_str(), crt::kWriteAttribute), 0);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    errno = 0;
    EXPECT_EQ(crt::_chmod((m_dir + "/nope").c_str(), crt::kWriteAttribute), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Both the look at the file's mode and the change of it may fail.
TEST_F(FilesTest, ChmodFailureFromTheSeamIsReported) {
    std::string f = m_dir + "/f";
    std::fclose(std::fopen(f.c_str(), "wb"));
    for (const char* call : {"stat", "chmod"}) {
        SCOPED_TRACE(call);
        sys::fault::Reset();
        sys::fault::FailOnlyAt(call, f.c_str(), 1, EACCES);
        errno = 0;
        EXPECT_EQ(crt::_chmod(f.c_str(), crt::kWriteAttribute), -1);
        EXPECT_EQ(errno, EACCES);
        EXPECT_STREQ(sys::fault::LastFailed(), call);
    }
}

// Makes a temporary file (CreateTempFile with TMP as set), checks its name
// and removes it; the folder it went to, empty when none was made.
std::string TempFileFolder() {
    char* path = nullptr;
    FILE* s = CreateTempFile("tu_", &path);
    EXPECT_NE(s, nullptr);
    EXPECT_NE(path, nullptr);
    if (s != nullptr) std::fclose(s);
    if (path == nullptr) return "";
    const std::string p = path;
    std::remove(path);
    std::free(path);
    const size_t slash = p.rfind('/');
    const std::string name = p.substr(slash + 1);
    EXPECT_EQ(name.substr(0, 3), "tu_") << p;
    EXPECT_EQ(name.size(), 9u) << p;
    EXPECT_EQ(p.find("//"), std::string::npos) << p;
    return p.substr(0, slash);
}

// Where the temporary file goes, by what TMP says.
TEST_F(FilesTest, TempFileFolderFollowsTmpWhenItExists) {
    struct Case {
        const char* what;
        bool set;
        std::string tmp;
        std::string expectedFolder;
    } cases[] = {
        {"existing folder", true, m_dir, m_dir},
        {"with a final slash", true, m_dir + "/", m_dir},
        {"missing folder", true, m_dir + "/missing", "/tmp"},
        {"a file, not a folder", true, "/etc/hostname", "/tmp"},
        {"empty", true, "", "/tmp"},
        {"unset", false, "", "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.set) setenv("TMP", c.tmp.c_str(), 1); else unsetenv("TMP");
        EXPECT_EQ(TempFileFolder(), c.expectedFolder);
    }
}

// A look at TMP's folder that fails cannot show the folder safe: the files
// go to /tmp, which is, and the failed look is no failure of CreateTempFile.
TEST_F(FilesTest, TempFolderIsTmpsOnlyWhenEveryLookAtItSucceeds) {
    const std::string inner = m_dir + "/inner";
    ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
    setenv("TMP", inner.c_str(), 1);
    struct Case {
        const char* what;
        const char* call;
        std::string path;
    } cases[] = {
        {"its links cannot be followed", "realpath", inner},
        {"the folder itself cannot be looked at", "stat", inner},
        {"a folder above it cannot be looked at", "stat", m_dir},
        {"the root cannot be looked at", "stat", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sys::fault::Reset();
        sys::fault::FailOnlyAt(c.call, c.path.c_str(), 1, EIO);
        EXPECT_EQ(TempFileFolder(), "/tmp");
        EXPECT_STREQ(sys::fault::LastFailed(), c.call);
    }
    sys::fault::Reset();
    EXPECT_EQ(TempFileFolder(), inner) << "with no failure, TMP's folder";
}

// The backups are opened again by name: TMP is used only where no other
// user may swap them, in the folder or by renaming a folder above it.
TEST_F(FilesTest, TempFolderThatAnotherUserMayChangeIsNotUsed) {
    struct Case {
        const char* what;
        std::string folder;  // made with mode under m_dir (0700, ours); TMP names it
        mode_t mode;
        std::string tmp;    // what TMP says, when not the folder itself
        bool used;          // else the files go to /tmp
    } cases[] = {
        {"ours, 0700", "own", 0700, "", true},
        {"ours, 0755", "readable", 0755, "", true},
        {"ours, sticky and writable by all", "sticky", 01777, "", true},
        {"ours, writable by all", "open", 0777, "", false},
        {"ours, writable by the group", "group", 0770, "", false},
        {"ours, below a folder writable by all", "open/inner", 0700, "", false},
        {"ours, below a sticky folder", "sticky/inner", 0700, "", true},
        {"a link to a folder of ours", "own", 0700, "link-own", true},
        {"a link to a folder writable by all", "open", 0777, "link-open", false},
    };
    ASSERT_EQ(symlink("own", (m_dir + "/link-own").c_str()), 0);
    ASSERT_EQ(symlink("open", (m_dir + "/link-open").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = m_dir + "/" + c.folder;
        mkdir(folder.c_str(), 0700);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);  // the umask narrows mkdir's mode
        setenv("TMP", (c.tmp.empty() ? folder : m_dir + "/" + c.tmp).c_str(), 1);
        EXPECT_EQ(TempFileFolder(), c.used ? folder : "/tmp");
    }
}

// A folder that a real second user made is theirs: that user may use it,
// root may not, whatever its mode.
TEST_F(FilesTest, TempFolderOfAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user";
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);  // nobody may pass
    const std::string shared = m_dir + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string theirs = shared + "/theirs";
    const std::string theirsSticky = shared + "/theirs-sticky";
    // As nobody: make both folders, and use the private one.
    int rc = testuser::AsUnprivileged([&] {
        if (mkdir(theirs.c_str(), 0700) != 0 || mkdir(theirsSticky.c_str(), 0700) != 0 ||
            chmod(theirsSticky.c_str(), 01777) != 0)
            return 1;
        setenv("TMP", theirs.c_str(), 1);
        return TempFileFolder() == theirs ? 0 : 2;
    });
    ASSERT_EQ(rc, 0);
    for (const std::string& folder : {theirs, theirsSticky}) {
        SCOPED_TRACE(folder);
        setenv("TMP", folder.c_str(), 1);
        EXPECT_EQ(TempFileFolder(), "/tmp");
    }
}

TEST_F(FilesTest, TempFileIsFreshPrivateAndOpenForWriting) {
    setenv("TMP", m_dir.c_str(), 1);
    char* first = nullptr;
    char* second = nullptr;
    FILE* a = CreateTempFile("tu_", &first);
    FILE* b = CreateTempFile("tu_", &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(first, second);

    struct stat st;
    ASSERT_EQ(stat(first, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    const char data[] = "abc\n\r\n";
    EXPECT_EQ(std::fwrite(data, 1, 6, a), 6u);
    EXPECT_EQ(std::fclose(a), 0);
    std::fclose(b);
    ASSERT_EQ(stat(first, &st), 0);
    EXPECT_EQ(st.st_size, 6);  // no newline translation
    EXPECT_EQ(List(m_dir).size(), 2u);
    std::free(first);
    std::free(second);
}

TEST_F(FilesTest, TempFileFailureCreatesNothing) {
    setenv("TMP", m_dir.c_str(), 1);
    for (int err : {ENOSPC, EIO, EACCES}) {
        sys::fault::Reset();
        sys::fault::FailOnlyAt("mkstemp", nullptr, 1, err);
        char* path = reinterpret_cast<char*>(1);
        errno = 0;
        EXPECT_EQ(CreateTempFile("tu_", &path), nullptr);
        EXPECT_EQ(path, nullptr);
        EXPECT_EQ(errno, err);
    }
    EXPECT_TRUE(List(m_dir).empty());

    // A folder where nobody may create anything (root ignores the mode).
    if (geteuid() != 0) {
        std::string locked = m_dir + "/locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
        setenv("TMP", locked.c_str(), 1);
        char* path = nullptr;
        EXPECT_EQ(CreateTempFile("tu_", &path), nullptr);
        EXPECT_EQ(path, nullptr);
    }
}

}  // namespace
