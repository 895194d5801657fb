// One update at a time on one installation: while another process holds
// the lock of either folder, the update stops before it writes anything and
// says that another update is under way; once that holder is killed, the
// update runs.
#include <gtest/gtest.h>
#include <string>
#include <wx/msgdlg.h>

#include "tests/support/lock_holder.h"
#include "tests/wizard/install_expectations.h"
#include "tests/wizard/install_sandbox.h"

using namespace installtest;

namespace {

TEST(InstallLock, AnUpdateRunsOnlyWhenNoOtherHoldsTheInstallation) {
    for (const char* held : {"online", "full"}) {
        SCOPED_TRACE(std::string("held: ") + held);
        Sandbox box(TinyLayout());
        Snapshot before = box.Take();
        testlock::LockHolder other;
        ASSERT_TRUE(other.Start(box.Root() + "/" + held));

        Outcome refused = RunUpdate(box, 1);

        ASSERT_EQ(refused.messages.size(), 1u);
        EXPECT_EQ(refused.messages[0].message, kOtherUpdateText);
        EXPECT_EQ(refused.messages[0].caption, "ERROR");
        EXPECT_EQ(refused.messages[0].style & ~wxOK, wxICON_ERROR);
        EXPECT_TRUE(refused.destroyed);
        EXPECT_EQ(refused.overall, 0);
        EXPECT_EQ(Join(Differences(before, box.Take())), "") << "written although locked";
        EXPECT_TRUE(box.TempFiles().empty());

        other.Kill();  // as a user ends a hung program: the kernel drops its lock
        Outcome run = RunUpdate(box, 1);
        ExpectCompleteSuccess(run);
        EXPECT_EQ(Join(Differences(Updated(before), box.Take())), "");
    }
}

}  // namespace
