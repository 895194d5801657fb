// The whole update on the sample payload (95 + 62 files, 30 pack entries):
// some targets there already, some read-only, some pack entries present.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include "payload/payload.h"
#include "tests/wizard/install_expectations.h"
#include "tests/wizard/install_sandbox.h"

using namespace installtest;

namespace {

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

// What the measurement below runs on: an installation in which every target
// exists, with as many bytes as its new form, so that the backups copy what
// `cp -r dst dst.bak` copies; and the new files as cp gets them.
struct MeasureWork {
    Layout layout;
    std::map<std::string, Bytes> fresh;  // relative to the sandbox's "new" folder
    std::vector<std::string> flushed;    // what both sides flush, relative to the sandbox
    uint64_t bytes = 0;
};

MeasureWork MakeMeasureWork() {
    MeasureWork w;
    w.layout.ver = 0x00010001;
    w.layout.rev = 7;
    auto add = [&](const PayloadTable& table, std::map<std::string, Bytes>& old, const char* dir) {
        for (uint32_t i = 0; i < table.count; ++i) {
            std::string rel = Slashes(table[i].name);
            old[rel] = Pattern(table[i].size, i + 1);
            w.fresh[std::string(dir) + "/" + rel] = Bytes(reinterpret_cast<const char*>(table[i].data), table[i].size);
            w.flushed.push_back(std::string(dir) + "/" + rel);
        }
    };
    add(g_fullEditionTable, w.layout.fullFiles, "full");
    add(g_onlineTable, w.layout.onlineFiles, "online");
    for (uint32_t i = 0; i < g_packEntryTable.count; ++i) {
        std::string name = g_packEntryTable[i].name;
        size_t split = name.find('\\');
        w.layout.entries.push_back({name.substr(0, split), name.substr(split + 1),
                                    Pattern(g_packEntryTable[i].size, 500 + i)});
        char numbered[16];  // table order is the order in which the shell's glob lists them
        std::snprintf(numbered, sizeof numbered, "%05u", i);
        w.fresh[std::string("entries/") + numbered] =
            Bytes(reinterpret_cast<const char*>(g_packEntryTable[i].data), g_packEntryTable[i].size);
    }
    w.flushed.push_back("online/demo.kxp");
    for (const auto& [rel, data] : w.fresh) w.bytes += data.size();
    return w;
}

// The embedded payload's pages: read once, so that they are in the page cache
// like the cp side's sources, then dropped from this process's mapping, so
// that the update faults them in again as a freshly started program does.
void SettlePayload() {
    uintptr_t low = UINTPTR_MAX, high = 0;
    volatile unsigned char sink = 0;
    const long page = sysconf(_SC_PAGESIZE);
    for (const PayloadTable* table : {&g_fullEditionTable, &g_onlineTable, &g_packEntryTable}) {
        for (uint32_t i = 0; i < table->count; ++i) {
            const PayloadFile& f = (*table)[i];
            if (f.size == 0) continue;
            for (uint32_t at = 0; at < f.size; at += static_cast<uint32_t>(page)) sink = sink + f.data[at];
            low = std::min(low, reinterpret_cast<uintptr_t>(f.data));
            high = std::max(high, reinterpret_cast<uintptr_t>(f.data) + f.size);
        }
    }
    // Whole pages inside the payload only: the read-only data holds nothing
    // else that a dropped page would lose, and the edges may.
    uintptr_t first = (low + page - 1) / page * page, last = high / page * page;
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// Both sides start from here: everything written so far is on the disk, and
// the sources (old files, new files, the payload) are in the page cache.
void Settle() {
    ASSERT_EQ(std::system("sync"), 0);
    SettlePayload();
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeUpdate(const MeasureWork& w) {
    Sandbox box(w.layout);
    Settle();
    Outcome run = RunUpdate(box, 1);
    EXPECT_EQ(run.messages.size(), 1u);
    if (run.messages.empty() || run.messages[0].message != kSuccess) ADD_FAILURE() << "the update failed";
    return run.seconds;
}

// The same work with cp: backups of both folders (demo.kxp among them, which
// holds the old entries), the new files over the old, the new entries
// appended to demo.kxp, every written file and demo.kxp flushed to the disk
// with fdatasync -- as the update flushes what it wrote before it records the
// version -- and the backups removed.
double TimeCp(const MeasureWork& w) {
    Sandbox box(w.layout);
    const std::string r = box.Root();
    for (const auto& [rel, data] : w.fresh) {
        std::string path = r + "/new/" + rel;
        std::string cmd = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(WriteAll(path, data));
    }
    Bytes list;
    for (const std::string& rel : w.flushed) list += rel + '\0';
    EXPECT_TRUE(WriteAll(r + "/flushed.list", list));
    std::string cmd = "cd '" + r + "' && "
                      "cp -r full full.bak && cp -rT new/full full && "
                      "cp -r online online.bak && cp -rT new/online online && "
                      "cat new/entries/* >>online/demo.kxp && "
                      "xargs -0 -a flushed.list sync -d -- && "
                      "rm -rf full.bak online.bak";
    Settle();
    auto start = std::chrono::steady_clock::now();
    int status = std::system(cmd.c_str());
    double seconds = Seconds(start);
    EXPECT_EQ(status, 0);
    return seconds;
}

std::string List(const std::vector<double>& seconds) {
    std::string out;
    char one[32];
    for (double s : seconds) {
        std::snprintf(one, sizeof one, "%s%.3f", out.empty() ? "" : " ", s);
        out += one;
    }
    return out;
}

// Not a test: scripts/measure-update runs it (it is disabled otherwise) to
// time the whole update against cp doing the same work on the same file
// system, from the same state. The sides alternate which goes first; the
// figure is the ratio of the best times.
TEST(InstallMeasure, DISABLED_WholeUpdateAgainstCp) {
    constexpr int kRounds = 7;
    const MeasureWork w = MakeMeasureWork();
    std::vector<double> update, cp;
    for (int round = 0; round < kRounds; ++round) {
        bool updateFirst = round % 2 == 0;
        if (updateFirst) update.push_back(TimeUpdate(w));
        cp.push_back(TimeCp(w));
        if (!updateFirst) update.push_back(TimeUpdate(w));
        if (HasFailure()) return;
    }
    double bestUpdate = *std::min_element(update.begin(), update.end());
    double bestCp = *std::min_element(cp.begin(), cp.end());
    std::printf("payload %.1f MiB in %u + %u files and %u pack entries\n", w.bytes / 1048576.0,
                g_fullEditionTable.count, g_onlineTable.count, g_packEntryTable.count);
    std::printf("whole update: best %.3f s of %d (%s)\n", bestUpdate, kRounds, List(update).c_str());
    std::printf("cp pair:      best %.3f s of %d (%s)\n", bestCp, kRounds, List(cp).c_str());
    std::printf("ratio whole update / cp pair: %.2f\n", bestUpdate / bestCp);
}

}  // namespace
