// WildcardMatch and the enumeration of a folder's children.
#include "pack/packer.h"
#include "pack/wildcard.h"
#include "tests/pack/pack_test_util.h"

#include <string>
#include <vector>

namespace {

using namespace packtest;

TEST(WildcardMatch, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*", "", true},
        {"*", "J", true},
        {"*", "Jabc", true},  // no byte is special to "*"
        {"*", "*x", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"ABC", "abc", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"?", "", false},
        {".", "N", false},  // case pairs are letters only
        {"0", "P", false},
        {"`", "@", false},
        {"[", "{", false},
        {"*.TEX", "botones.tex", true},
        {"*.TEX", "botones.texx", false},
        {"*A", "bbb", false},
        {"B*S", "botones", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a*c", "abcbc", true},  // the star must give back the last "c"
        {"*ab", "aab", true},
        {"**", "x", true},
        {"*?", "", false},
        {"TEXS\\*", "TEXS\\BOTONES.TEX", true},
        {"\xC1", "\xE1", true},   // code page 1252 letters pair with their other case
        {"\xDE", "\xFE", true},
        {"\xD7", "\xF7", false},  // multiplication and division signs are no letters
        {"\xDF", "\xFF", false},
        {"\x80", "\xA0", false},
        {"\x60", "\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << '"' << c.pattern << "\" vs \"" << c.text << '"';
}

TEST(WildcardMatch, ManyStarsDoNotBacktrackWithoutEnd) {
    const std::string text(5000, 'a');
    EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str()));
    EXPECT_TRUE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*", text.c_str()));
}

class Enumeration : public PackTest {
protected:
    // texs(0) hqwavs(1) lqwavs(2); texs\Botones.tex(3) texs\sub(4, folder) texs\creditos.TEX(5)
    // hqwavs\botones.tex(6); root file readme.txt(7)
    void SetUp() override {
        PackTest::SetUp();
        PackBuilder b = DemoPack();
        b.AddFile("Botones.tex", 0, "b");
        b.AddFolder("sub", 0);
        b.AddFile("creditos.TEX", 0, "c");
        b.AddFile("botones.tex", 1, "h");
        b.AddFile("readme.txt", -1, "r");
        ASSERT_TRUE(b.WriteTo(m_pack));
        ASSERT_EQ(m_packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    }
    std::vector<int32_t> All(const char* pattern, int32_t parent, uint32_t mask) {
        std::vector<int32_t> out;
        for (int32_t s = m_packer.FindFirst(pattern, parent, mask); s >= 0; s = m_packer.FindNext()) out.push_back(s);
        EXPECT_EQ(m_packer.FindNext(), -1);  // stays over
        return out;
    }
    CPacker m_packer;
};

TEST_F(Enumeration, NothingBeforeFindFirst) { EXPECT_EQ(m_packer.FindNext(), -1); }

TEST_F(Enumeration, ListsMatchingChildrenOfOneFolder) {
    using V = std::vector<int32_t>;
    EXPECT_EQ(All("*", -1, ~0u), (V{0, 1, 2, 7}));
    EXPECT_EQ(All("*", -1, packfmt::kFolderEntry), (V{0, 1, 2}));  // folders only
    EXPECT_EQ(All("*", 0, ~0u), (V{3, 4, 5}));
    EXPECT_EQ(All("*.tex", 0, packfmt::kFileEntry), (V{3, 5}));  // name as stored, either case
    EXPECT_EQ(All("texs/b*", 0, ~0u), (V{3}));  // the key spells the folder too
    EXPECT_EQ(All("*\\BOTONES.TEX", 1, ~0u), (V{6}));
    EXPECT_EQ(All("b?tones.tex", 0, 4), (V{}));  // no flag in common
    EXPECT_EQ(All(nullptr, 0, ~0u), (V{}));
}

TEST_F(Enumeration, FindFirstAbandonsTheEnumerationInProgress) {
    EXPECT_EQ(m_packer.FindFirst("*", 0, ~0u), 3);
    EXPECT_EQ(m_packer.FindFirst("*", -1, ~0u), 0);
    EXPECT_EQ(m_packer.FindNext(), 1);
}

}  // namespace
