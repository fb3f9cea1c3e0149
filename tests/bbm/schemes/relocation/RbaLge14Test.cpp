// "RBALGE14" (277) at scheme level: logical m on physical m + 1, bad ones
// replaced from the top, the little-endian table in 528-byte sector chunks
// with the Reed-Solomon code in page 0 of block 0, the filler chunks of its
// other pages, and physical block 960 (logical 959's place) replaced when bad
// instead of being handed out.
#include <gtest/gtest.h>

#include <set>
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
    std::vector<std::pair<uint32_t, uint32_t>> moved;  // logical -> physical
    uint32_t consumed, next;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

}  // namespace

TEST(RbaLge14, UserBlocksOneUpReplacementsAndTheChunkedTable) {
    const Case cases[] = {
        {"no bad blocks", {}, {{1, 2}, {959, 960}}, 0, 2047, {}},
        {"bad block 5", {5}, {{4, 2047}, {5, 6}}, 1, 2046, {{5, 2047}}},
        {"bad block 960 replaced", {960}, {{959, 2047}}, 1, 2046, {{960, 2047}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 960;
        fx.Construct(277);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 960u);
        EXPECT_EQ(fx.Physical(1, 0), 0u);
        for (const auto& [from, to] : c.moved) EXPECT_EQ(fx.Physical(1, from), to) << from;
        fx.WindowBlocks(0, 1);
        const testsupport::PageData d = fx.PageGet(0, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_EQ(std::vector<uint8_t>(d.data[1], d.data[1] + 2112),
                  rbaref::ChunkedPage(c.consumed, c.next, c.pairs));
        // The other pages: zero chunks with the zero-sector code.
        const testsupport::PageData f = fx.PageGet(0, 9);
        const uint8_t code[10] = {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA};
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* chunk = f.ForSocket(2) + 528 * i;
            for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(chunk[k], 0x00);
            for (uint32_t k = 512; k < 518; ++k) ASSERT_EQ(chunk[k], 0xFF);
            for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(chunk[518 + k], code[k]);
        }
    }
}

// A device without the reserve's start, or an image larger than the
// device, is refused at Initialize.
TEST(RbaLge14, LayoutsThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        uint32_t devBlocks, imgBlocks;
        const char* message;
    };
    const Case cases[] = {
        {"960 blocks", 960, 12, "RBA area exceeds device size."},
        {"an image past the device", 2048, 2049, "Image blks exceed device blks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = c.devBlocks;
        fx.geometry.img_blocks = c.imgBlocks;
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(277); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
    }
}
