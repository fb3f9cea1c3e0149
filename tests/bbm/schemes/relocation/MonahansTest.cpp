// "Monahans BBM" at the scheme level: the relocation targets and the table
// page in both bus forms, the pool that runs out, the target range moved
// down, the unprogrammed pages before the table, the walk that finds too few
// good blocks, and the settings and geometries it refuses.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/relocation/NrTableRef.h"
#include "tests/bbm/schemes/relocation/RelocFixture.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using nrref::ImagePage;
using nrref::Page;
using nrref::SixteenBit;
using nrref::TablePageOf;
using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 108;
constexpr uint32_t kR = 16;

}  // namespace

// The worked example of the layout in both bus forms, a socket without bad
// blocks, and bad blocks at the top of the device.
TEST(Monahans, TargetsAndTablePageInBothBusForms) {
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit bus" : "8-bit bus");
        SchemeFixture fx;
        fx.geometry.img_blocks = 40;
        if (sixteen) SixteenBit(fx);
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Construct(kId);
        fx.BadBlocksSet(0, {5, 2040});
        fx.BadBlocksSet(2, {7, 2047});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 40u);
        EXPECT_EQ(fx.Translate(5), (std::array<uint32_t, 4>{2047, 5, 5, 5}));
        EXPECT_EQ(fx.Translate(7), (std::array<uint32_t, 4>{7, 7, 2046, 7}));
        EXPECT_EQ(fx.Translate(6), (std::array<uint32_t, 4>{6, 6, 6, 6}));

        const Page t0 = TablePageOf(fx, 0);
        const std::vector<uint8_t> head8 = {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00,
                                            0xFF, 0x07, 0xF8, 0x07, 0xFF, 0xFF};
        const std::vector<uint8_t> head16 = {0x52, 0x4E, 0x00, 0x02, 0x00, 0x05,
                                             0x07, 0xFF, 0x07, 0xF8, 0xFF, 0xFF};
        EXPECT_EQ(Page(t0.begin(), t0.begin() + 12), sixteen ? head16 : head8);
        const Page img = ImagePage(fx, 0, 63);
        EXPECT_EQ(t0, nrref::Table(img, {{5, 2047}, {2040, 0xFFFF}}, kR, sixteen));
        // 7 gets 2046 (2047 is listed), 2047 gets 2045 and shows 0xFFFF.
        EXPECT_EQ(TablePageOf(fx, 2), nrref::Table(img, {{7, 2046}, {2047, 0xFFFF}}, kR, sixteen));
        const Page none = TablePageOf(fx, 1);
        EXPECT_EQ(none, nrref::Table(img, {}, kR, sixteen));
        EXPECT_EQ(Page(none.begin(), none.begin() + 4),
                  sixteen ? Page({0x52, 0x4E, 0, 0}) : Page({0x4E, 0x52, 0, 0}));
        // Reads see the image page.
        EXPECT_TRUE(fx.PageIs(fx.PageGetRead(0, 63), 0, 63));
    }
}

// Exactly R bad blocks are taken; R + 1 fail that socket alone with the
// text, and its translation stays the identity. Block 0 bad still gets its
// entry (the base fails the socket).
TEST(Monahans, PoolThatRunsOutFailsItsSocketAlone) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    fx.Set("MON: Number of Reserved blocks", 3);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {2, 4, 6});
    fx.BadBlocksSet(1, {2, 4, 6, 8});
    fx.BadBlocksSet(3, {0});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Found too many bad blocks: 4, on DUT3, max allowed is 3 \n"));
    EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt1"));
    const auto& reports = fx.Host().FailReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(fx.Translate(6), (std::array<uint32_t, 4>{2045, 6, 6, 6}));
    EXPECT_EQ(fx.Translate(0), (std::array<uint32_t, 4>{0, 0, 0, 2047}));
    const Page img = ImagePage(fx, 0, 63);
    EXPECT_EQ(TablePageOf(fx, 0), nrref::Table(img, {{2, 2047}, {4, 2046}, {6, 2045}}, 3));
    EXPECT_EQ(TablePageOf(fx, 3), nrref::Table(img, {{0, 2047}}, 3));

    // A host that answers "end" makes the result 1.
    fx.Host().FailAnswerSet(0);
    EXPECT_EQ(fx.Scan(), 1);
}

// "MON: Next Block of Reserved Area" moves the targets down while the
// unprogrammed pool stays at the device end; 0xFFFF then starts at N - R.
TEST(Monahans, NextBlockMovesTheTargetsDown) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 1500;
    fx.Set("MON: Number of Reserved blocks", kR);
    fx.Set("MON: Next Block of Reserved Area", 1000);
    fx.Construct(kId);
    for (uint32_t b = 0; b < 2048; ++b)
        EXPECT_EQ(fx.Host().FlagGet(1, b), b < 1500 && b < 2032 ? 1 : 0) << b;
    fx.BadBlocksSet(0, {3, 985, 999});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 3), 998u);
    EXPECT_EQ(fx.Physical(0, 985), 997u);
    EXPECT_EQ(fx.Physical(0, 999), 996u);
    EXPECT_EQ(TablePageOf(fx, 0),
              nrref::Table(ImagePage(fx, 0, 63), {{3, 998}, {985, 0xFFFF}, {999, 0xFFFF}}, kR));
}

// With fewer good blocks below N than a bad block's count the walk ends:
// that block has no target, its entry shows 0xFFFF and translating it
// raises 40.
TEST(Monahans, TooFewGoodBlocksBelowNextLeaveNoTarget) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    fx.Set("MON: Number of Reserved blocks", kR);
    fx.Set("MON: Next Block of Reserved Area", 10);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(fx.Scan(), 0);
    // The one good block below 10 is block 0; block 2 has none: no block on
    // that socket, which fails alone (its image block holds data).
    EXPECT_EQ(fx.Physical(0, 1), 0u);
    EXPECT_EQ(fx.Translate(2), (std::array<uint32_t, 4>{0xFFFFFFFFu, 2, 2, 2}));
    EXPECT_TRUE(fx.EventLogHas("No block on the device to relocate bad block 2 on DUT4 \n"));
    for (const auto& r : fx.Host().FailReports()) EXPECT_EQ(r.dutMask, 0x1);
    const Page t = TablePageOf(fx, 0);
    EXPECT_EQ(t[8], 0x02);
    EXPECT_EQ(t[10], 0xFF);
    EXPECT_EQ(t[11], 0xFF);
}

// "MON: Force filling FF to reserved bad block tables" 1 leaves pages 40 to
// 62 of block 0 unprogrammed; any other value programs them.
TEST(Monahans, ForceFillLeavesTheTwentyThreePagesBeforeTheTable) {
    for (uint32_t value : {1u, 2u}) {
        SCOPED_TRACE(value);
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Set("MON: Force filling FF to reserved bad block tables", value);
        fx.Construct(kId);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 2);
        for (uint32_t p = 0; p < 63; ++p) {
            const PageData d = fx.PageGet(0, p);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            if (value == 1 && p >= 40)
                EXPECT_EQ(d.data[0], nullptr) << p;
            else
                EXPECT_TRUE(fx.PageIs(d.data[0], 0, p)) << p;
        }
        EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 50).data[0], 1, 50));
    }
}

// With "Spare area" set the table page carries the 6-byte code of each 512
// bytes at spare 40 + 6k (pairs exchanged on a 16-bit bus).
TEST(Monahans, SpareAreaAddsTheSixByteCode) {
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit bus" : "8-bit bus");
        SchemeFixture fx;
        fx.geometry.img_blocks = 10;
        if (sixteen) SixteenBit(fx);
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Set("Spare area", 1);
        fx.Construct(kId);
        EXPECT_NE(fx.DebugOutput().find("Need to Update ECC field\n"), std::string::npos);
        fx.BadBlocksSet(1, {4});
        ASSERT_EQ(fx.Scan(), 0);
        Page want = nrref::Table(ImagePage(fx, 0, 63), {{4, 2047}}, kR, sixteen);
        nrref::Code6(want, sixteen);
        EXPECT_EQ(TablePageOf(fx, 1), want);
    }
}

// Settings and geometries refused at Initialize, before any flag changes.
TEST(Monahans, RefusedSettingsAndGeometries) {
    struct Case {
        const char* what;
        int reserved;  // -1: not set
        uint32_t spare;
        uint32_t spareArea;
        const char* text;
    };
    const Case cases[] = {
        {"no pool size", -1, 64, 0, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"pool over the device", 2049, 64, 0,
         "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"table over the main area", 511, 64, 0, "No Enough space for the BB table\n"},
        {"small spare area", 16, 16, 0, "Only Large page devices supportted by this BBM now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 10;
        fx.geometry.spare_size = c.spare;
        if (c.reserved >= 0) fx.Set("MON: Number of Reserved blocks", uint32_t(c.reserved));
        fx.Set("Spare area", c.spareArea);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(e.file, "BBMgr_Monahans");
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
    // 510 pool blocks still fit the 2048-byte main area.
    SchemeFixture fx;
    fx.Set("MON: Number of Reserved blocks", 510);
    fx.Construct(kId);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2048u - 510u);
}

// A page of 4096 main bytes with a 64-byte spare area has no room for
// eight 6-byte codes: refused when the code is asked for, taken without it.
TEST(Monahans, CodeThatDoesNotFitTheSpareAreaIsRefused) {
    for (uint32_t spareArea : {1u, 0u}) {
        SCOPED_TRACE(spareArea);
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        fx.geometry.page_size = 4096;
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Set("Spare area", spareArea);
        const ProgAPIError e = testsupport::RaisedBy([&] { fx.Construct(kId); });
        if (spareArea == 0) {
            EXPECT_EQ(e.code, 0u) << e.message;
            continue;
        }
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "Unexpected setting for BB: the table page's 6-byte codes do not fit its spare "
                  "area");
    }
}

// Out-of-range requests, the debug lines and the buffers given back.
TEST(Monahans, RequestsOutsideTheImageAndTheLifecycle) {
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 2048;
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Construct(kId);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2032u);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2032u);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 1);
        EXPECT_EQ(ErrorOf([&] { fx.PageGet(2032, 0); }).code, host_error::kOutsideImage);
        EXPECT_EQ(ErrorOf([&] { fx.PageGet(0, 64); }).code, host_error::kOutsideImage);
        const std::string dbg = fx.DebugOutput();
        EXPECT_NE(dbg.find("BBMgr_Monahans::Initialize () m_dev_word_size = #1Byte\n"),
                  std::string::npos);
        EXPECT_NE(dbg.find("Number of Reserved blocks=#16\n"), std::string::npos);
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find("BBMgr_Monahans: dtor\n"), std::string::npos);
        EXPECT_EQ(fx.Host().MemBytesInUse(), 0u);
    }
    // A host without memory for the buffers.
    SchemeFixture fy;
    fy.Set("MON: Number of Reserved blocks", kR);
    fy.Host().MemLimitSet(1000);
    const ProgAPIError e = ErrorOf([&] { fy.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "No Enough memory allocated\n");
}

// Targets counted down from "MON: Next Block of Reserved Area" 20 inside a
// 24-block image: bad block 5 on socket entry 1 gets target 19, which the
// image is programmed into too. When both blocks hold data the socket fails
// alone, naming both logical blocks and the physical block; when one of them
// is erased that one is left out on the socket (no block), and a target past
// the image is no image block. The same in every scheme of the frame.
TEST(MonahansFamily, TargetOnAProgrammedImageBlockFailsItsSocketAlone) {
    constexpr uint32_t kOut = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        uint32_t imageBlocks;
        std::vector<uint32_t> erased;
        bool fails;
        uint32_t physical5, physical19;  // on socket entry 1
    };
    const Case cases[] = {
        {"target 19 holds data", 24, {}, true, 19, 19},
        {"target 19 erased", 24, {19}, false, 19, kOut},
        {"bad block 5 erased", 24, {5}, false, kOut, 19},
        {"target 19 past the image", 19, {}, false, 19, 19},
    };
    for (uint32_t id : {108u, 201u, 230u, 233u, 248u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.what);
            SchemeFixture fx;
            fx.geometry.img_blocks = c.imageBlocks;
            std::vector<uint8_t> img(size_t(c.imageBlocks * fx.geometry.BlockBytes()));
            for (size_t o = 0; o < img.size(); ++o) img[o] = uint8_t(o * 7 + o / 2112);
            for (uint32_t b : c.erased)
                std::fill_n(img.begin() + b * fx.geometry.BlockBytes(), fx.geometry.BlockBytes(),
                            0xFF);
            fx.ImageSet(img);
            fx.Set("MON: Number of Reserved blocks", kR);
            fx.Set("MON: Next Block of Reserved Area", 20);
            fx.Construct(id);
            fx.BadBlocksSet(1, {5});
            fx.BadBlocksSet(2, {30});
            ASSERT_EQ(fx.Scan(), 0);
            EXPECT_EQ(fx.Physical(1, 5), c.physical5);
            EXPECT_EQ(fx.Physical(1, 19), c.physical19);
            EXPECT_EQ(fx.Physical(2, 19), 19u);
            const auto& reports = fx.Host().FailReports();
            EXPECT_EQ(reports.size(), c.fails ? 1u : 0u);
            if (!reports.empty()) {
                EXPECT_EQ(reports[0].dutMask, 1u << 1);
            }
            EXPECT_EQ(fx.EventLogHas("Logical blocks 5 and 19 would both be programmed into "
                                     "physical block 19 on DUT3: the relocation target of bad "
                                     "block 5 is a block of the image \n"),
                      c.fails);
        }
    }
}
