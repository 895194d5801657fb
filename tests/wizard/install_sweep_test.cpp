// The error sweep: every failable file-system call of a full update (tiny
// payload) is made to fail in turn, once alone and once with every call
// after it, with each of ENOSPC, EIO and EACCES; after each run nothing the
// user had may be lost. QUORVANE_SWEEP_STRIDE=n sweeps every n-th call only
// (default 1: all), for builds whose every run is slow. The calls are dealt
// out to kSweepParts cases, so that the sweep runs side by side with itself.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/gui_test.h"
#include "tests/wizard/install_expectations.h"
#include "tests/wizard/install_sandbox.h"
#include "wizard/undo_record.h"

using namespace installtest;

namespace {

// How many cases share the sweep: part p takes the p-th of every kSweepParts
// swept calls.
constexpr unsigned kSweepParts = 4;

// Every how many calls a point is swept (QUORVANE_SWEEP_STRIDE, default 1).
unsigned long SweepStride() {
    const char* text = std::getenv("QUORVANE_SWEEP_STRIDE");
    unsigned long stride = text != nullptr ? std::strtoul(text, nullptr, 10) : 1;
    return stride > 0 ? stride : 1;
}

bool Completed(const Outcome& run) {
    return !run.messages.empty() && run.messages[0].message == kSuccess;
}

std::string KeptMessage(const Outcome& run) {
    for (const testgui::ShownMessage& m : run.messages)
        if (m.message.rfind(kKeptHeading, 0) == 0) return m.message;
    return "";
}

// Checks one swept point; the problems found, one line each.
std::vector<std::string> Check(const Sandbox& box, const Snapshot& before, const Outcome& run, const Fault& f) {
    std::vector<std::string> problems;
    Snapshot after = box.Take();
    std::string kept = KeptMessage(run);
    bool removesFailed = run.lastFailed == "remove" || f.from;
    // An undo record whose removal failed after a complete update is only
    // removed by the next start (the store then holds the new version).
    if (Completed(run) && removesFailed) after.files.erase(std::string("online/") + kUndoRecordName);
    if (Completed(run)) {
        for (const std::string& d : Differences(Updated(before), after)) problems.push_back("completed, but " + d);
    } else {
        bool shown = !run.messages.empty() && run.messages[0].caption == "ERROR";
        if (!shown) problems.push_back("did not complete and said nothing");
        // A failed remove may leave a file the update created; nothing else may.
        for (const std::string& l : Losses(before, after, kept, run.lastFailed == "remove" || f.from))
            problems.push_back(l);
    }
    if (!run.destroyed) problems.push_back("the dialog stayed open");
    // Temporary files: the kept ones, plus at most those whose removal failed.
    size_t named = 0;
    for (const std::string& t : box.TempFiles())
        if (kept.find(t) != std::string::npos) ++named;
    size_t others = box.TempFiles().size() - named;
    if (others > 0 && !removesFailed) problems.push_back(std::to_string(others) + " temporary files left");
    if (others > 1 && !f.from) problems.push_back(std::to_string(others) + " temporary files left");
    return problems;
}

class InstallSweep : public ::testing::TestWithParam<unsigned> {};

TEST_P(InstallSweep, NothingTheUserHadIsLostWhereverACallFails) {
    const unsigned part = GetParam();
    unsigned long calls = 0;
    {
        Sandbox box(TinyLayout());
        Outcome clean = RunUpdate(box, 1);
        ASSERT_TRUE(Completed(clean));
        calls = clean.calls;
    }
    ASSERT_GT(calls, 20u);

    // A failure that never ends, begun inside a change of demo.kxp or between
    // the two registry values, leaves that change half made: the pack's
    // header and directory, or "Ver" without "Rev", are written in place and
    // nothing can be written any more to put them back. Those points are
    // counted apart; every other point must lose nothing.
    auto inherent = [](const Outcome& run, const Fault& f, const std::vector<std::string>& problems) {
        if (!f.from) return false;
        const char* kind = run.status == "Actualizando recursos" ? "entry demo.kxp"
                           : run.status == "Actualizando registro" ? "registry"
                                                                   : nullptr;
        if (kind == nullptr) return false;
        for (const std::string& p : problems) {
            bool ofKind = run.status == "Actualizando registro"
                              ? p.rfind("registry", 0) == 0
                              : p.rfind("entry ", 0) == 0 || p.rfind("demo.kxp", 0) == 0;
            if (!ofKind) return false;
        }
        return true;
    };

    unsigned long swept = 0, lost = 0, halfMade = 0;
    std::vector<std::string> report, halfMadeReport;
    const unsigned long step = SweepStride();
    for (unsigned long k = 1 + part * step; k <= calls; k += kSweepParts * step) {
        for (bool from : {false, true}) {
            for (int err : {ENOSPC, EIO, EACCES}) {
                Fault fault{k, err, from};
                Sandbox box(TinyLayout());
                Snapshot before = box.Take();
                Outcome run = RunUpdate(box, kAnyBoxes, fault);
                std::vector<std::string> problems = Check(box, before, run, fault);
                ++swept;
                if (problems.empty()) continue;
                std::string line = "call " + std::to_string(k) + " [" + run.status + "] (" + run.lastFailed +
                                   ", " + (from ? "from" : "at") + ", errno " + std::to_string(err) +
                                   "): " + problems[0] + (problems.size() > 1 ? " (+more)" : "");
                if (inherent(run, fault, problems)) {
                    ++halfMade;
                    if (err == ENOSPC) halfMadeReport.push_back(line);
                    continue;
                }
                ++lost;
                if (report.size() < 40) report.push_back(line);
            }
        }
    }
    std::printf("error sweep, part %u of %u: %lu calls in a full update, %lu points swept, %lu lost "
                "something, %lu left a half-made pack or registry change under a failure that never ends\n",
                part + 1, kSweepParts, calls, swept, lost, halfMade);
    for (const std::string& r : halfMadeReport) std::printf("  %s\n", r.c_str());
    std::string all;
    for (const std::string& r : report) all += r + "\n";
    EXPECT_EQ(lost, 0u) << all;
}

INSTANTIATE_TEST_SUITE_P(Part, InstallSweep, ::testing::Range(0u, kSweepParts),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param + 1) + "of" + std::to_string(kSweepParts);
                         });

}  // namespace
