// The registry store: reading every value form, opening keys, writing values
// with every other byte kept, refusing what may not be written.
#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sysio_fault.h"
#include "tests/platform/scratch_test.h"
#include "tests/support/registry_store.h"
#include "tests/support/unprivileged.h"

namespace {

// These key paths below HKEY_LOCAL_MACHINE appear both as section headers in the store text and as
// arguments to RegOpenKeyExA.
const char* const kOnline = "SOFTWARE\\Keldrin\\Quorvane on-line";
const char* const kFull = "SOFTWARE\\Keldrin\\Quorvane VELMORA";

// Joins lines with eol, ending with one.
std::string Lines(std::initializer_list<const char*> lines, const std::string& eol = "\n") {
    std::string out;
    for (const char* l : lines) out += std::string(l) + eol;
    return out;
}

class RegistryStore : public ScratchTest {
protected:
    RegistryStore() : ScratchTest("regstore") {}
    // Sets the mode explicitly after writing, so tests that check the mode kept by a rewrite start
    // from a known value.
    void Write(const std::string& text, mode_t mode = 0644) {
        ASSERT_TRUE(m_store.Write(text));
        ASSERT_EQ(::chmod(m_path.c_str(), mode), 0);
    }
    // Reads raw bytes, so CRLF endings and every untouched byte are compared exactly.
    std::string Read() const {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts every entry in the folder. A temporary file left beside the store raises the count
    // above one.
    size_t FilesInDir() const {
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(m_dir); it != std::filesystem::directory_iterator(); ++it) ++n;
        return n;
    }
    // Queries key\name in the two steps the wizard uses; rc of the first
    // failing step, else ERROR_SUCCESS with *type and *data filled.
    static LONG Query(const char* key, const char* name, DWORD* type, std::string* data) {
        HKEY h = nullptr;
        LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h);
        if (rc != ERROR_SUCCESS) return rc;
        DWORD size = 0;
        // The first call passes no buffer and only learns the size. The buffer is then made
        // exactly that size and the second call fills it, so string data keeps its terminating
        // NUL.
        rc = RegQueryValueExA(h, name, nullptr, type, nullptr, &size);
        if (rc == ERROR_SUCCESS) {
            data->assign(size, '\0');
            rc = RegQueryValueExA(h, name, nullptr, type, reinterpret_cast<BYTE*>(&(*data)[0]), &size);
        }
        RegCloseKey(h);
        return rc;
    }
    // m_path is declared before m_store, so it is initialised first; m_store would receive an
    // empty path if the order were swapped.
    const std::string m_path = m_dir + "/hklm.reg";
    testreg::StoreFile m_store{m_path};
};

TEST_F(RegistryStore, ReadsEveryValueFormUnderEitherHeaderAndLineBreak) {
    struct Expect {
        const char* key;
        const char* name;
        LONG rc;
        DWORD type;
        std::string data;
    };
    const std::string sz = std::string("C:\\Juegos\\\"Q\" on-line") + '\0';
    // Key and value names match whatever their case, and a null or an empty name both read the @
    // default value. Spaces around '=' and a short "dword:8" are accepted, and DWORD data comes
    // back least significant byte first. A hex line continued with a trailing backslash joins into
    // one value, and "hex:" with nothing after it gives empty binary data.
    const Expect cases[] = {
        {kOnline, "Path", ERROR_SUCCESS, REG_SZ, sz},
        {"software\\KELDRIN\\quorvane ON-LINE", "pATH", ERROR_SUCCESS, REG_SZ, sz},
        {kOnline, "Ver", ERROR_SUCCESS, REG_DWORD, std::string("\x01\x00\x01\x00", 4)},
        {kOnline, "Rev", ERROR_SUCCESS, REG_DWORD, std::string("\x08\x00\x00\x00", 4)},
        {kOnline, nullptr, ERROR_SUCCESS, REG_SZ, std::string("default") + '\0'},
        {kOnline, "", ERROR_SUCCESS, REG_SZ, std::string("default") + '\0'},
        {kOnline, "Exp", ERROR_SUCCESS, REG_EXPAND_SZ, std::string("%TEMP%\0", 7)},
        {kOnline, "Bin", ERROR_SUCCESS, REG_BINARY, std::string("\x00\x01\xfe\xff", 4)},
        {kOnline, "Empty", ERROR_SUCCESS, REG_BINARY, std::string()},
        {kOnline, "Missing", ERROR_FILE_NOT_FOUND, 0, ""},
        {kFull, "Path", ERROR_SUCCESS, REG_SZ, std::string("/opt/velmora") + '\0'},
        // Lines that do not parse count as absent; the lines after them still count.
        {kFull, "Bad", ERROR_FILE_NOT_FOUND, 0, ""},
        {kFull, "Broken", ERROR_FILE_NOT_FOUND, 0, ""},
        {kFull, "After", ERROR_SUCCESS, REG_SZ, std::string("still read") + '\0'},
        {"SOFTWARE\\Orphan", "Lost", ERROR_FILE_NOT_FOUND, 0, ""},
    };
    // Every case runs under both header lines and both line endings, four passes in all.
    for (const char* header : {"REGEDIT4", "Windows Registry Editor Version 5.00"}) {
        for (const char* eol : {"\n", "\r\n"}) {
            // eol[1] is non-zero only for "\r\n".
            SCOPED_TRACE(std::string(header) + (eol[1] ? " CRLF" : " LF"));
            // "Bad" has nine hex digits, more than a DWORD holds, and "Broken" has no closing
            // quote, so both must count as absent. The [-...] header removes its key, so "Lost"
            // below it is not read.
            Write(Lines({header, "", "; a comment",
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane on-line]",
                         "\"Path\"=\"C:\\\\Juegos\\\\\\\"Q\\\" on-line\"", "\"Ver\"=dword:00010001",
                         "\"Rev\" = dword:8", "@=\"default\"", "\"Exp\"=hex(2):25,54,45,4d,50,25,00",
                         "\"Bin\"=hex:00,01,\\", "  fe,FF", "\"Empty\"=hex:", "  ; indented comment",
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]",
                         "\"Path\"=\"/opt/velmora\"", "\"Bad\"=dword:123456789", "\"Broken\"=\"no end",
                         "\"After\"=\"still read\"", "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orphan]",
                         "\"Lost\"=\"x\""},
                        eol));
            for (const Expect& e : cases) {
                SCOPED_TRACE(std::string(e.key) + " / " + (e.name ? e.name : "(null)"));
                DWORD type = 0;
                std::string data;
                // ASSERT, so a wrong return code stops this case before type and data are
                // compared.
                ASSERT_EQ(Query(e.key, e.name, &type, &data), e.rc);
                if (e.rc != ERROR_SUCCESS) continue;
                EXPECT_EQ(type, e.type);
                EXPECT_EQ(data, e.data);
            }
        }
    }
}

TEST_F(RegistryStore, OpensExistingKeysOnly) {
    const std::string store = Lines({"REGEDIT4", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]",
                                     "\"Path\"=\"/opt/velmora\""});
    struct Case {
        const char* what;
        std::string text;  // empty: no store file at all
        const char* key;
        REGSAM access;
        LONG rc;
    };
    // A key opens when it has a section or is a parent of one at a backslash boundary, so
    // "SOFTWARE\\Keld" fails though it is a string prefix. KEY_WRITE does not create a missing
    // key. A file whose first line is not a known header holds no keys.
    const Case cases[] = {
        {"own section", store, kFull, KEY_READ, ERROR_SUCCESS},
        {"parent of a section", store, "SOFTWARE\\Keldrin", KEY_READ, ERROR_SUCCESS},
        {"name prefix is not a parent", store, "SOFTWARE\\Keld", KEY_READ, ERROR_FILE_NOT_FOUND},
        {"missing key", store, kOnline, KEY_READ, ERROR_FILE_NOT_FOUND},
        {"missing key, for writing: never created", store, kOnline, KEY_WRITE, ERROR_FILE_NOT_FOUND},
        {"no header line", Lines({"REGEDIT5", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]"}),
         kFull, KEY_READ, ERROR_FILE_NOT_FOUND},
        {"no store file", "", kFull, KEY_READ, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the store first, so the "no store file" case really has none and an earlier
        // case's text cannot leak in.
        std::filesystem::remove(m_path);
        if (!c.text.empty()) Write(c.text);
        HKEY h = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.key, 0, c.access, &h), c.rc);
        // A handle is returned exactly when the open succeeds.
        EXPECT_EQ(h != nullptr, c.rc == ERROR_SUCCESS);
        if (h) RegCloseKey(h);
        // Opening a key, even for writing, leaves the file byte for byte as it was written.
        if (!c.text.empty()) {
            EXPECT_EQ(Read(), c.text);
        }
    }
    // A key opened below another one.
    Write(store);
    HKEY parent = nullptr, child = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Keldrin", 0, KEY_READ, &parent), ERROR_SUCCESS);
    // The subkey name is resolved relative to the parent handle and matched without regard to
    // case.
    ASSERT_EQ(RegOpenKeyExA(parent, "quorvane velmora", 0, KEY_READ, &child), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(child, "Path", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // 13 is the 12 characters of "/opt/velmora" plus the NUL.
    EXPECT_EQ(size, 13u);
    RegCloseKey(child);
    RegCloseKey(parent);
}

// A FIFO at the store's path, one that no one writes, or a device: no key
// opens, and nothing waits on it.
TEST_F(RegistryStore, AStoreThatIsNoRegularFileIsRefusedAtOnce) {
    // A FIFO with no writer could block an open or read forever, hence the alarm.
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0644), 0);
    ::alarm(20);  // a read that blocks ends the test here
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_READ, &h), ERROR_BADDB);
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", m_path.c_str()), 0);
    // Through the link the store is /dev/zero, a device that never reaches end of file, and it
    // must be refused just as fast.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_READ, &h), ERROR_BADDB);
    ::alarm(0);
    // h stays null after both refusals.
    EXPECT_EQ(h, nullptr);
}

TEST_F(RegistryStore, QueryReportsSizeAndRefusesShortBuffers) {
    Write(Lines({"REGEDIT4", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane on-line]", "\"Path\"=\"/games/q\""}));
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(h, "Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // 9 is the 8 characters of "/games/q" plus the NUL.
    EXPECT_EQ(size, 9u);
    char buf[16] = "untouched";
    // The buffer is one byte short. The call reports ERROR_MORE_DATA, puts the needed size in
    // small, and writes nothing into buf.
    DWORD small = 8;
    EXPECT_EQ(RegQueryValueExA(h, "Path", nullptr, &type, reinterpret_cast<BYTE*>(buf), &small), ERROR_MORE_DATA);
    EXPECT_EQ(small, 9u);
    EXPECT_STREQ(buf, "untouched");
    DWORD reserved = 0;
    // A non-null reserved pointer, data without a size pointer, and a null handle are each refused
    // before anything is read.
    EXPECT_EQ(RegQueryValueExA(h, "Path", &reserved, &type, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(h, "Path", nullptr, &type, reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(nullptr, "Path", nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
    RegCloseKey(h);
}

// The store the wizard updates, with everything a rewrite must keep.
const std::string kRich = Lines(
    {"Windows Registry Editor Version 5.00", "", "; keep me", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]",
     "\"Ver\"=dword:00000005", "", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane on-line]",
     "\"Path\"=\"C:\\\\Q \\\"1\\\"\"", "\"VER\"=dword:00010000", "\"Bin\"=hex:01,\\", "  02",
     "; trailing comment", "", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin\\Quorvane VELMORA]",
     "\"Path\"=\"x\""},
    "\r\n");

// Updated() expects these bytes to appear in the store as dword:00010001 and dword:00000008.
const BYTE kVer[4] = {0x01, 0x00, 0x01, 0x00};
const BYTE kRev[4] = {0x08, 0x00, 0x00, 0x00};

// kRich after the update's two writes: only the Ver line changed, and Rev
// added behind the key's last value.
std::string Updated() {
    // The existing "VER" matches "Ver" without regard to case and is rewritten in place, keeping
    // its stored spelling. 20 is the length of "\"VER\"=dword:00010000".
    std::string s = kRich;
    s.replace(s.find("\"VER\"=dword:00010000"), 20, "\"VER\"=dword:00010001");
    // The new value goes right after the key's last value line, "  02", so the trailing comment
    // and the blank line stay after it.
    s.insert(s.find("\r\n; trailing comment"), "\r\n\"Rev\"=dword:00000008");
    return s;
}

TEST_F(RegistryStore, WritesKeepEveryOtherByteAndTheFileMode) {
    Write(kRich, 0640);
    HKEY h = nullptr;
    // The key name in another case still opens the existing section for writing.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\keldrin\\QUORVANE ON-LINE", 0, KEY_WRITE, &h),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, "Ver", 0, REG_DWORD, kVer, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, "Rev", 0, REG_DWORD, kRev, 4), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(Read(), Updated());
    struct stat st;
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the store remains in the folder, so the rewrite left no temporary file behind.
    EXPECT_EQ(FilesInDir(), 1u);
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(Query(kOnline, "Rev", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("\x08\0\0\0", 4));

    // A value under a key that has no section of its own gets one, at the end.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Keldrin", 0, KEY_WRITE, &h), ERROR_SUCCESS);
    // sizeof counts the NUL. When written, the quotes become \" and the backslash becomes \\, and
    // reading gives all the bytes back, NUL included.
    const char text[] = "a \"b\" \\c";
    ASSERT_EQ(RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    RegCloseKey(h);
    // The new section is appended after a blank CRLF line, and the null value name is written as
    // @.
    EXPECT_EQ(Read(), Updated() + "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keldrin]\r\n@=\"a \\\"b\\\" \\\\c\"\r\n");
    ASSERT_EQ(Query("SOFTWARE\\Keldrin", "", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string(text, sizeof text));
}

TEST_F(RegistryStore, RefusesWritesThatWouldDamageTheStore) {
    // A single line that does not parse is enough to make any write refused with ERROR_BADDB.
    const std::string damaged = kRich + "this line is no registry line\r\n";
    struct Case {
        const char* what;
        std::string store;
        const char* name;
        DWORD type;
        const BYTE* data;
        DWORD size;
        LONG rc;
    };
    const BYTE twoBytes[2] = {1, 2};
    const char lineBreak[] = "a\nb";
    // A REG_DWORD needs exactly 4 bytes. A line break in the data or in the name cannot fit on one
    // store line, so both are refused as parameters.
    const Case cases[] = {
        {"store that does not parse", damaged, "Ver", REG_DWORD, kVer, 4, ERROR_BADDB},
        {"REG_DWORD of 2 bytes", kRich, "Ver", REG_DWORD, twoBytes, 2, ERROR_INVALID_PARAMETER},
        {"line break in a string", kRich, "Path", REG_SZ, reinterpret_cast<const BYTE*>(lineBreak),
         sizeof lineBreak, ERROR_INVALID_PARAMETER},
        {"line break in a name", kRich, "a\nb", REG_DWORD, kVer, 4, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.store);
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_WRITE, &h), ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(h, c.name, 0, c.type, c.data, c.size), c.rc);
        RegCloseKey(h);
        // Every refusal leaves the store byte for byte as it was, with no extra file beside it.
        EXPECT_EQ(Read(), c.store);
        EXPECT_EQ(FilesInDir(), 1u);
    }
    // A key opened for reading, and the root itself, are not writable.
    Write(kRich);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_READ, &h), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(h, "Ver", 0, REG_DWORD, kVer, 4), ERROR_ACCESS_DENIED);
    RegCloseKey(h);
    // The predefined root handle is refused for writing just like a key opened with KEY_READ.
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "Ver", 0, REG_DWORD, kVer, 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(), kRich);
}

// A store reached through links: the file at the end of the chain is
// replaced in its own folder, and every link stays as it was.
TEST_F(RegistryStore, ALinkedStoreIsReplacedWhereItLiesAndTheLinksStay) {
    struct Link {
        std::string at, target;  // at (relative to the test folder) -> target, as written in the link
    };
    struct Case {
        const char* what;
        std::vector<Link> links;  // the first one is what HKLM_REGISTRY_FILE names
        std::string real;         // the store file, relative to the test folder
    };
    // The cases cover a relative target, an absolute target, a target relative to the link's own
    // folder, and a chain of two links.
    const Case cases[] = {
        {"relative link", {{"hklm.reg", "data/store.reg"}}, "data/store.reg"},
        {"absolute link", {{"hklm.reg", m_dir + "/data/store.reg"}}, "data/store.reg"},
        {"relative to the link's own folder", {{"etc/hklm.reg", "../data/store.reg"}}, "data/store.reg"},
        {"a chain of links", {{"hklm.reg", "etc/second.reg"}, {"etc/second.reg", "../data/store.reg"}},
         "data/store.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* sub : {"/data", "/etc"}) std::filesystem::create_directories(m_dir + sub);
        const std::string real = m_dir + "/" + c.real;
        std::ofstream(real, std::ios::binary) << kRich;
        ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
        for (const Link& l : c.links) ASSERT_EQ(::symlink(l.target.c_str(), (m_dir + "/" + l.at).c_str()), 0);
        const std::string named = m_dir + "/" + c.links.front().at;
        m_store.Name(named);

        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_WRITE, &h), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(h, "Ver", 0, REG_DWORD, kVer, 4), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(h, "Rev", 0, REG_DWORD, kRev, 4), ERROR_SUCCESS);
        RegCloseKey(h);

        for (const Link& l : c.links) {
            std::error_code ec;
            // read_symlink returns the target as written in the link. An unchanged string shows
            // the link was neither replaced by a file nor rewritten.
            EXPECT_EQ(std::filesystem::read_symlink(m_dir + "/" + l.at, ec).string(), l.target) << l.at;
        }
        std::ifstream in(real, std::ios::binary);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), Updated());
        struct stat st;
        // lstat on the resolved path checks that the store is still a regular file at the end of
        // the chain, with its mode kept.
        ASSERT_EQ(::lstat(real.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        DWORD type = 0;
        std::string data;
        ASSERT_EQ(Query(kOnline, "Rev", &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, std::string("\x08\0\0\0", 4));
        // No temporary file left in either folder.
        size_t files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir)) files += !e.is_directory();
        // The store plus one entry per link: no temporary file is left in data or etc.
        EXPECT_EQ(files, 1 + c.links.size());
        // The folder is cleared so the next case can create its links at the same paths.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directory(m_dir);
    }
}

// The new store keeps the old one's owner and group. Root keeps another
// user's; a user keeps a group of theirs that is not their own group.
TEST_F(RegistryStore, AReplacedStoreKeepsItsOwnerAndGroup) {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    // As root, the store is handed to the nobody user and group, so the rewrite must give the new
    // file an owner other than the writer.
    if (uid == 0) {
        uid = testuser::kNobody;
        gid = testuser::kNoGroup;
    } else {
        gid_t groups[64];
        int n = ::getgroups(64, groups);
        gid_t other = gid;
        // Picks a supplementary group that differs from the effective one, so the kept group is
        // not simply the one a new file would get anyway.
        for (int i = 0; i < n; ++i)
            if (groups[i] != gid) other = groups[i];
        if (other == gid) GTEST_SKIP() << "needs root, or a second group of this user";
        gid = other;
    }
    Write(kRich, 0640);
    ASSERT_EQ(::chown(m_path.c_str(), uid, gid), 0);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_WRITE, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, "Rev", 0, REG_DWORD, kRev, 4), ERROR_SUCCESS);
    RegCloseKey(h);
    struct stat st;
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The content differs from kRich, which shows the write really took place.
    EXPECT_NE(Read(), kRich);
    EXPECT_EQ(FilesInDir(), 1u);
}

// Whatever file-system call of a write fails, the store is either the old
// or the new one, whole, and no temporary file stays behind.
TEST_F(RegistryStore, AFailedCallLeavesTheOldStoreWhole) {
    Write(kRich);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_WRITE, &h), ERROR_SUCCESS);
    sys::fault::Reset();
    ASSERT_EQ(RegSetValueExA(h, "Rev", 0, REG_DWORD, kRev, 4), ERROR_SUCCESS);
    // A clean run counts the file-system calls a successful write makes. Each call k from 1 to
    // that count is then failed in turn with EIO.
    const unsigned long calls = sys::fault::Calls();
    const std::string updated = Read();
    int failures = 0;
    std::set<std::string> failedCalls;  // those whose failure failed the write
    for (unsigned long k = 1; k <= calls; ++k) {
        SCOPED_TRACE("call " + std::to_string(k));
        // The store goes back to kRich before each run, so a run that succeeded does not carry Rev
        // into the next one.
        Write(kRich);
        sys::fault::Reset();
        sys::fault::FailAt(k, EIO);
        LONG rc = RegSetValueExA(h, "Rev", 0, REG_DWORD, kRev, 4);
        const char* failed = sys::fault::LastFailed();
        // Only calls whose failure also made the write fail are recorded; a failure the write
        // recovers from is not.
        if (rc != ERROR_SUCCESS && failed != nullptr) failedCalls.insert(failed);
        sys::fault::Reset();
        // The store is either whole old or whole new, never anything between, and no temporary
        // file stays.
        EXPECT_EQ(Read(), rc == ERROR_SUCCESS ? updated : kRich);
        EXPECT_EQ(FilesInDir(), 1u);
        failures += rc != ERROR_SUCCESS;
    }
    RegCloseKey(h);
    // Finding the store (realpath), reading it (open, read) and writing it
    // (stat, mkstemp, write, flush, sync, owner, close, chmod, rename) must
    // each be able to fail.
    EXPECT_GE(failures, 10);
    for (const char* call : {"realpath", "open", "fread", "stat", "mkstemp", "fwrite", "fflush", "fsync", "fchown",
                             "fclose", "chmod", "rename"})
        EXPECT_EQ(failedCalls.count(call), 1u) << call << " never failed the write";
}

// Whether the store may be replaced cannot be told when a look at it or at
// its folder fails: the key is not opened for writing, and reading still
// works.
TEST_F(RegistryStore, AFailedLookAtTheStoreRefusesTheKeyForWriting) {
    Write(kRich);
    // The folder checked is the one holding the resolved store, not the one holding m_path.
    char* real = ::realpath(m_path.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string store = real;
    std::free(real);
    const std::string folder = store.substr(0, store.rfind('/'));
    struct Case {
        const char* what;
        const char* call;
        std::string path;
    } cases[] = {
        {"the store's links cannot be followed", "realpath", m_path},
        {"its folder cannot be looked at", "stat", folder},
        {"the store cannot be looked at", "stat", store},
        {"the right to write in its folder cannot be told", "faccessat", folder},
        {"the right to write the store cannot be told", "faccessat", store},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sys::fault::Reset();
        sys::fault::FailOnlyFrom(c.call, c.path.c_str(), 1, EIO);
        // h starts non-null, so the test can see it set to null by the refusal.
        HKEY h = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_WRITE, &h), ERROR_ACCESS_DENIED);
        EXPECT_EQ(h, nullptr);
        EXPECT_STREQ(sys::fault::LastFailed(), c.call);
        // The same key still opens for reading while the fault is in place.
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_READ, &h), ERROR_SUCCESS);
        RegCloseKey(h);
    }
    sys::fault::Reset();
    EXPECT_EQ(Read(), kRich);
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(RegistryStore, KeyWriteNeedsTheRightToReplaceTheStore) {
    struct Case {
        const char* what;
        mode_t dirMode, fileMode;
        LONG writeRc;
    };
    // Under root the store and folder belong to root and the lambda acts as another user, so the
    // sticky folder refuses the rename only then. Without root, the expected results treat the
    // writer as the file's owner.
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"folder not writable", mode_t(root ? 0755 : 0555), 0666, ERROR_ACCESS_DENIED},
        {"file not writable", 0777, mode_t(root ? 0644 : 0444), ERROR_ACCESS_DENIED},
        // Renaming over another user's file in a sticky folder is refused.
        {"sticky folder, another user's file", 01777, 0666, root ? ERROR_ACCESS_DENIED : ERROR_SUCCESS},
        {"both writable", 0777, 0666, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(kRich, c.fileMode);
        ASSERT_EQ(::chmod(m_dir.c_str(), c.dirMode), 0);
        int rc = testuser::AsUnprivileged([] {
            HKEY h = nullptr;
            // 99 matches none of the expected codes, so a failed read open fails the case.
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_READ, &h) != ERROR_SUCCESS) return 99;
            RegCloseKey(h);
            LONG open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnline, 0, KEY_WRITE, &h);
            // The first failing step's code is the result, so a refusal at the open or at the set
            // both compare against writeRc.
            if (open != ERROR_SUCCESS) return static_cast<int>(open);
            LONG set = RegSetValueExA(h, "Rev", 0, REG_DWORD, kRev, 4);
            RegCloseKey(h);
            return static_cast<int>(set);
        });
        EXPECT_EQ(rc, c.writeRc);
        std::string withRev = kRich;
        // The same insertion as in Updated(), without the Ver change.
        withRev.insert(withRev.find("\r\n; trailing comment"), "\r\n\"Rev\"=dword:00000008");
        EXPECT_EQ(Read(), c.writeRc == ERROR_SUCCESS ? withRev : kRich);
        ::chmod(m_dir.c_str(), 0700);
    }
}

}  // namespace
