// The skip variants with ECC names: "Skip With Monahans ECC" (192), "Skip
// With ReedSolomonECC" (242), "Skip with Check image ECC" (254) and "SKIP
// OMAP4FX7500" (228). None computes a code: the image goes out as it is.
#include <gtest/gtest.h>

#include <array>

#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/BadBlockReport.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/NthGood.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

struct Variant {
    uint32_t id;
    const char* file;
    const char* dtor;
    bool block0_fixed;
    bool block0_fails;
    uint32_t extra;  // logical blocks beyond the skip scheme's count
    bool is_skip;    // a BBMgr_Skip object
};

const Variant kVariants[] = {
    {192, "BBMgr_Skip_Monahans_ECC", "BBMgr_Skip_Monahans_ECC: dtor\n", false, true, 0, false},
    {242, "BBMgr_Skip_With_ReedSolomonECC", "BBMgr_MTK6516: dtor\n", false, true, 1, true},
    {254, "BBMgr_Skip_with_Check_image_ECC", "BBMgr_Skip_with_Check_image_ECC: dtor\n", true, false,
     0, true},
    {228, "BBMgr_SKIP_OMAP4FX7500", "BBMgr_SKIP_OMAP4FX7500: dtor\n", true, true, 0, true},
};

using testsupport::NthGood;

std::set<uint32_t> Range(uint32_t first, uint32_t count) {
    std::set<uint32_t> s;
    for (uint32_t i = 0; i < count; ++i) s.insert(first + i);
    return s;
}

}  // namespace

TEST(SkipEccVariants, PlaceAsTheSkipSchemeAndWriteTheImage) {
    const std::set<uint32_t> bad[4] = {{2, 3}, {}, {1, 5, 6, 7, 2000}, {60, 61, 2046, 2047}};
    for (const Variant& v : kVariants) {
        SCOPED_TRACE("id " + std::to_string(v.id));
        SchemeFixture fx;
        fx.Construct(v.id);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u + v.extra);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2008u + v.extra);
        EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(fx.Scheme()) != nullptr, v.is_skip);
        EXPECT_EQ(fx.Scheme()->NeedBBMStyleErase(), v.id == 254);
        EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(5), 0);
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
        ASSERT_EQ(fx.Scan(), 0);
        for (int s = 0; s < 4; ++s) {
            const std::vector<uint32_t> got = fx.Placement(s, 2008);
            for (uint32_t l = 0; l < got.size(); ++l)
                ASSERT_EQ(got[l], NthGood(bad[s], l)) << "socket entry " << s << " logical " << l;
        }
        fx.WindowBlocks(10, 2);
        for (uint32_t page : {0u, 1u, 63u}) {
            const PageData d = fx.PageGet(11, page);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_TRUE(fx.PageIs(d.data[0], 11, page));
        }
    }
}

TEST(SkipEccVariants, SmallImageBoundsTheCount) {
    for (const Variant& v : kVariants) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 10;
        fx.geometry.pages_per_blk = 2;
        fx.Construct(v.id);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 10u + v.extra) << v.id;
        fx.Scan();
        // The extra block of 242 lies past the image: the host's flag keeps
        // it from being programmed, and asking for its data is refused.
        EXPECT_EQ(fx.Host().FlagGet(1, 10), 0);
        fx.WindowBlocks(0, 10);
        if (v.extra) {
            EXPECT_EQ(RaisedBy([&] { fx.PageGet(10, 0); }).code, host_error::kOutsideImage);
        }
    }
}

TEST(SkipEccVariants, BadBlockZero) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE("id " + std::to_string(v.id));
        SchemeFixture fx;
        fx.Construct(v.id);
        fx.BadBlocksSet(2, {0});
        fx.BadBlocksSet(1, {1});
        EXPECT_EQ(fx.Scan(), 0);
        const auto& reports = fx.Host().FailReports();
        if (v.block0_fails) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].dutMask, 0x4);
            EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt2"));
        } else {
            EXPECT_TRUE(reports.empty());
        }
        const auto zero = fx.Translate(0);
        const auto one = fx.Translate(1);
        if (v.block0_fixed) {
            for (int s = 0; s < 4; ++s) EXPECT_EQ(zero[s], 0u) << s;
            EXPECT_EQ(one[2], 2u) << "physical block 1 receives no data";
        } else {
            EXPECT_EQ(zero[2], 1u);
            EXPECT_EQ(one[2], 2u);
        }
        EXPECT_EQ(zero[1], 0u);
        EXPECT_EQ(one[1], 2u);
        EXPECT_EQ(one[0], 1u);
    }
}

TEST(SkipEccVariants, CheckImageChecksWithoutTheBlockZeroTest) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        const char* text;  // null: the socket passes
        uint32_t listed;   // after the checks
    };
    const Case cases[] = {
        {"block 0 and one in the required-good area",
         {0, 25},
         "Bad block in Required good block area on Skt3",
         2},
        {"block 0 only", {0}, nullptr, 1},
        {"area edges", {19, 30}, nullptr, 2},
        {"first block of the area", {20}, "Bad block in Required good block area on Skt3", 1},
        {"too many, one in the area", Range(21, 41), "To many bad blocks on Skt3, need:42 blocks",
         40},
        {"exactly the maximum", Range(100, 40), nullptr, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Set("Required good block area: Start block", 20);
        fx.Set("Required good block area: Number of blocks", 10);
        fx.Construct(254);
        fx.BadBlocksSet(1, c.bad);
        EXPECT_EQ(fx.Scan(), 0);
        const auto& reports = fx.Host().FailReports();
        if (c.text) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].dutMask, 0x2);
            EXPECT_TRUE(fx.EventLogHas(c.text));
            // One text per socket.
            int texts = 0;
            for (const auto& e : fx.EventLog())
                if (e.rfind("To many", 0) == 0 || e.rfind("Bad block in", 0) == 0) ++texts;
            EXPECT_EQ(texts, 1);
        } else {
            EXPECT_TRUE(reports.empty());
        }
        // The report asked again shows the list after the checks.
        EXPECT_EQ(bbreport::ReportNow(fx, 1).listed.size(), c.listed);
    }
    // The host's "end" answer is the result.
    SchemeFixture fx;
    fx.Set("Required good block area: Start block", 20);
    fx.Set("Required good block area: Number of blocks", 10);
    fx.Construct(254);
    fx.BadBlocksSet(0, {22});
    fx.BadBlocksSet(3, {0, 23});
    fx.Host().FailAnswerSet(0);
    EXPECT_EQ(fx.Scan(), 1);
    EXPECT_EQ(fx.Host().FailReports().size(), 2u);
}

// Past the device's end a socket takes no part in the block, active or not;
// nothing ends the job for the gang.
TEST(SkipEccVariants, WalkPastTheDeviceNamesNoBlock) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE("id " + std::to_string(v.id));
        SchemeFixture fx;
        fx.Construct(v.id);
        fx.BadBlocksSet(3, Range(1000, 40));
        fx.Scan();
        EXPECT_EQ(fx.Physical(3, 2007), 2047u);
        const uint32_t beyond = 2008;  // 242's extra block; past the count for the others
        std::array<uint32_t, MAX_SOCKET_NUM> phys{};
        ProgAPIError e = RaisedBy([&] { phys = fx.Translate(beyond); });
        EXPECT_EQ(e.code, 0u) << e.what();
        EXPECT_EQ(phys[3], 0xFFFFFFFFu);
        EXPECT_EQ(phys[0], beyond);
        fx.ActiveDUTMaskSet(0x7);
        e = RaisedBy([&] { phys = fx.Translate(beyond); });
        EXPECT_EQ(e.code, 0u) << e.what();
        EXPECT_EQ(phys[3], 0xFFFFFFFFu);
    }
}

TEST(SkipEccVariants, DebugLinesAndSwapBuff) {
    for (const Variant& v : kVariants) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        fx.geometry.pages_per_blk = 2;
        fx.Construct(v.id);
        fx.Scan();
        fx.Release();
        const std::string out = fx.DebugOutput();
        EXPECT_NE(out.find(v.dtor), std::string::npos) << v.id;
        if (v.id == 242) {
            EXPECT_NE(out.find("BBMgr_Skip_With_Hamming_ECC::Initialize\n"), std::string::npos);
            EXPECT_NE(out.find("m_bSetBBTable = 1\n"), std::string::npos);
            EXPECT_NE(out.find("BBMgr_MTK6516: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"),
                      std::string::npos);
        }
    }
    SchemeFixture fx;
    fx.geometry.img_blocks = 4;
    auto* rs = dynamic_cast<BBMgr_Skip_With_ReedSolomonECC*>(fx.Construct(242));
    ASSERT_NE(rs, nullptr);
    uint8_t buf[7] = {1, 2, 3, 4, 5, 6, 7};
    rs->SwapBuff(buf, 6);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 7), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 7}));
    rs->SwapBuff(buf, 7);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 7), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}
