// "Skip End Free Pages": in the last logical block the host wants programmed,
// the trailing run of pages whose main area is all 0xFF gets null data.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/SchemeFixture.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

const uint32_t kId = 341;
const uint32_t kImgBlocks = 6;  // the last flagged block is 5

// An image of kImgBlocks blocks: every page holds data, except that the
// case's filler may rewrite pages of the last block.
struct Image {
    explicit Image(SchemeFixture& fx)
        : fx(fx), bytes(size_t(fx.geometry.BlockBytes()) * kImgBlocks) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
    }
    // Main area of (block, page) to 0xFF; the spare area keeps its data.
    void FreeMain(uint32_t block, uint32_t page) {
        const size_t at = size_t(fx.PageOffset(block, page));
        for (uint32_t i = 0; i < fx.geometry.page_size * (fx.geometry.data_width / 8u); ++i)
            bytes[at + i] = 0xFF;
    }
    void FreeWhole(uint32_t block, uint32_t page) {
        const size_t at = size_t(fx.PageOffset(block, page));
        for (uint32_t i = 0; i < fx.geometry.PageBytes(); ++i) bytes[at + i] = 0xFF;
    }
    SchemeFixture& fx;
    std::vector<uint8_t> bytes;
};

struct TailCase {
    const char* what;
    std::function<void(Image&)> fill;  // pages of block kImgBlocks - 1
    uint32_t firstBlank;               // first page left blank; 64 = none
};

}  // namespace

// The trailing run by the content of the last flagged block.
TEST(SkipEndFreePages, LeavesTheTrailingFreePagesOfTheLastBlockBlank) {
    const uint32_t last = kImgBlocks - 1;
    const TailCase cases[] = {
        {"pages 41..63 free",
         [&](Image& im) {
             for (uint32_t p = 41; p < 64; ++p) im.FreeWhole(last, p);
         },
         41},
        {"whole block free",
         [&](Image& im) {
             for (uint32_t p = 0; p < 64; ++p) im.FreeWhole(last, p);
         },
         64},
        {"last page holds data",
         [&](Image& im) {
             for (uint32_t p = 41; p < 63; ++p) im.FreeWhole(last, p);
         },
         64},
        {"free main areas with spare data count as free",
         [&](Image& im) {
             for (uint32_t p = 50; p < 64; ++p) im.FreeMain(last, p);
         },
         50},
        {"free pages in the middle are programmed",
         [&](Image& im) {
             for (uint32_t p = 10; p < 20; ++p) im.FreeWhole(last, p);
             for (uint32_t p = 60; p < 64; ++p) im.FreeWhole(last, p);
         },
         60},
        {"only the last page free", [&](Image& im) { im.FreeWhole(last, 63); }, 63},
    };
    for (const TailCase& c : cases) {
        SchemeFixture fx;
        fx.geometry.img_blocks = kImgBlocks;
        Image im(fx);
        c.fill(im);
        // An earlier block with a free tail is not the last one: it is
        // programmed completely.
        for (uint32_t p = 32; p < 64; ++p) im.FreeWhole(2, p);
        fx.ImageSet(im.bytes);
        fx.Construct(kId);
        fx.BadBlocksSet(1, {1});
        fx.Scan();
        fx.WindowBlocks(0, kImgBlocks);
        // A program pass and then a verify pass see the same pages.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t b = 0; b < kImgBlocks; ++b) {
                for (uint32_t p = 0; p < 64; ++p) {
                    const PageData d = fx.PageGet(b, p);
                    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
                    const bool blank = b == last && p >= c.firstBlank;
                    for (int s = 0; s < 4; ++s) {
                        if (blank)
                            ASSERT_EQ(d.data[size_t(s)], nullptr) << c.what << " page " << p;
                        else
                            ASSERT_TRUE(fx.PageIs(d.data[size_t(s)], b, p))
                                << c.what << " block " << b << " page " << p;
                    }
                }
            }
        }
        char line[64];
        std::snprintf(line, sizeof line, "m_lastprogblk = %X, m_lastprogpage = %X\n", last,
                      c.firstBlank == 0 || c.firstBlank == 64 ? 0xFFFFFFFFu : c.firstBlank - 1);
        const std::string debug = fx.DebugOutput();
        EXPECT_NE(debug.find(line), std::string::npos) << c.what << ": " << line;
        // Found once per job.
        EXPECT_EQ(debug.find("m_lastprogblk"), debug.rfind("m_lastprogblk")) << c.what;
    }
}

// On a 16-bit bus the whole main area is examined: a page with data only in
// the second half of its main bytes is programmed.
TEST(SkipEndFreePages, SixteenBitBusExaminesTheWholeMainArea) {
    SchemeFixture fx;
    fx.geometry.img_blocks = kImgBlocks;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    const uint32_t last = kImgBlocks - 1;
    Image im(fx);
    for (uint32_t p = 40; p < 64; ++p) im.FreeWhole(last, p);
    im.bytes[size_t(fx.PageOffset(last, 50)) + 1500] = 0x00;  // second half of the main area
    fx.ImageSet(im.bytes);
    fx.Construct(kId);
    fx.Scan();
    fx.WindowBlocks(last, 1);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(last, 50).data[0], last, 50));
    EXPECT_EQ(fx.PageGet(last, 51).data[0], nullptr);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(last, 49).data[0], last, 49));
}

// The first request for a block whose own program flag is clear makes it the
// last block: from it on every block leaves its trailing free pages blank.
TEST(SkipEndFreePages, UnflaggedBlockBecomesTheLastBlock) {
    SchemeFixture fx;
    fx.geometry.img_blocks = kImgBlocks;
    Image im(fx);
    for (uint32_t p = 30; p < 64; ++p) im.FreeWhole(2, p);
    for (uint32_t p = 60; p < 64; ++p) im.FreeWhole(4, p);
    fx.ImageSet(im.bytes);
    fx.Construct(kId);
    fx.Scan();
    fx.Host().BlockFlagSet(1, 2, 0);
    fx.WindowBlocks(0, kImgBlocks);
    // Block 1 is flagged and later blocks are too: not the last one.
    EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 63).data[0], 1, 63));
    EXPECT_EQ(fx.PageGet(2, 30).data[0], nullptr);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(2, 29).data[0], 2, 29));
    // Later blocks use the page found in block 2.
    EXPECT_EQ(fx.PageGet(4, 30).data[0], nullptr);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(4, 29).data[0], 4, 29));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 40).data[0], 1, 40));
    EXPECT_NE(fx.DebugOutput().find("m_lastprogblk = 2, m_lastprogpage = 1D\n"), std::string::npos);
}

// Placement and counts are the skip scheme's.
TEST(SkipEndFreePages, PlacesAsTheSkipScheme) {
    SchemeFixture fx;
    fx.Construct(kId);
    fx.BadBlocksSet(0, {3});
    fx.BadBlocksSet(3, {1, 2});
    fx.Scan();
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(fx.Translate(1), (std::array<uint32_t, 4>{1, 1, 1, 3}));
    EXPECT_EQ(fx.Translate(3), (std::array<uint32_t, 4>{4, 3, 3, 5}));
    fx.Release();
    EXPECT_NE(fx.DebugOutput().find("BBMgr_SkipEndFreePages: dtor\nBBMgr_Skip: dtor\n"),
              std::string::npos);
}
