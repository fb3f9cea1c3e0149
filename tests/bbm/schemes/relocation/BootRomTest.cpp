// "Boot Rom" (225) at the scheme level: the pool from the reserved-block-area
// settings, targets downwards from its end or upwards from its start, the
// boot-ROM code on the table page in both bus forms, the pages before the
// table always programmed, and the settings it refuses.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "tests/bbm/schemes/relocation/NrTableRef.h"
#include "tests/bbm/schemes/relocation/RelocFixture.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using nrref::ImagePage;
using nrref::Page;
using nrref::SixteenBit;
using nrref::TablePageOf;
using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 225;

struct Pool {
    int direction;  // -1: not set
    int start;      // -1: not set
};

}  // namespace

// Where the targets come from and which entries show 0xFFFF.
TEST(BootRom, PoolPositionAndDirection) {
    struct Case {
        const char* what;
        Pool pool;
        std::vector<nrref::Entry> entries;  // for bad blocks 3, 101, 2040
        std::array<uint32_t, 3> targets;
    };
    const Case cases[] = {
        {"defaults: down from the device end",
         {-1, -1},
         {{3, 2047}, {101, 2046}, {2040, 0xFFFF}},
         {2047, 2046, 2045}},
        {"direction 1", {1, -1}, {{3, 2047}, {101, 2046}, {2040, 0xFFFF}}, {2047, 2046, 2045}},
        // S keeps its construction value 2048 - 40 although R is 16.
        {"up without a start block",
         {0, -1},
         {{3, 2008}, {101, 2009}, {2040, 0xFFFF}},
         {2008, 2009, 2010}},
        {"up from block 100", {0, 100}, {{3, 100}, {101, 0xFFFF}, {2040, 0xFFFF}}, {100, 102, 103}},
        {"down from the end of a pool at block 100",
         {1, 100},
         {{3, 115}, {101, 0xFFFF}, {2040, 0xFFFF}},
         {115, 114, 113}},
        // S + R at the device end leaves E there.
        {"down, pool start 2032",
         {1, 2032},
         {{3, 2047}, {101, 2046}, {2040, 0xFFFF}},
         {2047, 2046, 2045}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 200;
        fx.Set("RBA area: Number of blocks", 16);
        if (c.pool.direction >= 0) fx.Set("Reserved block direction", uint32_t(c.pool.direction));
        if (c.pool.start >= 0) fx.Set("RBA area: Start block", uint32_t(c.pool.start));
        fx.Construct(kId);
        // The unprogrammed blocks are the device's last 16 whatever the pool.
        for (uint32_t b = 0; b < 2048; ++b)
            ASSERT_EQ(fx.Host().FlagGet(1, b), b < 200 ? 1 : 0) << b;
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 200u);
        fx.BadBlocksSet(3, {3, 101, 2040});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(3, 3), c.targets[0]);
        EXPECT_EQ(fx.Physical(3, 101), c.targets[1]);
        Page want = nrref::Table(ImagePage(fx, 0, 63), c.entries, 16);
        nrref::BootRom(want, want.data(), false);
        EXPECT_EQ(TablePageOf(fx, 3), want);
    }
}

// The code on a 16-bit bus is over the page as it stands, stored in bus
// order; the pages before the table carry the image even with the force
// fill setting of the Monahans scheme.
TEST(BootRom, SixteenBitCodeAndThePagesBeforeTheTable) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 10;
    SixteenBit(fx);
    fx.Set("RBA area: Number of blocks", 16);
    fx.Set("MON: Force filling FF to reserved bad block tables", 1);
    fx.Set("Spare area", 0);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {2});
    ASSERT_EQ(fx.Scan(), 0);
    Page want = nrref::Table(ImagePage(fx, 0, 63), {{2, 2047}}, 16, true);
    nrref::BootRom(want, want.data(), true);
    EXPECT_EQ(TablePageOf(fx, 0), want);
    for (uint32_t p = 40; p < 63; ++p) EXPECT_TRUE(fx.PageIs(fx.PageGet(0, p).data[0], 0, p)) << p;
}

// A pool at block 0 going down: fewer good blocks below E than bad blocks
// leaves the last one without a target; the image programs it, so its
// socket fails alone and the block keeps its own place.
TEST(BootRom, APoolWithTooFewGoodBlocksLeavesNoTarget) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    fx.Set("RBA area: Number of blocks", 4);
    fx.Set("RBA area: Start block", 0);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {1, 2, 3});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 1), 0u);
    // Two causes, both of that socket alone: block 1's target is image
    // block 0 (two image blocks would share it), and block 2 has none.
    ASSERT_EQ(fx.Host().FailReports().size(), 2u);
    for (const auto& r : fx.Host().FailReports()) EXPECT_EQ(r.dutMask, 0x1);
    EXPECT_TRUE(fx.Host().EventLogContains("Logical blocks 1 and 0 would both be programmed"));
    EXPECT_TRUE(fx.EventLogHas("No block on the device to relocate bad block 2 on DUT4 \n"));
    // No block for it on that socket; the others keep their own place.
    EXPECT_EQ(fx.Translate(2), (std::array<uint32_t, 4>{0xFFFFFFFFu, 2, 2, 2}));
}

// Settings refused at Initialize, before any flag changes, in the scheme's
// own texts; the table must fit the main area.
TEST(BootRom, RefusedSettings) {
    struct Case {
        const char* what;
        int reserved;
        const char* text;
    };
    const Case cases[] = {
        {"no pool size", -1, "Missed Special Feature 'RBA area: Number of blocks'"},
        {"pool over the device", 2049, "the value of 'RBA area: Number of blocks' is over range!"},
        {"table over the main area", 511, "No Enough space for the BB table\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 10;
        if (c.reserved >= 0) fx.Set("RBA area: Number of blocks", uint32_t(c.reserved));
        fx.Set("MON: Number of Reserved blocks", 16);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(e.file, "BBMgr_BootRom");
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
    SchemeFixture fx;
    fx.Set("RBA area: Number of blocks", 40);
    fx.Construct(kId);
    const std::string dbg = fx.DebugOutput();
    EXPECT_NE(dbg.find("BBMgr_BootRom::Initialize () m_dev_word_size = #1Byte\n"),
              std::string::npos);
    EXPECT_NE(dbg.find("Number of Reserved blocks=#40\n"), std::string::npos);
    fx.Release();
    EXPECT_NE(fx.DebugOutput().find("BBMgr_BootRom: dtor\n"), std::string::npos);
}
