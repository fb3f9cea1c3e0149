// "EMP File System for SDKR2A" (146): the skip placement, the image pages
// unchanged, the mark list of spare positions 0, 1 and 5, and the failure
// reports for a bad MBBS block (block 0) or IFBS block (block 1).
#include <gtest/gtest.h>

#include <array>

#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/ftl/BBMgr_EMP_SDKR2A.h"
#include "tests/support/NthGood.h"
#include "tests/support/SchemeChecks.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 146;

void SmallImage(SchemeFixture& fx) {
    fx.geometry.img_blocks = 12;
    fx.geometry.pages_per_blk = 4;
}

struct Report {
    uint8_t mask;
    uint16_t data;
    bool operator==(const Report& o) const { return mask == o.mask && data == o.data; }
};

std::vector<Report> Reports(SchemeFixture& fx) {
    std::vector<Report> out;
    for (const auto& r : fx.Host().FailReports()) {
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.address, 0u);
        out.push_back({r.dutMask, r.data});
    }
    return out;
}

}  // namespace

TEST(EmpSdkr2aScheme, SkipPlacementAndTheImagesOwnPages) {
    SchemeFixture fx;
    SmallImage(fx);
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{5}, {5, 6}, {}, {2, 9, 2047}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 12u);
    EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 12u);
    // The examples: block 5 bad puts logical 4 on 4 and 5 on 6; 5 and 6 bad, 5 on 7.
    EXPECT_EQ(fx.Physical(0, 4), 4u);
    EXPECT_EQ(fx.Physical(0, 5), 6u);
    EXPECT_EQ(fx.Physical(1, 5), 7u);
    for (int s = 0; s < 4; ++s)
        for (uint32_t k = 0; k < 12; ++k)
            EXPECT_EQ(fx.Physical(s, k), testsupport::NthGood(bad[s], k)) << s << " " << k;

    fx.WindowBlocks(0, 12);
    for (uint32_t b : {0u, 1u, 11u})
        for (uint32_t pg = 0; pg < 4; ++pg) {
            const PageData d = fx.PageGet(b, pg);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_TRUE(fx.PageIs(d.data[0], b, pg));
        }
}

TEST(EmpSdkr2aScheme, AWalkPastTheDeviceLeavesThatSocketOut) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = 64;
    fx.geometry.img_blocks = 60;
    fx.geometry.blk_bad_max = 4;
    fx.geometry.pages_per_blk = 2;
    fx.Construct(kId);
    fx.BadBlocksSet(3, {2, 3, 4});
    fx.Scan();
    EXPECT_EQ(fx.Physical(3, 60), 63u);
    // Socket entry 3 leaves the job: past the device it takes no part in
    // the block, and nothing ends the job.
    fx.ActiveDUTMaskSet(0x7);
    const std::array<uint32_t, MAX_SOCKET_NUM> phys = fx.Translate(61);
    EXPECT_EQ(phys[3], 0xFFFFFFFFu);
    EXPECT_EQ(phys[0], 61u);
    EXPECT_TRUE(fx.Host().FailReports().empty());
}

TEST(EmpSdkr2aScheme, MarkListOfSparePositionsZeroOneAndFive) {
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE("bus of " + std::to_string(width) + " bits");
        SchemeFixture fx;
        SmallImage(fx);
        fx.geometry.data_width = width;
        if (width == 16) {
            fx.geometry.page_size = 1024;
            fx.geometry.spare_size = 32;
        }
        fx.Construct(kId);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        SPECIAL_BBMARK_TABLE* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        const SPECIAL_BBMARK_TABLE want[7] = {3, 3, 0, 0, 0, 3, 15};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(list[i], want[i]) << "entry " << i;
        // A second Initialize keeps the first one's list.
        fx.Scheme()->Initialize();
        EXPECT_EQ(fx.Scheme()->GetSpecialBBmark(), list);
        EXPECT_EQ(fx.Host().MemAllocCount(), 1u);
    }
    // Another bus width, and a host without memory.
    SchemeFixture fx;
    SmallImage(fx);
    fx.geometry.data_width = 32;
    ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "device\tdata width specified niether 16\tnor\t8!?");
    fx.geometry.data_width = 8;
    fx.Host().MemFailAfterSet(0);
    e = ErrorOf([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "No enough memory for the special bad block mark list");
}

TEST(EmpSdkr2aScheme, BadMbbsOrIfbsBlockFailsTheSocket) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;  // in socket entry 2 (shown as Skt2 and DUT2)
        std::vector<std::string> log;
        std::vector<Report> reports;
    };
    const Case cases[] = {
        {"block 0",
         {0, 7},
         {"Block 0 is bad on Skt2", "\tMBBS block of DUT2\tis bad\n"},
         {{0x4, 1}, {0x4, 0}}},
        {"block 1", {1}, {"\tIFBS block of DUT2\tis bad\n"}, {{0x4, 0}}},
        {"blocks 0 and 1",
         {0, 1},
         {"Block 0 is bad on Skt2", "\tMBBS block of DUT2\tis bad\n",
          "\tIFBS block of DUT2\tis bad\n"},
         {{0x4, 1}, {0x4, 0}, {0x4, 0}}},
        {"block 2", {2}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        SmallImage(fx);
        fx.Construct(kId);
        fx.BadBlocksSet(2, c.bad);
        fx.BadBlocksSet(0, {3});
        const size_t before = fx.EventLog().size();
        EXPECT_EQ(fx.Scan(), 0);
        std::vector<std::string> log = fx.EventLog();
        log.erase(log.begin(), log.begin() + long(before));
        // The bad-block report's lines come first.
        while (!log.empty() && log.front().rfind("Skt", 0) == 0) log.erase(log.begin());
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(Reports(fx), c.reports);
    }
}

TEST(EmpSdkr2aScheme, ReportsAnsweredWithEndMakeTheResultOne) {
    // The framework's own report answered "end": nothing more is reported.
    {
        SchemeFixture fx;
        SmallImage(fx);
        fx.Construct(kId);
        fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
        fx.BadBlocksSet(1, {0, 1});
        EXPECT_EQ(fx.Scan(), 1);
        EXPECT_EQ(Reports(fx), (std::vector<Report>{{0x2, 1}}));
        EXPECT_FALSE(fx.EventLogHas("\tMBBS block of DUT3\tis bad\n"));
    }
    // Block 1 alone: the scheme's report answered "end".
    SchemeFixture fx;
    SmallImage(fx);
    fx.Construct(kId);
    fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
    fx.BadBlocksSet(0, {1});
    fx.BadBlocksSet(3, {1});
    EXPECT_EQ(fx.Scan(), 1);
    EXPECT_EQ(Reports(fx), (std::vector<Report>{{0x1, 0}, {0x8, 0}}));
}

TEST(EmpSdkr2aScheme, RegistrationAndDestructorLine) {
    testsupport::ExpectRegistration(kId, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A");

    SchemeFixture fx;
    SmallImage(fx);
    fx.Construct(kId);
    fx.Release();
    const std::string dbg = fx.DebugOutput();
    const size_t own = dbg.find("BBMgr_EMP_SDKR2A:\tdtor\n");
    ASSERT_NE(own, std::string::npos);
    EXPECT_NE(dbg.find("BadBlockMgr: dtor\n", own), std::string::npos);
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
}
