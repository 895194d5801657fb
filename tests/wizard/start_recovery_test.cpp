// The start after an update that was cut short: the undo record left by a
// run that stopped once its backups were made (the wizard forgets it, as a
// killed process would), the damage a kill leaves (demo.kxp unreadable,
// files half written, the version half recorded), then RecoverAtStart. Also
// a run killed while it made its copies, a completed update whose copies
// stayed, copies that a restart cleared, hostile records and an update that
// is running now.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/msgdlg.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/gui_test.h"
#include "tests/support/lock_holder.h"
#include "tests/wizard/install_expectations.h"
#include "tests/wizard/install_sandbox.h"
#include "wizard/installation.h"
#include "wizard/start_recovery.h"
#include "wizard/undo_record.h"
#include "wizard/update_wizard.h"

using namespace installtest;

namespace {

const char* const kUndoneText =
    "La actualización anterior no llegó a terminar. Se ha restaurado la versión que estaba instalada; puede volver "
    "a realizar la actualización.";
const char* const kRefusedHeading =
    "El archivo de recuperación de una actualización anterior está dañado o no corresponde a esta instalación, así "
    "que no se ha modificado nada:\n";

// Everything recovery must put back: the snapshot, demo.kxp byte for byte.
struct Before {
    Snapshot snapshot;
    Bytes pack;
};

Before TakeBefore(const Sandbox& box) { return {box.Take(), ReadAll(box.Pack())}; }

std::string RecordPath(const Sandbox& box) { return UndoRecordPath(box.Online()); }

void SetDword(const char* name, uint32_t value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnlineKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    DWORD v = value;
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A wizard on the sandbox that makes its backups and its undo record and is
// then gone without cleaning up, as a killed process is.
void BackUpAndDie(const Sandbox& box) {
    CUpdateWizard* wizard = new CUpdateWizard;
    CUpdateWizardTestPeer::SetFolders(wizard, box.Full(), box.Online());
    EXPECT_TRUE(CUpdateWizardTestPeer::BackUpAndRecord(wizard));
    CUpdateWizardTestPeer::Abandon(wizard);
    wizard->Destroy();
    testgui::ProcessIdle();
}

// What a kill in the pack step, after the files, leaves: files rewritten, a
// file created, demo.kxp's directory overwritten by new data and its header
// by zeros, "Ver" recorded but not "Rev".
void DamageAsAKillWould(const Sandbox& box) {
    ASSERT_TRUE(WriteAll(box.Full() + "/big.bin", "new bytes"));
    mkdir((box.Online() + "/Bin").c_str(), 0755);
    ASSERT_TRUE(WriteAll(box.Online() + "/Bin/net.dll", "created"));  // absent before (its folder too)
    chmod((box.Online() + "/online.dll").c_str(), 0644);
    ASSERT_TRUE(WriteAll(box.Online() + "/online.dll", ""));
    Bytes pack = ReadAll(box.Pack());
    pack.replace(0, 34, Bytes(34, '\0'));
    pack.resize(pack.size() - 10);
    pack += Pattern(50000, 9);
    ASSERT_TRUE(WriteAll(box.Pack(), pack));
    SetDword(kVersionValue, kNewVersion);
}

// "" when the sandbox holds what before held, else the differences.
std::string Changes(const Sandbox& box, const Before& before) {
    Snapshot now = box.Take();
    std::string out = Join(Differences(before.snapshot, now));
    if (ReadAll(box.Pack()) != before.pack) out += "demo.kxp differs\n";
    if (now.ver != before.snapshot.ver || now.rev != before.snapshot.rev) out += "version differs\n";
    return out;
}

std::vector<testgui::ShownMessage> Recover() {
    size_t before = testgui::ShownMessages().size();
    RecoverAtStart();
    const auto& shown = testgui::ShownMessages();
    return {shown.begin() + static_cast<long>(before), shown.end()};
}

TEST(StartRecovery, PutsBackEverythingAKillLeftAndSaysSo) {
    Sandbox box(TinyLayout());
    Before before = TakeBefore(box);
    BackUpAndDie(box);
    ASSERT_TRUE(Exists(RecordPath(box)));
    DamageAsAKillWould(box);
    // What the record could undo: a pack that no longer opens.
    ASSERT_FALSE(box.Take().packOpens);

    testgui::AnswerNext({wxID_OK});
    auto shown = Recover();

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, kUndoneText);
    EXPECT_EQ(shown[0].caption, kSuccessCaption);
    EXPECT_EQ(Changes(box, before), "");
    EXPECT_TRUE(box.TempFiles().empty());
    EXPECT_FALSE(Exists(RecordPath(box)));
    // The wizard's next update runs as on an installation never touched.
    Outcome run = RunUpdate(box, 1);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].message, kSuccess);
    EXPECT_EQ(Join(Differences(Updated(before.snapshot), box.Take())), "");
    EXPECT_FALSE(Exists(RecordPath(box)));
}

TEST(StartRecovery, AfterTheVersionWasRecordedOnlyRemovesCopiesAndRecord) {
    Sandbox box(TinyLayout());
    BackUpAndDie(box);
    SetDword(kVersionValue, kNewVersion);
    SetDword(kBuildValue, kNewBuild);
    ASSERT_TRUE(WriteAll(box.Full() + "/big.bin", "the update's"));
    Snapshot updated = box.Take();
    updated.files.erase(std::string("online/") + kUndoRecordName);

    auto shown = Recover();

    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Join(Differences(updated, box.Take())), "");
    EXPECT_TRUE(box.TempFiles().empty());
    EXPECT_FALSE(Exists(RecordPath(box)));
}

// A restart whose temporary folder is a tmpfs, or a power cut: the record is
// there, the copies are gone or short. demo.kxp and the version come back from the record; each
// file with a copy is named in the kept-copies box, and nothing else goes.
TEST(StartRecovery, NamesWhatItCannotPutBackWhenTheCopiesAreGone) {
    Sandbox box(TinyLayout());
    Before before = TakeBefore(box);
    BackUpAndDie(box);
    DamageAsAKillWould(box);
    // big.bin's copy came back empty (it never reached the disk); the others are gone.
    UndoRecord record;
    ASSERT_TRUE(DecodeUndoRecord(ReadAll(RecordPath(box)), &record));
    std::string bigCopy;
    for (const SavedTarget& t : record.targets)
        if (t.target == box.Full() + "/big.bin") bigCopy = t.copy;
    for (const std::string& t : box.TempFiles())
        if (t != bigCopy) {
            ASSERT_EQ(unlink(t.c_str()), 0);
        }
    ASSERT_EQ(truncate(bigCopy.c_str(), 0), 0);

    testgui::AnswerNext({wxID_OK, wxID_OK});
    auto shown = Recover();

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].message.rfind(kKeptHeading, 0), 0u) << shown[0].message;
    for (const char* file : {"/full/big.bin", "/full/Data/two.bin", "/online/online.dll"})
        EXPECT_NE(shown[0].message.find(box.Root() + file), std::string::npos) << file;
    EXPECT_EQ(shown[1].message, kUndoneText);
    EXPECT_EQ(ReadAll(box.Pack()), before.pack);
    EXPECT_EQ(box.Take().ver, before.snapshot.ver);
    EXPECT_EQ(box.Take().rev, before.snapshot.rev);
    EXPECT_FALSE(Exists(box.Online() + "/Bin/net.dll"));  // created by the update: no copy needed
    EXPECT_EQ(ReadAll(box.Full() + "/big.bin"), "new bytes");  // not emptied from the short copy
    EXPECT_TRUE(Exists(bigCopy));
}

// A run killed while it made its copies: its own copies go, another run's
// tu_ file stays, nothing else changes.
TEST(StartRecovery, RemovesTheCopiesOfARunKilledWhileItMadeThem) {
    Sandbox box(TinyLayout());
    Before before = TakeBefore(box);
    ASSERT_TRUE(WriteAll(box.Tmp() + "/tu_someoneelse", "theirs"));
    CBackupList list;
    CUndoJournal journal;
    ASSERT_TRUE(journal.Begin(box.Online().c_str(), box.Full().c_str(), &list));
    char* copy = nullptr;
    FILE* f = CreateTempFile(list.copyPrefix, &copy);
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    testgui::AnswerNext({wxID_OK});
    auto shown = Recover();

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, kUndoneText);
    EXPECT_FALSE(Exists(copy));
    EXPECT_TRUE(Exists(box.Tmp() + "/tu_someoneelse"));
    EXPECT_FALSE(Exists(RecordPath(box)));
    EXPECT_EQ(Changes(box, before), "");
    std::free(copy);
}

TEST(StartRecovery, LeavesTheRecordOfAnUpdateRunningNowAlone) {
    Sandbox box(TinyLayout());
    BackUpAndDie(box);
    DamageAsAKillWould(box);
    Bytes damaged = ReadAll(box.Pack());
    testlock::LockHolder running;
    ASSERT_TRUE(running.Start(box.Online()));

    auto shown = Recover();

    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(ReadAll(box.Pack()), damaged);
    EXPECT_TRUE(Exists(RecordPath(box)));
}

// A hostile or damaged record, made from a true one.
struct HostileCase {
    const char* what;
    // Changes the record's bytes, or the decoded record (then re-encoded).
    std::function<void(Bytes*)> bytes;
    std::function<void(UndoRecord*, const Sandbox&)> fields;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

SavedTarget* FirstFile(UndoRecord* r) {
    for (SavedTarget& t : r->targets)
        if (!t.inPack && !t.copy.empty()) return &t;
    return nullptr;
}

const HostileCase kHostile[] = {
    {"truncated", [](Bytes* b) { b->resize(b->size() / 2); }, nullptr},
    {"one byte changed", [](Bytes* b) { (*b)[b->size() / 2] ^= 1; }, nullptr},
    {"empty", [](Bytes* b) { b->clear(); }, nullptr},
    {"a target outside the folders", nullptr,
     [](UndoRecord* r, const Sandbox&) { FirstFile(r)->target = "/etc/passwd"; }},
    {"a target that climbs out", nullptr,
     [](UndoRecord* r, const Sandbox& box) { FirstFile(r)->target = box.Full() + "/../outside.bin"; }},
    {"a copy outside the temporary folder", nullptr,
     [](UndoRecord* r, const Sandbox& box) { FirstFile(r)->copy = box.Online() + "/keep.txt"; }},
    {"a copy not named as the wizard names them", nullptr,
     [](UndoRecord* r, const Sandbox& box) {
         WriteAll(box.Tmp() + "/notacopy", "x");
         FirstFile(r)->copy = box.Tmp() + "/notacopy";
     }},
    {"a copy that is a link", nullptr,
     [](UndoRecord* r, const Sandbox&) {
         std::string copy = FirstFile(r)->copy;
         unlink(copy.c_str());
         symlink("/etc/passwd", copy.c_str());
     }},
    {"another installation's", nullptr,
     [](UndoRecord* r, const Sandbox&) { r->full = "/opt/another/full"; }},
    {"another store's", nullptr, [](UndoRecord* r, const Sandbox&) { r->store = "/var/lib/other.reg"; }},
    {"a pack image of the wrong length", nullptr, [](UndoRecord* r, const Sandbox&) { r->pack.length += 7; }},
};

class HostileRecord : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRecord, IsRefusedWithABoxAndChangesNothing) {
    const HostileCase& c = GetParam();
    Sandbox box(TinyLayout());
    BackUpAndDie(box);
    DamageAsAKillWould(box);
    Bytes bytes = ReadAll(RecordPath(box));
    if (c.bytes) c.bytes(&bytes);
    if (c.fields) {
        UndoRecord record;
        ASSERT_TRUE(DecodeUndoRecord(bytes, &record));
        c.fields(&record, box);
        bytes = EncodeUndoRecord(record);
    }
    ASSERT_TRUE(WriteAll(RecordPath(box), bytes));
    Before damaged = TakeBefore(box);
    std::vector<std::string> temps = box.TempFiles();

    testgui::AnswerNext({wxID_OK});
    auto shown = Recover();

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, kRefusedHeading + RecordPath(box));
    EXPECT_EQ(shown[0].caption, "ERROR");
    EXPECT_EQ(shown[0].style & wxICON_ERROR, wxICON_ERROR);
    EXPECT_EQ(Changes(box, damaged), "");
    EXPECT_EQ(box.TempFiles(), temps);
    EXPECT_EQ(ReadAll(RecordPath(box)), bytes);
}

INSTANTIATE_TEST_SUITE_P(StartRecovery, HostileRecord, ::testing::ValuesIn(kHostile));

}  // namespace
