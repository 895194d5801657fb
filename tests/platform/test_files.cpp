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

namespace {

// Collects the entry names of dir without "." and "..". A folder that cannot be opened gives an
// empty set, the same as an empty folder, so a check for emptiness passes for both.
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

class FilesTest : public ::testing::Test {
protected:
    // Each test gets a fresh mkdtemp folder. TMP is saved because several tests change it. The
    // fault seam is reset so that a failure armed by an earlier test cannot fire here.
    void SetUp() override {
        char tmpl[] = "/tmp/files_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* tmp = std::getenv("TMP");
        hadTmp_ = tmp != nullptr;
        if (hadTmp_) oldTmp_ = tmp;
        sys::fault::Reset();
    }
    // The owner write bit is restored on everything before rm -rf, so entries a test left
    // read-only do not stop the removal. A non-zero exit from the command fails the test.
    void TearDown() override {
        sys::fault::Reset();
        if (hadTmp_) setenv("TMP", oldTmp_.c_str(), 1); else unsetenv("TMP");
        std::string cmd = "chmod -R u+w '" + dir_ + "' && rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string dir_;
    bool hadTmp_ = false;
    std::string oldTmp_;
};

TEST_F(FilesTest, MkdirCreatesOneLevelAndRefusesTheRest) {
    std::string a = dir_ + "/a";
    EXPECT_EQ(_mkdir(a.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // errno is cleared first, so the EEXIST checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(_mkdir(a.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    // A missing parent gives ENOENT. _mkdir makes one level only and does not create the parents.
    EXPECT_EQ(_mkdir((dir_ + "/missing/b").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_mkdir(""), -1);
}

// The file starts at 0444. Adding _S_IWRITE must give 0644: only the owner write bit is added, and
// the group and other read bits stay as they were.
TEST_F(FilesTest, ChmodWriteAddsOwnerWriteAndKeepsTheOtherBits) {
    std::string f = dir_ + "/ro.txt";
    FILE* s = std::fopen(f.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    std::fclose(s);
    ASSERT_EQ(chmod(f.c_str(), 0444), 0);

    EXPECT_EQ(_chmod(f.c_str(), _S_IWRITE), 0);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    errno = 0;
    EXPECT_EQ(_chmod((dir_ + "/nope").c_str(), _S_IWRITE), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The fault seam is armed with 1 and EACCES. _chmod must return -1 and leave exactly that code in
// errno.
TEST_F(FilesTest, ChmodFailureFromTheSeamIsReported) {
    std::string f = dir_ + "/f";
    std::fclose(std::fopen(f.c_str(), "wb"));
    sys::fault::FailAt(1, EACCES);
    EXPECT_EQ(_chmod(f.c_str(), _S_IWRITE), -1);
    EXPECT_EQ(errno, EACCES);
}

// Where the temporary file goes, by what TMP says.
TEST_F(FilesTest, TempFileFolderFollowsTmpWhenItExists) {
    struct Case {
        const char* what;
        bool set;
        std::string tmp;
        std::string expectedFolder;
    } cases[] = {
        {"existing folder", true, dir_, dir_},
        {"with a final slash", true, dir_ + "/", dir_},
        {"missing folder", true, dir_ + "/missing", "/tmp"},
        {"a file, not a folder", true, "/etc/hostname", "/tmp"},
        {"empty", true, "", "/tmp"},
        {"unset", false, "", "/tmp"},
    };
    // Each case sets or unsets TMP, creates one temporary file and checks the folder it landed in.
    // A TMP with a final slash maps to dir_ itself. A missing folder, a regular file, an empty
    // value and an unset TMP all fall back to /tmp.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.set) setenv("TMP", c.tmp.c_str(), 1); else unsetenv("TMP");
        char* path = nullptr;
        FILE* s = CreateTempFile("tu_", &path);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(path, nullptr);
        std::string p = path;
        size_t slash = p.rfind('/');
        EXPECT_EQ(p.substr(0, slash), c.expectedFolder);
        std::string name = p.substr(slash + 1);
        EXPECT_EQ(name.substr(0, 3), "tu_");
        // A name of 9 characters is the 3-character prefix "tu_" plus 6 more.
        EXPECT_EQ(name.size(), 9u);
        // A TMP with a final slash must not produce a doubled slash before the name.
        EXPECT_EQ(p.find("//"), std::string::npos);
        std::fclose(s);
        // Each file is removed every round, so the cases that fall back to /tmp leave nothing
        // there.
        std::remove(path);
        std::free(path);
    }
}

TEST_F(FilesTest, TempFileIsFreshPrivateAndOpenForWriting) {
    setenv("TMP", dir_.c_str(), 1);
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

    // The data holds both "\n" and "\r\n". A size of exactly 6 on disk shows the stream was opened
    // in binary mode.
    const char data[] = "abc\n\r\n";
    EXPECT_EQ(std::fwrite(data, 1, 6, a), 6u);
    EXPECT_EQ(std::fclose(a), 0);
    std::fclose(b);
    ASSERT_EQ(stat(first, &st), 0);
    EXPECT_EQ(st.st_size, 6);  // no newline translation
    // Exactly two entries means only the two temporary files exist and no other file was left
    // behind.
    EXPECT_EQ(List(dir_).size(), 2u);
    std::free(first);
    std::free(second);
}

TEST_F(FilesTest, TempFileFailureCreatesNothing) {
    setenv("TMP", dir_.c_str(), 1);
    for (int err : {ENOSPC, EIO, EACCES}) {
        // The seam is reset before each arming, so the plan from the previous error code does not
        // carry over.
        sys::fault::Reset();
        sys::fault::FailAt(1, err);
        // path starts as a non-null dummy, so the test can see that a failure sets it to nullptr.
        char* path = reinterpret_cast<char*>(1);
        errno = 0;
        EXPECT_EQ(CreateTempFile("tu_", &path), nullptr);
        EXPECT_EQ(path, nullptr);
        EXPECT_EQ(errno, err);
    }
    // None of the failed attempts may leave a file behind.
    EXPECT_TRUE(List(dir_).empty());

    // A folder where nobody may create anything (root ignores the mode).
    if (geteuid() != 0) {
        std::string locked = dir_ + "/locked";
        // Mode 0500 allows read and search but not write, so no file can be created inside it.
        ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
        setenv("TMP", locked.c_str(), 1);
        char* path = nullptr;
        EXPECT_EQ(CreateTempFile("tu_", &path), nullptr);
        EXPECT_EQ(path, nullptr);
    }
}

}  // namespace
