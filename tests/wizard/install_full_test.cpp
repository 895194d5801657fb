// The whole update on the sample payload (95 + 62 files, 30 pack entries):
// some targets there already, some read-only, some pack entries present.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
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

    ExpectCompleteSuccess(run);

    Snapshot after = box.Take();
    EXPECT_EQ(Join(Differences(Updated(before), after)), "");
    EXPECT_EQ(after.files["online/saves/slot1.sav"], "the player's own");
    EXPECT_TRUE(box.TempFiles().empty());
}

// Not a test: scripts/measure-update runs it (it is disabled otherwise) to
// time the whole update against cp doing the same work on the same file
// system. Every target exists beforehand, with as many bytes as its new form,
// so that the backups copy what `cp -r dst dst.bak` copies.
TEST(InstallMeasure, DISABLED_WholeUpdateAgainstCp) {
    Layout l;
    l.ver = 0x00010001;
    l.rev = 7;
    std::map<std::string, Bytes> fresh;  // the new files, as cp gets them
    auto add = [&](const PayloadTable& table, std::map<std::string, Bytes>& old, const char* dir) {
        for (uint32_t i = 0; i < table.count; ++i) {
            std::string rel = Slashes(table[i].name);
            old[rel] = Pattern(table[i].size, i + 1);
            fresh[std::string(dir) + "/" + rel] = Bytes(reinterpret_cast<const char*>(table[i].data), table[i].size);
        }
    };
    add(g_fullEditionTable, l.fullFiles, "full");
    add(g_onlineTable, l.onlineFiles, "online");
    for (uint32_t i = 0; i < g_packEntryTable.count; ++i) {
        std::string name = g_packEntryTable[i].name;
        size_t split = name.find('\\');
        l.entries.push_back({name.substr(0, split), name.substr(split + 1), Pattern(g_packEntryTable[i].size, 500 + i)});
        fresh["online/pack/" + Slashes(name)] =
            Bytes(reinterpret_cast<const char*>(g_packEntryTable[i].data), g_packEntryTable[i].size);
    }
    uint64_t bytes = 0;
    for (const auto& [rel, data] : fresh) bytes += data.size();

    const int rounds = 3;
    double bestUpdate = 1e9, bestCp = 1e9;
    for (int round = 0; round < rounds; ++round) {
        {
            Sandbox box(l);
            Outcome run = RunUpdate(box, 1);
            ASSERT_EQ(run.messages.size(), 1u);
            ASSERT_EQ(run.messages[0].message, kSuccess);
            bestUpdate = std::min(bestUpdate, run.seconds);
        }
        {
            Sandbox box(l);
            for (const auto& [rel, data] : fresh) {
                std::string path = box.Root() + "/new/" + rel;
                std::string cmd = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
                ASSERT_EQ(std::system(cmd.c_str()), 0);
                ASSERT_TRUE(WriteAll(path, data));
            }
            std::string r = box.Root();
            std::string cmd = "chmod -R u+w '" + r + "' && sync && cd '" + r + "' && " +
                              "start=$(date +%s.%N) && " +
                              "cp -r full full.bak && cp -rT new/full full && "
                              "cp -r online online.bak && cp -rT new/online online && "
                              "end=$(date +%s.%N) && echo \"$end - $start\" | bc > cp_seconds";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            bestCp = std::min(bestCp, std::stod(ReadAll(r + "/cp_seconds")));
        }
    }
    std::printf("payload %.1f MiB in %u + %u files and %u pack entries\n", bytes / 1048576.0,
                g_fullEditionTable.count, g_onlineTable.count, g_packEntryTable.count);
    std::printf("whole update (backups included): %.3f s; cp pair: %.3f s; ratio %.2f (best of %d)\n",
                bestUpdate, bestCp, bestUpdate / bestCp, rounds);
}

}  // namespace
