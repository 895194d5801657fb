// Failed reads and writes, injected call by call through the file-system seam.
#include "pack/packer.h"
#include "platform/sysio_fault.h"
#include "tests/pack/pack_test_util.h"

#include <cerrno>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace packtest;

class Faults : public PackTest {
protected:
    void SetUp() override {
        PackTest::SetUp();
        PackBuilder b = DemoPack();
        b.AddFile("botones.tex", 0, "0123456789");
        b.AddFile("uno.wav", 1, "UNO");
        m_original = b.Build();
        ASSERT_TRUE(WriteFile(m_pack, m_original));
    }
    void TearDown() override {
        sys::fault::Reset();
        PackTest::TearDown();
    }
    // The failable calls an operation makes when nothing fails.
    template <typename Op>
    unsigned long CallsOf(Op op) {
        EXPECT_TRUE(WriteFile(m_pack, m_original));
        CPacker packer;
        EXPECT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
        sys::fault::Reset();
        op(packer);
        const unsigned long calls = sys::fault::Calls();
        EXPECT_TRUE(WriteFile(m_pack, m_original));
        return calls;
    }
    // The file opens and holds exactly the names given, each with its data.
    void ExpectPackHolds(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& what) {
        CPacker packer;
        ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadOnly), CPacker::kOpened) << what;
        EXPECT_EQ(packer.EntryCount(), entries.size()) << what;
        for (const auto& [name, data] : entries) {
            const int32_t slot = packer.OpenEntry(name.c_str());
            ASSERT_GE(slot, 0) << what << ": " << name;
            std::string read(data.size() + 1, '\0');
            EXPECT_EQ(packer.ReadEntry(slot, read.data(), static_cast<uint32_t>(read.size())), data.size())
                << what << ": " << name;
            EXPECT_EQ(read.substr(0, data.size()), data) << what << ": " << name;
        }
    }
    const std::vector<std::pair<std::string, std::string>> m_before = {
        {"texs", ""}, {"hqwavs", ""}, {"lqwavs", ""}, {"texs\\botones.tex", "0123456789"}, {"hqwavs\\uno.wav", "UNO"}};
    Bytes m_original;
};

TEST_F(Faults, OpenReportsAFailedOpenOrRead) {
    for (unsigned long k : {1ul, 2ul, 3ul}) {  // fopen, header read, directory read
        sys::fault::Reset();
        sys::fault::FailAt(k, EIO);
        CPacker packer;
        EXPECT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), k == 1 ? CPacker::kNotOpened : CPacker::kRefused) << k;
        EXPECT_EQ(packer.EntryCount(), 0u);
    }
}

// Every failed write of an add gives -2, leaves nothing in memory, and puts
// the previous header and directory back, so the pack opens as it was.
TEST_F(Faults, AFailedAddIsReportedAndUndone) {
    const std::string big(0x40000 + 5, 'B');  // two data blocks
    const unsigned long calls = CallsOf([&](CPacker& p) {
        EXPECT_GE(p.AddFile("nuevo.tex", 0, big.data(), static_cast<uint32_t>(big.size())), 0);
    });
    ASSERT_EQ(calls, 2u + 4u);  // 2 data blocks, header write + flush, directory write + flush
    for (unsigned long k = 1; k <= calls; ++k) {
        const std::string what = "failing call " + std::to_string(k);
        // Opens the pack and runs the add with call k of it failing.
        auto failAdd = [&](CPacker& packer) {
            ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
            sys::fault::Reset();
            sys::fault::FailAt(k, ENOSPC);
            EXPECT_EQ(packer.AddFile("nuevo.tex", 0, big.data(), static_cast<uint32_t>(big.size())), CPacker::kAddFailed) << what;
            sys::fault::Reset();
        };
        ASSERT_TRUE(WriteFile(m_pack, m_original));
        {
            CPacker packer;
            failAdd(packer);
            EXPECT_EQ(packer.EntryCount(), 5u) << what;
            EXPECT_EQ(packer.FindEntry("texs\\nuevo.tex"), -1) << what;
        }
        ExpectPackHolds(m_before, what);
        // A packer goes on working after the failure.
        {
            CPacker packer;
            failAdd(packer);
            EXPECT_GE(packer.AddFile("otro.tex", 0, "OTRO", 4), 0) << what;
        }
        std::vector<std::pair<std::string, std::string>> after = m_before;
        after.push_back({"texs\\otro.tex", "OTRO"});
        ExpectPackHolds(after, what + ", then a good add");
    }
}

// A failed write of a deletion gives false; a header that did not reach the
// file leaves the file as it was, and the next good change writes everything.
TEST_F(Faults, AFailedDeletionIsReported) {
    const unsigned long calls = CallsOf([](CPacker& p) { EXPECT_TRUE(p.DeleteEntryByName("texs\\botones.tex")); });
    ASSERT_EQ(calls, 4u);
    for (unsigned long k = 1; k <= calls; ++k) {
        const std::string what = "failing call " + std::to_string(k);
        ASSERT_TRUE(WriteFile(m_pack, m_original));
        {
            CPacker packer;
            ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
            sys::fault::Reset();
            sys::fault::FailAt(k, EIO);
            EXPECT_FALSE(packer.DeleteEntryByName("texs\\botones.tex")) << what;
            sys::fault::Reset();
            if (k == 1) {
                EXPECT_EQ(ReadFile(m_pack), m_original) << what;
            }
            EXPECT_GE(packer.AddFile("otro.tex", 0, "OTRO", 4), 0) << what;
        }
        ExpectPackHolds({{"texs", ""}, {"hqwavs", ""}, {"lqwavs", ""}, {"hqwavs\\uno.wav", "UNO"},
                         {"texs\\otro.tex", "OTRO"}},
                        what);
    }
}

TEST_F(Faults, AFailedChildDeletionStopsTheFolderWalk) {
    CPacker packer;
    ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    sys::fault::Reset();
    sys::fault::FailAt(3, EIO);  // the directory write after removing botones.tex
    EXPECT_FALSE(packer.DeleteEntryByName("texs"));
    sys::fault::Reset();
    EXPECT_GE(packer.FindEntry("texs"), 0);  // the folder stays
    EXPECT_EQ(packer.FindEntry("texs\\botones.tex"), -1);
}

TEST_F(Faults, AnAddPastFourGiBIsRefusedUnwritten) {
    // A header whose directory offset lies near the 32-bit limit: the pack is
    // sparse, so the file is big on paper only.
    Header h;
    h.directoryOffset = 0xFFFFFF00u;
    Bytes bytes = HeaderBytes(h);
    ASSERT_TRUE(WriteFile(m_pack, bytes));
    ASSERT_EQ(truncate(m_pack.c_str(), 0xFFFFFF00LL), 0);
    CPacker packer;
    ASSERT_EQ(packer.Open(m_pack.c_str(), CPacker::kReadWrite), CPacker::kOpened);
    sys::fault::Reset();
    const std::string data(0x100, 'x');
    EXPECT_EQ(packer.AddFile("too.much", -1, data.data(), 0x100), CPacker::kAddFailed);  // would end at 4 GiB
    EXPECT_EQ(sys::fault::Calls(), 0u);                                // nothing written
    EXPECT_GE(packer.AddFile("fits", -1, data.data(), 0xFF), 0);       // ends at 4 GiB - 1
    CPacker reopened;
    ASSERT_EQ(reopened.Open(m_pack.c_str(), CPacker::kReadOnly), CPacker::kOpened);
    const int32_t slot = reopened.OpenEntry("FITS");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(reopened.Entry(slot)->m_dataOffset, 0xFFFFFF00u);
    char buffer[0x100];
    EXPECT_EQ(reopened.ReadEntry(slot, buffer, sizeof buffer), 0xFFu);
}

}  // namespace
