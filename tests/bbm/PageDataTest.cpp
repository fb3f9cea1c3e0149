// The base page data: a pointer into the request's image window, error 40
// for anything outside the image, the block counts or the window.
#include <gtest/gtest.h>

#include <cstdint>

#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// A skip scheme with page data of its own: nothing to write anywhere.
class WithheldPages : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    void PageDataGet(uint32_t, uint32_t, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo&) override {
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    }
};

}  // namespace

// Requests inside and around a window of blocks 10..12 of a 20-block image.
TEST(PageData, WindowEdges) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    fx.Construct(1);
    const uint32_t ppb = fx.geometry.pages_per_blk;
    const uint32_t pageBytes = fx.geometry.PageBytes();
    struct Case {
        const char* what;
        uint64_t winOffset, winLength;  // the window, in image bytes
        uint32_t block, page;
        bool served;
    };
    const uint64_t w0 = fx.PageOffset(10, 0);
    const uint64_t w3 = 3 * fx.geometry.BlockBytes();
    const Case cases[] = {
        {"first page of the window", w0, w3, 10, 0, true},
        {"last page of the window", w0, w3, 12, ppb - 1, true},
        {"a page in the middle", w0, w3, 11, 17, true},
        {"the page before the window", w0, w3, 9, ppb - 1, false},
        {"the first page of the image", w0, w3, 0, 0, false},
        {"the page after the window", w0, w3, 13, 0, false},
        {"window ends one byte short of the last page", w0, w3 - 1, 12, ppb - 1, false},
        {"window starts one byte into the page", w0 + 1, w3 - 1, 10, 0, false},
        {"window of exactly one page", fx.PageOffset(11, 5), pageBytes, 11, 5, true},
        {"window one byte short of one page", fx.PageOffset(11, 5), pageBytes - 1, 11, 5, false},
        {"page number past the block", w0, w3, 10, ppb, false},
        {"block past the image", 0, 20 * fx.geometry.BlockBytes(), 20, 0, false},
        {"last page of the image", fx.PageOffset(19, 0), fx.geometry.BlockBytes(), 19, ppb - 1,
         true},
        {"empty window", w0, 0, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx.Window(c.winOffset, c.winLength);
        PageData d;
        const ProgAPIError e = RaisedBy([&] { d = fx.PageGet(c.block, c.page); });
        if (c.served) {
            ASSERT_EQ(e.code, 0u) << e.what();
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_EQ(d.data[0],
                      fx.Info().beg_data_p + (fx.PageOffset(c.block, c.page) - c.winOffset));
            for (int s = 1; s < 4; ++s) EXPECT_EQ(d.data[size_t(s)], d.data[0]);
            EXPECT_TRUE(fx.PageIs(d.data[0], c.block, c.page));
        } else {
            EXPECT_EQ(e.code, host_error::kOutsideImage);
            EXPECT_EQ(e.message, "");
            EXPECT_EQ(e.file, "BadBlockMgr");
        }
    }
}

// The block bound is the larger of the two counts: the identity scheme reads
// an image longer than the device but programs only the device.
TEST(PageData, BlockCounts) {
    testsupport::SchemeGeometry g;
    g.dev_blocks = 16;
    g.img_blocks = 20;
    g.pages_per_blk = 4;
    g.blk_bad_max = 2;
    {
        SchemeFixture fx;
        fx.geometry = g;
        fx.Construct(0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 16u);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 20u);
        fx.WindowBlocks(0, 20);
        EXPECT_TRUE(fx.PageIs(fx.PageGet(19, 3).data[0], 19, 3));
        EXPECT_EQ(RaisedBy([&] { fx.PageGet(20, 0); }).code, host_error::kOutsideImage);
    }

    // The skip scheme's counts stop at dev - max = 14 blocks.
    SchemeFixture fs;
    fs.geometry = g;
    fs.Construct(1);
    EXPECT_EQ(fs.Scheme()->NumBlocksProgGet(), 14u);
    fs.WindowBlocks(0, 20);
    EXPECT_TRUE(fs.PageIs(fs.PageGet(13, 3).data[0], 13, 3));
    EXPECT_EQ(RaisedBy([&] { fs.PageGet(14, 0); }).code, host_error::kOutsideImage);
}

// Pages are whole device pages with their spare area, in bus words: the
// stride on a 16-bit device is twice the word count.
TEST(PageData, SixteenBitStride) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    fx.geometry.img_blocks = 4;
    fx.Construct(1);
    BadBlockMgr* m = fx.Scheme();
    // Pages of 1056 words handed out 2112 bytes apart: two bytes a word.
    EXPECT_EQ(m->NumWordsProgPerPageGet(0, 0), 1056u);
    fx.WindowBlocks(1, 2);
    EXPECT_EQ(fx.PageGet(2, 1).data[0] - fx.PageGet(2, 0).data[0], 2112);
    EXPECT_EQ(fx.PageGet(2, 1).data[0], fx.Info().beg_data_p + 65 * 2112);
    // The split of those bytes into main and spare area shows in no page
    // of this scheme: read from it.
    EXPECT_EQ(m->m_mainarea_sz_bytes, 2048u);
    EXPECT_EQ(m->m_spare_sz_bytes, 64u);
}

// The read path always takes the base page data, whatever the scheme gives
// for programming.
TEST(PageData, ReadUsesTheBasePageData) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 8;
    BadBlockMgr::BB_SCHEME_PARAMS p = fx.Params();
    BadBlockMgr* m = BadBlockMgr::ConstructScheme<WithheldPages>(&p);
    m->Initialize();
    fx.WindowBlocks(0, 8);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4] = {};
    m->PageDataGet(3, 2, mode, data, fx.Info());
    EXPECT_EQ(data[0], nullptr);
    uint8_t* read = nullptr;
    m->PageDataGetRead(3, 2, read, fx.Info());
    EXPECT_TRUE(fx.PageIs(read, 3, 2));
    m->DeleteObj();
}
