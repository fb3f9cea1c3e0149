// "RBALGE25" (275) and "RBALGE22" (280) at scheme level: the fixed table
// pair and the walk to the reserve's lowest block over a table of bad-block
// sets, the table pages and the pair's other pages byte for byte (14-bit-field
// BCH-4 through the library's bit-serial reference), block 0 bad, and the
// sister scheme refusing a device without its reserve.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "alg/include/ResultCodes.h"
#include "tests/bbm/schemes/relocation/RbaTableRef.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

struct Case {
    const char* what;
    std::set<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint32_t>> moved;
    rbaref::Table table;
};

// Worked by hand: user blocks 0-1975, pair 1976/1977 placed in 1976-1983,
// reserve 1984-2047.
const std::vector<Case>& Cases() {
    static const std::vector<Case> c = {
        {"no bad blocks", {}, {{1977, 1983}}, {{}, 0, 2047}},
        {"a bad user block and a bad table block",
         {10, 1976},
         {{10, 2047}, {1976, 1977}, {1977, 1983}},
         {{{10, 2047}, {1976, 2046}}, 1, 2045}},
        {"a bad block between the pair and the reserve",
         {1980, 2047},
         {{1977, 1983}, {1980, 2046}},
         {{{1980, 2046}}, 1, 2045}},
        {"a bad top of the pair's range",
         {1983},
         {{1977, 1982}, {1983, 2047}},
         {{{1983, 2047}}, 0, 2046}},
    };
    return c;
}

}  // namespace

TEST(RbaLge25, ReplacementsTablePairAndPages) {
    const std::vector<uint8_t> filler = rbaref::FixedFiller();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Construct(275);
        fx.BadBlocksSet(3, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 1978u);
        for (uint32_t b = 0; b < 2048; ++b) {
            uint32_t want = b;
            for (const auto& [from, to] : c.moved)
                if (from == b) want = to;
            ASSERT_EQ(fx.Physical(3, b), want) << "block " << b;
        }
        const std::vector<uint8_t> mine = rbaref::FixedPage(c.table);
        for (uint32_t block : {1976u, 1977u}) {
            SCOPED_TRACE(block);
            fx.WindowBlocks(block, 1);
            const testsupport::PageData d = fx.PageGet(block, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            EXPECT_EQ(std::vector<uint8_t>(d.data[3], d.data[3] + mine.size()), mine);
            const testsupport::PageData rest = fx.PageGet(block, 5);
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(std::vector<uint8_t>(rest.ForSocket(s), rest.ForSocket(s) + 2112),
                          filler);
        }
    }
}

TEST(RbaLge25, ABadBlockZeroFailsItsSocketWithTheText) {
    SchemeFixture fx;
    fx.Construct(275);
    fx.BadBlocksSet(2, {0});
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas("0 block is bad block on DUT2 \n")) << fx.DebugOutput();
}

// The pair needs two good blocks in 1976-1983: a socket with one left fails
// alone (the event log keeps the short text and names the cause), the
// others get their pair; two good blocks are enough.
TEST(RbaLge25, ASocketWithoutAFreeTablePairFailsAlone) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        bool fails;
        uint32_t table, duplicate;  // where the pair lands when it does
    };
    const Case cases[] = {
        {"1976-1982 bad", {1976, 1977, 1978, 1979, 1980, 1981, 1982}, true, 0, 0},
        {"1977-1983 bad", {1977, 1978, 1979, 1980, 1981, 1982, 1983}, true, 0, 0},
        {"1976-1981 bad", {1976, 1977, 1978, 1979, 1980, 1981}, false, 1982, 1983},
        {"1978-1983 bad", {1978, 1979, 1980, 1981, 1982, 1983}, false, 1976, 1977},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Construct(275);
        fx.BadBlocksSet(1, c.bad);
        fx.BadBlocksSet(3, {10});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.EventLogHas("."), c.fails);
        ASSERT_EQ(fx.Host().FailReports().size(), c.fails ? 1u : 0u);
        if (c.fails) {
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 1);
            EXPECT_TRUE(
                fx.EventLogHas("No two good blocks for the table pair in 1976 to 1983 on DUT3 \n"));
        } else {
            EXPECT_EQ(fx.Physical(1, 1976), c.table);
            EXPECT_EQ(fx.Physical(1, 1977), c.duplicate);
        }
        for (int s : {0, 2, 3}) {
            EXPECT_EQ(fx.Physical(s, 1976), 1976u);
            EXPECT_EQ(fx.Physical(s, 1977), 1983u);
        }
        EXPECT_EQ(fx.Physical(3, 10), 2047u);
    }
    // The host's "end" answer ends the scan.
    SchemeFixture fx;
    fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
    fx.Construct(275);
    fx.BadBlocksSet(0, {1977, 1978, 1979, 1980, 1981, 1982, 1983});
    EXPECT_EQ(fx.Scan(), 1);
}

TEST(RbaLge25, TheSisterSchemeRefusesADeviceWithoutItsReserve) {
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 12;
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(280); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "RBA area exceeds device size.");
    }
    // On 4096 blocks: no bad blocks, the duplicate at the top of its range.
    SchemeFixture fy;
    fy.geometry.dev_blocks = 4096;
    fy.geometry.img_blocks = 12;
    fy.Construct(280);
    ASSERT_EQ(fy.Scan(), 0);
    EXPECT_EQ(fy.Scheme()->NumBlocksProgGet(), 3954u);
    EXPECT_EQ(fy.Physical(0, 3953), 3967u);
}
