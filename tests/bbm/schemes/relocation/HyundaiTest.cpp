// "HYUNDAI" (218) at scheme level: the reserve 2006-2045 below the two table
// blocks, replacements from 2045 down, the 16-bit table page with 0xFF
// around the pairs and the 512-byte Hamming code at spare bytes 6 to 8, a
// bad table block failing its socket, and the reserve's one-short walk
// failing a socket instead of sending a block's data to block 0.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

// Even parity of the bits of v.
int Parity(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return int(v & 1);
}

// The 3-byte code from its line and column parities, bit by bit.
void Hamming512(const uint8_t* d, uint8_t out[3]) {
    int rp[18] = {};
    uint8_t all = 0;
    for (uint32_t i = 0; i < 512; ++i) {
        const int p = Parity(d[i]);
        all ^= d[i];
        for (int k = 0; k < 9; ++k) rp[2 * k + ((i >> k) & 1)] ^= p;
    }
    const int cp[6] = {Parity(all & 0x55), Parity(all & 0xAA), Parity(all & 0x33),
                       Parity(all & 0xCC), Parity(all & 0x0F), Parity(all & 0xF0)};
    uint8_t b0 = 0, b1 = 0, b2 = 0;
    for (int k = 7; k >= 0; --k) b0 = uint8_t(b0 << 1 | rp[k]);
    for (int k = 15; k >= 8; --k) b1 = uint8_t(b1 << 1 | rp[k]);
    for (int k = 5; k >= 0; --k) b2 = uint8_t(b2 << 1 | cp[k]);
    b2 = uint8_t(b2 << 2 | rp[17] << 1 | rp[16]);
    out[0] = uint8_t(~b0);
    out[1] = uint8_t(~b1);
    out[2] = uint8_t(~b2);
}

std::vector<uint8_t> TablePage(uint16_t count,
                               const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
    std::vector<uint8_t> pg(2112, 0xFF);
    pg[0] = 0x81;
    pg[1] = 0x7E;
    pg[2] = uint8_t(count);
    pg[3] = uint8_t(count >> 8);
    for (size_t j = 0; j < pairs.size(); ++j) {
        pg[4 + 4 * j] = uint8_t(pairs[j].first);
        pg[5 + 4 * j] = uint8_t(pairs[j].first >> 8);
        pg[6 + 4 * j] = uint8_t(pairs[j].second);
        pg[7 + 4 * j] = uint8_t(pairs[j].second >> 8);
    }
    Hamming512(pg.data(), &pg[2048 + 6]);
    return pg;
}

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
    Hamming512(blank, code);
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
        const std::vector<uint8_t> want = TablePage(c.count, c.pairs);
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
