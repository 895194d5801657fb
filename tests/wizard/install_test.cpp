// The install sequence, the backups and the rollback, in-process under Xvfb,
// on sandboxed installations and the tiny test payload.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/msgdlg.h>

#include "payload/payload.h"
#include "tests/support/gui_test.h"
#include "tests/support/pack_writer.h"
#include "tests/wizard/install_expectations.h"
#include "tests/wizard/install_sandbox.h"
#include "wizard/update_wizard.h"

using namespace installtest;

namespace {

class InstallTest : public ::testing::Test {};

TEST_F(InstallTest, FullUpdateReplacesEveryTargetAndRecords118) {
    Sandbox box(TinyLayout());
    Snapshot before = box.Take();
    ASSERT_TRUE(before.packOpens);
    packtest::Bytes header = packtest::ReadFile(box.Pack());

    Outcome run = RunUpdate(box, 1);

    ExpectCompleteSuccess(run);
    EXPECT_FALSE(run.installing);
    EXPECT_EQ(run.status, "Eliminando copias de seguridad.");
    EXPECT_EQ(run.backupsLeft, 0u);

    Snapshot after = box.Take();
    EXPECT_EQ(Join(Differences(Updated(before), after)), "");
    EXPECT_TRUE(box.TempFiles().empty());

    // Header words the update does not interpret are written back as read.
    packtest::Bytes now = packtest::ReadFile(box.Pack());
    ASSERT_GE(now.size(), 34u);
    EXPECT_TRUE(std::equal(now.begin() + 22, now.begin() + 26, header.begin() + 22)) << "spare word";
    uint32_t flagsBefore, flagsAfter;
    std::memcpy(&flagsBefore, &header[14], 4);
    std::memcpy(&flagsAfter, &now[14], 4);
    EXPECT_EQ(flagsAfter & ~1u, flagsBefore & ~1u);

    // Read-only targets were overwritten.
    EXPECT_EQ(after.files["full/Data/Sub/one.bin"].size(), 32768u);
}

TEST_F(InstallTest, FolderValueWithFinalSlashJoinsWithOneSeparator) {
    Layout layout = TinyLayout();
    Sandbox box(layout);
    Snapshot before = box.Take();
    // The store names the folders with a final separator.
    std::string store = ReadAll(box.Store());
    for (const std::string& folder : {box.Online(), box.Full()}) {
        std::string quoted = "\"" + folder + "\"";
        store.replace(store.find(quoted), quoted.size(), "\"" + folder + "/\"");
    }
    ASSERT_TRUE(WriteAll(box.Store(), store));
    Outcome run = RunUpdate(box, 1);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].message, kSuccess);
    Snapshot expected = Updated(before);
    EXPECT_EQ(Join(Differences(expected, box.Take())), "");
}

// The payload files are copied in the kernel from the executable's file.
// Where the kernel cannot copy so (another file system, one without the
// call, a kernel without it), the first copy of each file fails and the file
// is written from the embedded bytes instead: the update still completes.
TEST_F(InstallTest, WritesFromTheEmbeddedBytesWhereTheKernelCannotCopy) {
    for (int err : {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(err));
        Sandbox box(TinyLayout());
        Snapshot before = box.Take();
        Fault fault;
        fault.call = "copy_file_range";
        fault.k = 1;
        fault.err = err;
        fault.from = true;  // every file's copy, as across two file systems

        Outcome run = RunUpdate(box, 1, fault);

        EXPECT_EQ(run.lastFailed, "copy_file_range") << "no file was copied in the kernel";
        ExpectCompleteSuccess(run);
        EXPECT_EQ(Join(Differences(Updated(before), box.Take())), "");
        EXPECT_TRUE(box.TempFiles().empty());
    }
}

// One failure of each kind, made as the user's machine would make it; each
// ends with its message, everything the user had back byte for byte, the
// files the update created gone, and no temporary file left.
struct FailureCase {
    const char* what;
    std::function<void(Layout&)> layout;
    std::function<bool(Sandbox&)> prepare;  // false: cannot be made here, skip
    std::function<std::string(const Sandbox&)> message;
    bool written;  // the update had written something before it failed
    const char* status;  // the status label the failure leaves
    int overall;         // the overall gauge it leaves
    std::function<Fault(const Sandbox&)> fault = nullptr;  // a call made to fail, if any
};


bool Chattr(const std::string& path, bool on) {
    std::string cmd = std::string("chattr ") + (on ? "+i '" : "-i '") + path + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// One case per way each failure comes about, named by the failure it ends in
// (install_expectations.h has their texts).
const FailureCase kFailures[] = {
    {"backup failure: demo.kxp missing", [](Layout& l) { l.pack = false; }, [](Sandbox&) { return true; },
     [](const Sandbox&) { return BackupFailureText(); }, false, "Realizando copias de seguridad.", 0},
    {"backup failure: demo.kxp header refused", [](Layout&) {},
     [](Sandbox& box) {
         packtest::Bytes pack = packtest::ReadFile(box.Pack());
         pack[0] = 'X';
         return packtest::WriteFile(box.Pack(), pack);
     },
     [](const Sandbox&) { return BackupFailureText(); }, false, "Realizando copias de seguridad.", 0},
    {"backup failure: demo.kxp read-only", [](Layout&) {},
     [](Sandbox& box) {
         if (geteuid() == 0) return Chattr(box.Pack(), true);
         return chmod(box.Pack().c_str(), 0444) == 0;
     },
     [](const Sandbox&) { return BackupFailureText(); }, false, "Realizando copias de seguridad.", 0},
    {"write failure: a target that is a folder", [](Layout&) {},
     [](Sandbox& box) {
         mkdir((box.Online() + "/Bin").c_str(), 0755);
         return mkdir((box.Online() + "/Bin/net.dll").c_str(), 0755) == 0;
     },
     [](const Sandbox& box) { return WriteFailureText(box.Online() + "/Bin/net.dll"); }, true,
     "Copiando Bin\\net.dll", 2},
    {"write failure: the on-line folder's disk full",
     [](Layout& l) {
         l.onlineTmpfsKiB = 512;
         l.onlineFree = 16 * 1024;
     },
     [](Sandbox& box) { return box.Ready(); },
     [](const Sandbox& box) { return WriteFailureText(box.Online() + "/Bin/net.dll"); }, true,
     "Copiando Bin\\net.dll", 2},
    {"pack failure: demo.kxp's disk full",
     [](Layout& l) {
         l.onlineTmpfsKiB = 512;
         l.onlineFree = 4096 + 40960 + 12 * 1024;
     },
     [](Sandbox& box) { return box.Ready(); }, [](const Sandbox&) { return PackFailureText(); }, true,
     "Actualizando recursos", 3},
    {"write failure: the full-edition folder read-only", [](Layout&) {},
     [](Sandbox& box) { return box.MountReadOnly(box.Full()); },
     [](const Sandbox& box) { return WriteFailureText(box.Full() + "/big.bin"); }, false, "Copiando big.bin", 1},
    // The files are flushed together once the last one is written.
    {"write failure: a file that does not reach the disk", [](Layout&) {}, [](Sandbox&) { return true; },
     [](const Sandbox& box) { return WriteFailureText(box.Full() + "/big.bin"); }, true, "Copiando Bin\\net.dll", 2,
     [](const Sandbox&) { return FailFlush(1); }},
    // A copy in the kernel that fails for another reason than the file
    // systems' is not retried another way.
    {"write failure: the copy from the executable fails", [](Layout&) {}, [](Sandbox&) { return true; },
     [](const Sandbox& box) { return WriteFailureText(box.Full() + "/big.bin"); }, true, "Copiando big.bin", 1,
     [](const Sandbox&) {
         Fault f;
         f.call = "copy_file_range";
         f.k = 1;  // big.bin's, the first file written
         f.err = EIO;
         return f;
     }},
    {"pack failure: demo.kxp opens for the backups only", [](Layout&) {}, [](Sandbox&) { return true; },
     [](const Sandbox&) { return PackFailureText(); }, true, "Actualizando recursos", 3,
     [](const Sandbox& box) {
         Fault f;
         f.path = box.Pack();
         f.k = kPackOpensBeforeItsStep + 1;
         f.err = EACCES;
         f.from = true;
         return f;
     }},
    {"pack failure: demo.kxp does not reach the disk", [](Layout&) {}, [](Sandbox&) { return true; },
     [](const Sandbox&) { return PackFailureText(); }, true, "Actualizando recursos", 3,
     [](const Sandbox&) { return FailFlush(PackFlushCall()); }},
    {"registry failure: a store the user may not replace", [](Layout&) {},
     [](Sandbox& box) {
         std::string folder = box.Store().substr(0, box.Store().rfind('/'));
         if (geteuid() == 0) return Chattr(box.Store(), true) && Chattr(folder, true);
         return chmod(box.Store().c_str(), 0444) == 0 && chmod(folder.c_str(), 0555) == 0;
     },
     [](const Sandbox&) { return RegistryFailureText(); }, true, "Actualizando registro", 4},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, ShowsItsMessageAndLeavesEverythingAsItWas) {
    const FailureCase& c = GetParam();
    Layout layout = TinyLayout();
    c.layout(layout);
    Sandbox box(layout);
    if (!c.prepare(box)) GTEST_SKIP() << "cannot be made on this machine";
    Snapshot before = box.Take();
    packtest::Bytes packBefore = packtest::ReadFile(box.Pack());

    Outcome run = RunUpdate(box, 1, c.fault ? c.fault(box) : Fault{});

    ASSERT_GE(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].message, c.message(box));
    EXPECT_EQ(run.messages[0].caption, "ERROR");
    EXPECT_EQ(run.messages[0].style & ~wxOK, wxICON_ERROR);
    EXPECT_EQ(run.messages.size(), 1u) << "kept copies: " << (run.messages.size() > 1 ? run.messages[1].message : "");
    EXPECT_TRUE(run.destroyed);
    EXPECT_FALSE(run.installing);
    EXPECT_EQ(run.backupsLeft, 0u);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.overall, c.overall);
    if (c.overall == 2) {  // the step gauge shows the file that failed
        EXPECT_EQ(run.step, 2);
        EXPECT_EQ(run.stepRange, 2);
    }

    Chattr(box.Pack(), false);
    Chattr(box.Store(), false);
    Snapshot after = box.Take();
    EXPECT_EQ(Join(Losses(before, after, "", false)), "");
    if (!c.written) {
        EXPECT_EQ(packtest::ReadFile(box.Pack()), packBefore) << "demo.kxp changed";
    }
    EXPECT_TRUE(box.TempFiles().empty());
    EXPECT_FALSE(Exists(box.Online() + "/Bin/net.dll") && !IsFolder(box.Online() + "/Bin/net.dll"));
}

INSTANTIATE_TEST_SUITE_P(Install, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             // Its words in one, each begun with a capital.
                             std::string name;
                             bool wordStart = true;
                             for (const char* p = info.param.what; *p; ++p) {
                                 unsigned char c = static_cast<unsigned char>(*p);
                                 if (!std::isalnum(c)) {
                                     wordStart = wordStart || c == ' ';
                                     continue;
                                 }
                                 name += wordStart ? static_cast<char>(std::toupper(c)) : *p;
                                 wordStart = false;
                             }
                             return name;
                         });

// A rollback that meets a copy it cannot open or a target it cannot write
// goes on with the rest, touches no target before its copy is open, and
// keeps the copies it could not restore, naming them in one message.
TEST_F(InstallTest, RollbackRestoresWhatItCanAndKeepsTheRest) {
    Sandbox box(TinyLayout());
    Snapshot before = box.Take();
    CUpdateWizard* wizard = new CUpdateWizard;
    CUpdateWizardTestPeer::SetFolders(wizard, box.Full(), box.Online());
    ASSERT_TRUE(wizard->BackupAll());
    const CBackupList& list = wizard->Backups();
    ASSERT_EQ(list.recordCount, 4u + 2u + 2u);  // rock.tex and hqwavs\wind.ogg are in the pack

    auto recordOf = [&](const std::string& target) -> const BackupRecord& {
        for (uint32_t i = 0; i < list.recordCount; ++i)
            if (target == list.records[i].target) return list.records[i];
        ADD_FAILURE() << "no record for " << target;
        return list.records[0];
    };
    EXPECT_EQ(recordOf(box.Online() + "/Bin/net.dll").tempCopy, nullptr);
    EXPECT_EQ(ReadAll(recordOf(box.Full() + "/big.bin").tempCopy), before.files["full/big.bin"]);
    EXPECT_EQ(ReadAll(recordOf("texs\\rock.tex").tempCopy), "");

    // What an update in progress would have left.
    std::string big = box.Full() + "/big.bin", readme = box.Full() + "/readme.txt";
    WriteAll(big, "changed");
    WriteAll(box.Full() + "/Data/two.bin", "changed");
    mkdir((box.Online() + "/Bin").c_str(), 0755);
    WriteAll(box.Online() + "/Bin/net.dll", "created");
    // big.bin's copy is gone; readme.txt's target became a folder with content.
    std::string bigCopy = recordOf(big).tempCopy, readmeCopy = recordOf(readme).tempCopy;
    std::remove(bigCopy.c_str());
    std::remove(readme.c_str());
    mkdir(readme.c_str(), 0755);
    WriteAll(readme + "/x", "x");
    CUpdateWizardTestPeer::MarkAllChanged(wizard);

    testgui::AnswerNext({wxID_OK});
    EXPECT_FALSE(wizard->RestoreBackups());
    ASSERT_EQ(testgui::ShownMessages().size(), 1u);
    const testgui::ShownMessage& kept = testgui::ShownMessages()[0];
    EXPECT_EQ(kept.caption, "ERROR");
    EXPECT_EQ(kept.style & ~wxOK, wxICON_ERROR);
    EXPECT_EQ(kept.message.rfind(kKeptHeading, 0), 0u) << kept.message;
    EXPECT_NE(kept.message.find("\"" + big + "\" -> " + bigCopy), std::string::npos) << kept.message;
    EXPECT_NE(kept.message.find("\"" + readme + "\" -> " + readmeCopy), std::string::npos) << kept.message;

    EXPECT_EQ(ReadAll(big), "changed");  // its copy never opened: left alone
    Snapshot after = box.Take();
    EXPECT_EQ(after.files["full/Data/two.bin"], before.files["full/Data/two.bin"]);  // restored after the failure
    EXPECT_FALSE(Exists(box.Online() + "/Bin/net.dll"));
    EXPECT_EQ(after.entries, before.entries);

    // The close keeps the copy the message named, and nothing else.
    wizard->DeleteBackups();
    EXPECT_EQ(list.recordCount, 0u);
    EXPECT_EQ(list.capacity, 10u);
    EXPECT_EQ(ReadAll(readmeCopy), "");
    EXPECT_TRUE(Exists(readmeCopy));
    EXPECT_EQ(box.TempFiles().size(), 1u);
    wizard->DeleteBackups();  // a second time: nothing left to do
    EXPECT_EQ(list.recordCount, 0u);
    wizard->Destroy();
    testgui::ProcessIdle();
}

// A joined path that does not fit its 8 KB buffer fails the backup at once;
// one that needs exactly 8,192 bytes with its NUL is only a missing file.
TEST_F(InstallTest, BackupRefusesAPathTooLongForItsBuffer) {
    Sandbox box(TinyLayout());
    CUpdateWizard* wizard = new CUpdateWizard;
    CUpdateWizardTestPeer::SetFolders(wizard, box.Full(), box.Online());
    const std::string name = "readme.txt";
    std::string fits(8192 - 1 - 1 - name.size(), 'a');  // folder, separator, name, NUL
    fits[0] = '/';
    EXPECT_TRUE(wizard->BackupFile(name.c_str(), fits.c_str()));
    ASSERT_EQ(wizard->Backups().recordCount, 1u);
    EXPECT_EQ(wizard->Backups().records[0].tempCopy, nullptr);
    EXPECT_FALSE(wizard->BackupFile(name.c_str(), (fits + "a").c_str()));
    EXPECT_EQ(wizard->Backups().recordCount, 1u);
    wizard->DeleteBackups();
    wizard->Destroy();
    testgui::ProcessIdle();
}

// An entry that the pack does not hold gets no record, and one added anew
// stays after a rollback; the entries the pack step replaced are re-added,
// and a pack the step never reached is left byte for byte as it was.
TEST_F(InstallTest, RollbackReaddsSavedEntriesAndLeavesNewOnes) {
    auto directoryOffset = [](const Sandbox& box) {
        Bytes pack = ReadAll(box.Pack());
        uint32_t offset = 0;
        if (pack.size() >= 34) std::memcpy(&offset, &pack[30], 4);
        return offset;
    };
    {
        Sandbox box(TinyLayout());
        Snapshot before = box.Take();
        Bytes pack = ReadAll(box.Pack());
        // A write failure at the last on-line file: the pack step never runs.
        mkdir((box.Online() + "/Bin").c_str(), 0755);
        mkdir((box.Online() + "/Bin/net.dll").c_str(), 0755);
        Outcome run = RunUpdate(box, 1);
        ASSERT_EQ(run.messages.size(), 1u);
        Snapshot after = box.Take();
        EXPECT_EQ(after.entries, before.entries);
        EXPECT_EQ(ReadAll(box.Pack()), pack) << "demo.kxp changed";
    }
    {
        Sandbox box(TinyLayout());
        Snapshot before = box.Take();
        uint32_t offsetBefore = directoryOffset(box);
        // A pack failure once every entry has been replaced, at the flush of demo.kxp.
        Outcome run = RunUpdate(box, 1, FailFlush(PackFlushCall()));
        ASSERT_EQ(run.messages.size(), 1u);
        EXPECT_EQ(run.messages[0].message, PackFailureText());
        Snapshot after = box.Take();
        for (const auto& [key, data] : before.entries) EXPECT_EQ(after.entries[key], data) << key;
        EXPECT_EQ(after.entries.count("texs\\new.tex"), 1u) << "the entry added anew stays";
        // Re-added data goes to the end of the data area: behind the update's
        // 4 entries, the saved ones (an empty one and one of 32,769 bytes).
        uint32_t added = 0;
        for (uint32_t i = 0; i < g_packEntryTable.count; ++i) added += g_packEntryTable[i].size;
        EXPECT_EQ(directoryOffset(box), offsetBefore + added + 32769u);
    }
}

}  // namespace
