// Running out of memory: an operation with a failure result reports it there
// and the packer goes on working; the index's Insert, which has none, stops
// the program with a message. Memory is cut with RLIMIT_AS in a child process;
// AddressSanitizer reserves its shadow memory up front, so its builds skip.
#include "pack/name_index.h"
#include "pack/packer.h"
#include "tests/pack/pack_test_util.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define PACK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PACK_TEST_ASAN 1
#endif
#endif

namespace {

using namespace packtest;

#ifdef PACK_TEST_ASAN
constexpr bool kCanLimitMemory = false;
#else
constexpr bool kCanLimitMemory = true;
#endif

// Lets the address space grow by at most `more` bytes from here on; 0 lifts the limit.
void LimitAddressSpace(size_t more) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    if (more == 0) {
        limit.rlim_cur = limit.rlim_max;
    } else {
        size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        limit.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + more;
    }
    setrlimit(RLIMIT_AS, &limit);
}

// Runs body in a child process; its exit code, or -1 when it did not exit.
int InChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Memory : public PackTest {
protected:
    void SetUp() override {
        if (!kCanLimitMemory) GTEST_SKIP() << "address sanitizer: no address-space limit";
        PackTest::SetUp();
    }
};

// Whichever allocation of an open fails, the open is refused and leaves the
// object as constructed; with memory back, the same object opens the pack.
TEST_F(Memory, AnOpenOutOfMemoryIsRefusedAndTheNextSucceeds) {
    constexpr int kEntries = 50000;  // some 15 MiB in memory
    PackBuilder b = DemoPack();
    for (int i = 0; i < kEntries; ++i) b.AddFile("archivo_" + std::to_string(i) + ".tex", i % 3, "d");
    ASSERT_TRUE(b.WriteTo(m_pack));
    for (size_t more : {size_t{64} << 10, size_t{1} << 20, size_t{2} << 20, size_t{4} << 20, size_t{6} << 20}) {
        const int code = InChild([&] {
            CPacker packer;
            LimitAddressSpace(more);
            const int result = packer.Open(m_pack.c_str(), CPacker::kReadWrite);
            const bool clean = packer.EntryCount() == 0 && packer.EntryCapacity() == 0;
            LimitAddressSpace(0);
            if (result != CPacker::kRefused || !clean) return 1;
            if (packer.Open(m_pack.c_str(), CPacker::kReadWrite) != CPacker::kOpened) return 2;
            return packer.FindEntry("hqwavs\\archivo_49999.tex") >= 0 ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << "address space limited to " << more << " bytes more";
    }
}

TEST_F(Memory, AnAddOutOfMemoryFailsUnwritten) {
    ASSERT_TRUE(DemoPack().WriteTo(m_pack));
    const Bytes before = ReadFile(m_pack);
    const std::string name(std::string(64 << 20, 'n') + ".tex");  // its copy cannot be made
    const int code = InChild([&] {
        CPacker packer;
        if (packer.Open(m_pack.c_str(), CPacker::kReadWrite) != CPacker::kOpened) return 1;
        LimitAddressSpace(size_t{1} << 20);
        const int32_t result = packer.AddFile(name.c_str(), 0, "DATA", 4);
        LimitAddressSpace(0);
        if (result != CPacker::kAddFailed || packer.EntryCount() != 3) return 2;
        if (ReadFile(m_pack) != before) return 3;
        return packer.AddFile("nuevo.tex", 0, "DATA", 4) == 3 ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(Memory, TheIndexReportsItsBucketsAndStopsInAnInsert) {
    EXPECT_EQ(InChild([] {
                  LimitAddressSpace(size_t{1} << 20);
                  CNameIndex index(1 << 28);  // 4 GiB of buckets
                  return index.Allocated() ? 1 : 0;
              }),
              0);
    const std::string key(64 << 20, 'k');
    CNameIndex index(64);
    EXPECT_DEATH(
        {
            LimitAddressSpace(size_t{1} << 20);
            index.Insert(key.c_str());
        },
        "kxPack: out of memory: the name index's string pool");
}

}  // namespace
