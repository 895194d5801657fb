// The path rule: joining, the separator, and the 8,192-byte bound.
#include "wizard/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One row of the join table: a folder and a name, whether JoinPath must accept them, and the text
// it must produce; `expected` is compared only when `fits` is true.
struct JoinCase {
    const char* what;
    std::string folder;
    std::string name;
    bool fits;
    std::string expected;  // when it fits
};

// A folder of `length` characters ending in `last`.
std::string FolderOf(size_t length, char last = 'f') {
    // `length` counts the leading slash and `last`, so FolderOf(4) is "/ddf".
    std::string folder = "/";
    folder.resize(length - 1, 'd');
    return folder + last;
}

// The bound cases count folder, added separator, name and NUL. For example, 8185 folder characters
// + "/" + 5 for "a.txt" + 1 NUL gives 8192. A folder that already ends in '/' gets no second
// separator, so 8186 + 5 + 1 also gives 8192.
const JoinCase kCases[] = {
    {"folder without a final separator", "/games/quorvane", "Velmora.exe", true, "/games/quorvane/Velmora.exe"},
    {"folder with a final separator", "/games/quorvane/", "Velmora.exe", true, "/games/quorvane/Velmora.exe"},
    {"backslashes of the name become separators", "/g", "Data\\Textures\\Sky\\dawn.tex", true,
     "/g/Data/Textures/Sky/dawn.tex"},
    {"backslashes of the folder stay as they are", "/g\\h", "a\\b", true, "/g\\h/a/b"},
    {"the pack path", "/games/online/", kPackFileName, true, "/games/online/demo.kxp"},
    {"the root folder", "/", "a.txt", true, "/a.txt"},
    {"an empty folder is refused", "", "a.txt", false, ""},
    // Lengths: folder + separator + name + NUL.
    {"exactly 8,192 bytes fit", FolderOf(8192 - 1 - 5 - 1), "a.txt", true, FolderOf(8192 - 1 - 5 - 1) + "/a.txt"},
    {"8,193 bytes do not", FolderOf(8192 - 5 - 1), "a.txt", false, ""},
    {"exactly 8,192 with the folder's own separator", FolderOf(8192 - 5 - 1, '/'), "a.txt", true,
     FolderOf(8192 - 5 - 1, '/') + "a.txt"},
    {"8,193 with the folder's own separator", FolderOf(8192 - 5, '/'), "a.txt", false, ""},
    {"a folder of 8,191 characters leaves no room", FolderOf(8191), "a", false, ""},
    {"a folder longer than the buffer", FolderOf(20000), "a", false, ""},
    {"a name longer than the buffer", "/g", std::string(9000, 'n'), false, ""},
};

TEST(JoinPath, FollowsThePathRuleWithinTheBound) {
    for (const JoinCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // Stale content must not survive either outcome.
        std::memset(g_targetPath, 'x', kPathBufferSize);
        const bool fits = JoinPath(g_targetPath, c.folder.c_str(), c.name.c_str());
        EXPECT_EQ(fits, c.fits);
        if (c.fits) {
            EXPECT_EQ(std::string(g_targetPath), c.expected);
        } else {
            EXPECT_STREQ(g_targetPath, "") << "a refused path leaves no truncated text";
        }
        // This holds in every row, even when the folder or the name alone is longer than the
        // buffer.
        EXPECT_LT(std::strlen(g_targetPath), kPathBufferSize);
    }
}

TEST(JoinPath, AppendsToTheBufferItself) {
    std::strcpy(g_targetFolder, "/games/quorvane");
    // The destination is also the folder argument, so the expected result keeps the old text as
    // its prefix.
    ASSERT_TRUE(JoinPath(g_targetFolder, g_targetFolder, "Docs\\LEEME.txt"));
    EXPECT_STREQ(g_targetFolder, "/games/quorvane/Docs/LEEME.txt");
}

}  // namespace
