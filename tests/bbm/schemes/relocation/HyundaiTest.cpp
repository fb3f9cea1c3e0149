// "HYUNDAI" (218) at scheme level: the reserve 2006-2045 below the two table
// blocks, replacements from 2045 down, the 16-bit table page with 0xFF
// around the pairs and the 512-byte Hamming code at spare bytes 6 to 8, a
// bad table block failing its socket, and the reserve's one-short walk
// failing a socket instead of sending a block's data to block 0; the device
// sizes the fixed table blocks allow, others refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "tests/bbm/schemes/relocation/RbaTableRef.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

struct Case {
    const char* what;
    std::set<uint32_t> bad;
    uint16_t count;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    std::vector<std::pair<uint32_t, uint32_t>> moved;
};

}  // namespace

TEST(Hyundai, ReplacementsAndTheTablePage) {
    const uint8_t blank[512] = {};
    uint8_t code[3];
    rbaref::Hamming512(blank, code);
    EXPECT_EQ(code[0] & code[1] & code[2], 0xFF);
    const Case cases[] = {
        {"no bad blocks", {}, 0, {}, {}},
        {"one bad block", {7}, 1, {{7, 2045}}, {{7, 2045}}},
        {"a bad reserve block", {7, 2045}, 2, {{7, 2044}, {2045, 0}}, {{7, 2044}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 12;
        fx.Construct(218);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2048u);
        for (const auto& [from, to] : c.moved) EXPECT_EQ(fx.Physical(1, from), to);
        EXPECT_EQ(fx.Physical(1, 2046), 2046u);
        EXPECT_EQ(fx.Physical(1, 2047), 2047u);
        const std::vector<uint8_t> want = rbaref::Page16(c.count, c.pairs);
        for (uint32_t block : {2046u, 2047u}) {
            fx.WindowBlocks(block, 1);
            const testsupport::PageData d = fx.PageGet(block, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            EXPECT_EQ(std::vector<uint8_t>(d.data[1], d.data[1] + 2112), want) << block;
        }
    }
}

TEST(Hyundai, ABadTableBlockFailsItsSocket) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 12;
    fx.Construct(218);
    fx.BadBlocksSet(0, {2047});
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks for bad block table area 2046 on DUT4 \n"));
}

// 40 bad image blocks on 39 reserve candidates: the last one gets none, and
// its socket fails rather than programming it into block 0.
TEST(Hyundai, TheFortiethBadBlockFailsItsSocketInsteadOfGoingToBlockZero) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 60;
    fx.Construct(218);
    std::set<uint32_t> bad;
    for (uint32_t b = 1; b <= 40; ++b) bad.insert(b);
    fx.BadBlocksSet(3, bad);
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas("No good block left to replace bad block 40 on DUT1 \n"));
    EXPECT_EQ(fx.Physical(3, 39), 2007u);
    EXPECT_NE(fx.Physical(3, 40), 0u);
}

// The table blocks are the last two blocks on 1024, 2048 and 4096 blocks;
// any other size would put them on user blocks and is refused at Initialize.
TEST(Hyundai, DeviceSizesOtherThanTheTableBlocksAllowAreRefused) {
    for (uint32_t blocks : {1024u, 2048u, 4096u, 1536u, 3072u, 8192u}) {
        SCOPED_TRACE(blocks);
        SchemeFixture fx;
        fx.geometry.dev_blocks = blocks;
        fx.geometry.img_blocks = 12;
        fx.geometry.blk_bad_max = 20;
        if (blocks != 1024 && blocks != 2048 && blocks != 4096) {
            const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(218); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message, "Unexpected setting for BB: device of " + std::to_string(blocks) +
                                     " blocks (the remap table needs 1024, 2048 or 4096)");
            continue;
        }
        fx.Construct(218);
        fx.BadBlocksSet(2, {7});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(2, 7), blocks - 3);
        EXPECT_EQ(fx.Physical(2, blocks - 2), blocks - 2);
        EXPECT_EQ(fx.Physical(2, blocks - 1), blocks - 1);
        EXPECT_TRUE(fx.Host().FailReports().empty());
    }
}
