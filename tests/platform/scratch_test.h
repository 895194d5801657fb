// A platform test with a scratch folder of its own (m_dir), and the fault seam
// clear when it starts and when it ends; the folder must come off whole.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "platform/sysio_fault.h"
#include "tests/support/scratch_dir.h"

class ScratchTest : public ::testing::Test {
protected:
    explicit ScratchTest(const char* name) : m_scratch(name) {}
    void SetUp() override {
        ASSERT_TRUE(m_scratch.Made());
        sys::fault::Reset();
    }
    void TearDown() override {
        sys::fault::Reset();
        ASSERT_TRUE(m_scratch.Remove());
    }

    testfs::ScratchDir m_scratch;
    const std::string m_dir = m_scratch.Path();
};
