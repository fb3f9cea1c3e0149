// "Skip With Block0 BBT" at the scheme level: where the image blocks go,
// which sockets fail, the table in the main data of block 0's raw pages with
// its recomputed parity, and the geometries it refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/wbbt/Block0BbtRef.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using block0ref::Page;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// Builds scheme 307 in a SchemeFixture and compares its block mapping, failure reports and page
// bytes with values worked out here or by block0ref. Geometry and image are changed before
// Construct, which raises the refusals; bad blocks are set per socket before Scan. Pages are read
// last, once WindowBlocks has chosen the blocks. Expected table pages start from the image's own
// page, so bytes the table leaves alone are checked too.
constexpr uint32_t kId = 307;

// A raw page is 2048 + 64 = 2112 bytes, and p must point to at least that many.
Page PageOf(const uint8_t* p) { return Page(p, p + 2112); }

Page ImagePage(const SchemeFixture& fx, uint32_t block, uint32_t page) {
    Page out(fx.geometry.PageBytes());
    for (size_t i = 0; i < out.size(); ++i) out[i] = fx.ImageByte(fx.PageOffset(block, page) + i);
    return out;
}

}  // namespace

TEST(Block0Bbt, FirstBlockToBlockZeroTheOthersFromBlockFive) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    fx.Construct(kId);
    fx.BadBlocksSet(0, {5});
    fx.BadBlocksSet(1, {2, 3, 9});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Translate(0), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    // Blocks 1 to 4 are reserved, so bad blocks 2 and 3 of socket 1 do not shift its data, while
    // bad block 5 of socket 0 moves logical 1 to 6.
    EXPECT_EQ(fx.Translate(1), (std::array<uint32_t, 4>{6, 5, 5, 5}));
    EXPECT_EQ(fx.Physical(1, 5), 10u);  // 9 skipped
    EXPECT_NE(fx.DebugOutput().find("Logic 1 => 0x6, 0x5, 0x5, 0x5\n"), std::string::npos);
    EXPECT_NE(fx.DebugOutput().find("m_BBTPages = 2\n"), std::string::npos);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 20u);
}

TEST(Block0Bbt, ASocketWithAllFourReservedBlocksBadFails) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    fx.Construct(kId);
    fx.BadBlocksSet(0, {1, 2, 3, 4});
    // Socket 2 keeps block 4, and one good reserved block is enough: only sockets 0 and 3 fail,
    // mask 1 + 8 = 9.
    fx.BadBlocksSet(2, {1, 2, 3});
    fx.BadBlocksSet(3, {1, 2, 3, 4, 9});
    fx.Host().FailAnswerSet(0);
    EXPECT_EQ(fx.Scan(), 1);
    const auto& reports = fx.Host().FailReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].dutMask, 0x9);
    EXPECT_EQ(uint32_t(reports[0].op), 6u);
}

TEST(Block0Bbt, TheTableRunsFromPageZeroIntoPageOne) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 8;
    fx.Construct(kId);
    // In page 0 the entry of block b is main byte 28 + b, which leaves room for 2048 - 28 = 2020
    // entries, so block 2030 falls on page 1.
    fx.BadBlocksSet(0, {7, 2030});
    fx.BadBlocksSet(1, {});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 8);
    const PageData p0 = fx.PageGet(0, 0);
    const PageData p1 = fx.PageGet(0, 1);
    ASSERT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const Page got0 = PageOf(p0.ForSocket(0)), got1 = PageOf(p1.ForSocket(0));
    // Main bytes 24..27 (raw 36..39), block 7's entry at main byte 35.
    EXPECT_EQ(Page(got0.begin() + 36, got0.begin() + 40), (Page{2, 0, 0, 0}));
    EXPECT_EQ(got0[12 + 35], 0xA5);
    EXPECT_EQ(got1[12 + 10], 0xA5);  // block 2030 = 2020 + 10
    EXPECT_EQ(got0, block0ref::TablePage(ImagePage(fx, 0, 0), 0, {7, 2030}));
    EXPECT_EQ(got1, block0ref::TablePage(ImagePage(fx, 0, 1), 1, {7, 2030}));
    EXPECT_EQ(PageOf(p0.ForSocket(1)), block0ref::TablePage(ImagePage(fx, 0, 0), 0, {}));
    // Page 2 and the other blocks are the image's.
    const PageData p2 = fx.PageGet(0, 2);
    EXPECT_EQ(p2.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(p2.ForSocket(0), 0, 2));
}

TEST(Block0Bbt, AnErasedImagePageGetsTheErasedChunksParity) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 2;
    fx.ImageSet(std::vector<uint8_t>(2 * fx.geometry.BlockBytes(), 0xFF));
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 2);
    const Page got = PageOf(fx.PageGet(0, 0).ForSocket(2));
    const Page erased = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6,
                         0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
    // Chunk k starts at raw byte 12 + 525k and its 13 parity bytes follow 512 data bytes: k = 1
    // gives 1049 to 1061. Chunk 0 is left out because it holds table bytes that are not 0xFF.
    for (uint32_t k = 1; k < 4; ++k)
        EXPECT_EQ(Page(got.begin() + 524 + 525 * k, got.begin() + 537 + 525 * k), erased) << k;
    EXPECT_EQ(got, block0ref::TablePage(Page(2112, 0xFF), 0, {}));
}

TEST(Block0Bbt, GeometriesWithoutRoomForTheLayoutAreRefused) {
    struct Case {
        uint32_t page, spare, pages;
        const char* message;
    };
    // 512 + 16 = 528 bytes are fewer than the 12 + 525 = 537 needed. 512 + 28 = 540 are enough, so
    // the second case gets as far as the table size: four pages hold 484 + 3 * 512 = 2020 entries,
    // 28 too few.
    const Case cases[] = {
        {512, 16, 64,
         "Unexpected setting for BB: the page does not take 12 metadata bytes and 525-byte "
         "chunks"},
        // 2048 blocks of 512-byte pages need five table pages.
        {512, 28, 4, "Unexpected setting for BB: the bad-block table does not fit block 0"},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        fx.geometry.pages_per_blk = c.pages;
        fx.geometry.img_blocks = 4;
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
    }
}
