// A platform test with a scratch folder of its own (dir_), and the fault seam
// clear when it starts and when it ends; the folder must come off whole.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "platform/sysio_fault.h"
#include "tests/support/scratch_dir.h"

class ScratchTest : public ::testing::Test {
protected:
    explicit ScratchTest(const char* name) : scratch_(name) {}
    void SetUp() override {
        ASSERT_TRUE(scratch_.Made());
        sys::fault::Reset();
    }
    void TearDown() override {
        sys::fault::Reset();
        ASSERT_TRUE(scratch_.Remove());
    }

    testfs::ScratchDir scratch_;
    const std::string dir_ = scratch_.Path();
};
