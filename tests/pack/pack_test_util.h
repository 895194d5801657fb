// Shared bits of the pack tests: a scratch folder and an open-descriptor count.
#pragma once

#include "tests/support/pack_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace packtest {

class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/pack_test_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_dir = templ;
        m_pack = m_dir + "/demo.kxp";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    static int OpenDescriptors() {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
        return n;
    }
    std::string m_dir;
    std::string m_pack;
};

// Little-endian pieces for expected bytes spelled out in a test.
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
// Byte by byte: GCC 12 at -O3 warns falsely (-Wstringop-overflow) about the
// range insert here.
inline void Str(Bytes& out, const char* s, size_t withNul) {
    for (size_t i = 0; i < withNul; ++i) out.push_back(static_cast<uint8_t>(s[i]));
}

}  // namespace packtest
