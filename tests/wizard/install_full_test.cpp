// The whole update on the sample payload (95 + 62 files, 30 pack entries):
// some targets there already, some read-only, some pack entries present.
#include <algorithm>
#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include "payload/payload.h"
#include "tests/wizard/install_checks.h"
#include "tests/wizard/install_sandbox.h"

using namespace installtest;

namespace {

std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

Layout SampleLayout() {
    Layout l;
    l.ver = 0x00010001;
    l.rev = 7;  // 1.1.7
    for (uint32_t i = 0; i < g_fullEditionTable.count; ++i) {
        if (i % 3 != 0) continue;
        std::string rel = Slashes(g_fullEditionTable[i].name);
        l.fullFiles[rel] = Pattern(i * 97 % 5000, i);
        if (i % 2 == 0) l.readOnly.push_back("full/" + rel);
    }
    for (uint32_t i = 0; i < g_onlineTable.count; ++i) {
        if (i % 4 != 1) continue;
        std::string rel = Slashes(g_onlineTable[i].name);
        l.onlineFiles[rel] = Pattern(i * 31 % 40000, 1000 + i);
        l.readOnly.push_back("online/" + rel);
    }
    l.onlineFiles["saves/slot1.sav"] = "the player's own";
    for (uint32_t i = 0; i < g_packEntryTable.count; i += 2) {
        std::string name = g_packEntryTable[i].name;
        size_t split = name.find('\\');
        l.entries.push_back({name.substr(0, split), name.substr(split + 1), Pattern(i * 1013 % 70000, 2000 + i)});
    }
    l.entries.push_back({"texs", "untouched.tex", Pattern(777, 7)});
    return l;
}

TEST(InstallFullUpdate, SamplePayloadInstallsWholeAndLeavesNothingBehind) {
    ASSERT_GT(g_fullEditionTable.count, 0u) << "the sample payload is linked";
    Sandbox box(SampleLayout());
    Snapshot before = box.Take();
    ASSERT_TRUE(before.packOpens);

    Outcome run = RunUpdate(box, 1);

    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].message, kSuccess);
    EXPECT_EQ(run.messages[0].caption, kSuccessCaption);
    EXPECT_EQ(run.messages[0].style & ~wxOK, wxICON_INFORMATION);
    EXPECT_TRUE(run.destroyed);
    EXPECT_EQ(run.overall, 6);
    EXPECT_EQ(run.step, static_cast<int>(g_packEntryTable.count));
    EXPECT_EQ(run.stepRange, static_cast<int>(g_packEntryTable.count));

    Snapshot after = box.Take();
    std::string differences;
    for (const std::string& d : Differences(Updated(before), after)) differences += d + "\n";
    EXPECT_EQ(differences, "");
    EXPECT_EQ(after.files["online/saves/slot1.sav"], "the player's own");
    EXPECT_TRUE(box.TempFiles().empty());
}

}  // namespace
