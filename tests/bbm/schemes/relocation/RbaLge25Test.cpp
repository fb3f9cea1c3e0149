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

TEST(RbaLge25, TheSisterSchemeRefusesADeviceWithoutItsReserve) {
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 12;
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(280); });
        EXPECT_EQ(e.code, 553u);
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
