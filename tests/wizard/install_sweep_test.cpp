// The error sweep: every failable file-system call of a full update (tiny
// payload) is made to fail in turn, once alone and once with every call
// after it, with each of ENOSPC, EIO and EACCES; after each run nothing the
// user had may be lost.
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/gui_test.h"
#include "tests/wizard/install_checks.h"
#include "tests/wizard/install_sandbox.h"

using namespace installtest;

namespace {

bool Completed(const Run& run) {
    return !run.messages.empty() && run.messages[0].message == kSuccess;
}

std::string KeptMessage(const Run& run) {
    for (const testgui::ShownMessage& m : run.messages)
        if (m.message.rfind(kKeptHeading, 0) == 0) return m.message;
    return "";
}

// Checks one swept point; the problems found, one line each.
std::vector<std::string> Check(const Sandbox& box, const Snapshot& before, const Run& run, const Fault& f) {
    std::vector<std::string> problems;
    Snapshot after = box.Take();
    std::string kept = KeptMessage(run);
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
    bool removesFailed = run.lastFailed == "remove" || f.from;
    if (others > 0 && !removesFailed) problems.push_back(std::to_string(others) + " temporary files left");
    if (others > 1 && !f.from) problems.push_back(std::to_string(others) + " temporary files left");
    return problems;
}

TEST(InstallSweep, NothingTheUserHadIsLostWhereverACallFails) {
    unsigned long calls = 0;
    {
        Sandbox box(TinyLayout());
        Run clean = RunUpdate(box, 1);
        ASSERT_TRUE(Completed(clean));
        calls = clean.calls;
    }
    ASSERT_GT(calls, 20u);

    unsigned long swept = 0, lost = 0;
    std::vector<std::string> report;
    for (unsigned long k = 1; k <= calls; ++k) {
        for (bool from : {false, true}) {
            for (int err : {ENOSPC, EIO, EACCES}) {
                Fault fault{k, err, from};
                Sandbox box(TinyLayout());
                Snapshot before = box.Take();
                Run run = RunUpdate(box, 2, fault);
                std::vector<std::string> problems = Check(box, before, run, fault);
                ++swept;
                if (problems.empty()) continue;
                ++lost;
                if (report.size() < 40)
                    report.push_back("call " + std::to_string(k) + " (" + run.lastFailed + ", " +
                                     (from ? "from" : "at") + ", errno " + std::to_string(err) +
                                     "): " + problems[0] + (problems.size() > 1 ? " (+more)" : ""));
            }
        }
    }
    std::printf("error sweep: %lu calls in a full update, %lu points swept, %lu lost something\n", calls,
                swept, lost);
    std::string all;
    for (const std::string& r : report) all += r + "\n";
    EXPECT_EQ(lost, 0u) << all;
}

}  // namespace
