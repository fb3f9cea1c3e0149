// "Datalight FlashFX Pro 3.0" through the scheme fixture: the reserved
// block area and its numbers, the block-map pair and the replacements of
// each socket, the block-map page byte for byte (expected pages built from
// the layout's rules), 16-bit buffers and other geometries, and the
// sockets whose layout cannot be built.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/ftl/BBMgr_Datalight_v3.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/support/SchemeLimitCheck.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 76;

// The page socket entry s gets for page 0 of logical block blk, as bytes.
ffxref::Bytes BmpOf(SchemeFixture& fx, int s, uint32_t blk) {
    const PageData d = fx.PageGet(blk, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint32_t bytes = fx.geometry.PageBytes();
    return ffxref::Bytes(d.ForSocket(s), d.ForSocket(s) + bytes);
}

// Both copies of socket s hold the page of its layout.
void ExpectPages(SchemeFixture& fx, int s, const ffxref::BmpLayout& l, bool swapped = false) {
    const auto& g = fx.geometry;
    const uint32_t main = g.page_size * g.data_width / 8, spare = g.spare_size * g.data_width / 8;
    const uint32_t rba = uint32_t((uint64_t(g.dev_blocks) * 24) >> 10);
    const ffxref::BmpHead h = ffxref::DeviceHead(g.dev_blocks, rba, main * g.pages_per_blk, main);
    BadBlockMgr* sch = fx.Scheme();
    const uint32_t e = sch->NumBlocksReadGet();
    for (uint32_t copy = 0; copy < 2; ++copy) {
        ffxref::Bytes want = ffxref::BmpPage(h, l.map, copy, main, spare);
        if (swapped) want = ffxref::Swapped(want);
        EXPECT_EQ(BmpOf(fx, s, e + copy), want) << "socket entry " << s << " copy " << copy;
        EXPECT_EQ(fx.Physical(s, e + copy), l.bmpLower + copy);
    }
}

}  // namespace

TEST(FlashFx30, TheReservedAreaIsTheTopFortyEightBlocksAndTheHeaderHoldsItsWords) {
    SchemeFixture fx;
    fx.Construct(kId);
    auto* s = fx.SchemeAs<BBMgrDatalight_v3>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NumBlocksProgGet(), 2002u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2000u);
    EXPECT_FALSE(s->HasSpecialBBmark());
    EXPECT_TRUE(fx.EventLogHas("Max user data size = 270336000 bytes"));
    // The two block-map blocks are flagged for programming.
    EXPECT_EQ(fx.Host().BlockFlagGet(1, 2000), 1);
    EXPECT_EQ(fx.Host().BlockFlagGet(1, 2001), 1);
    ASSERT_EQ(fx.Scan(), 0);
    // Logical blocks 2000 and 2001 are the block map, 1999 the image's.
    fx.WindowBlocks(1999, 1);
    const PageData data = fx.PageGet(1999, 0);
    EXPECT_EQ(data.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(data.ForSocket(0), 1999, 0));
    // The reserved area's words: it starts at block 2000 and has 48 blocks.
    const ffxref::Bytes page = BmpOf(fx, 0, 2000);
    EXPECT_EQ(ffxref::Bytes(page.begin() + 8, page.begin() + 14),
              (ffxref::Bytes{0xD0, 0x07, 0x00, 0x80, 0x11, 0x80}));
    EXPECT_EQ(page[22], 0x00);
    EXPECT_EQ(page[23], 0x08);
    EXPECT_EQ(page[26], 0x30);
    EXPECT_EQ(page[27], 0x80);
    EXPECT_EQ(BmpOf(fx, 0, 2001)[14], 0xFF);  // copy 1
}

TEST(FlashFx30, TheRbaTakesTheBlockMapAndFortySixReplacements) {
    // The scheme's own maximum of 48 (not the job's 40): 46 bad blocks pass,
    // a 47th fails the socket alone.
    limitcheck::ExpectBadBlockLimit([](SchemeFixture& f) { f.Construct(kId); }, 0,
                                    limitcheck::Run(100, 46), 146,
                                    "Reserved block array too small, need:47 blocks on DUT4 \n");
}

TEST(FlashFx30, EachSocketsPairAndReplacementsFollowItsOwnBadBlocks) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t bmpLower;
        std::vector<std::pair<uint32_t, uint32_t>> repl;  // user block -> replacement
    } cases[] = {
        {"no bad blocks: the top two blocks", {}, 2046, {}},
        {"top block bad: pair 2046/2045, block 5 on 2044", {5, 2047}, 2045, {{5, 2044}}},
        {"2047 and 2045 bad: pair 2044/2043, the free 2046 replaces first",
         {7, 9, 2045, 2047},
         2043,
         {{7, 2046}, {9, 2042}}},
        {"a run of user blocks and a bad RBA block in the way",
         {3, 4, 5, 2046},
         2044,
         {{3, 2047}, {4, 2043}, {5, 2042}}},
    };
    SchemeFixture fx;
    fx.Construct(kId);
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, cases[s].bad);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(cases[s].what);
        const ffxref::BmpLayout l = ffxref::Map30(cases[s].bad, 2048, 48, 504);
        EXPECT_EQ(l.bmpLower, cases[s].bmpLower);
        ExpectPages(fx, s, l);
        for (const auto& [b, r] : cases[s].repl) {
            EXPECT_EQ(l.repl.at(b), r);
            EXPECT_EQ(fx.Physical(s, b), r);
        }
        // A block bad on another socket only stays in place here.
        for (uint32_t b : {3u, 5u, 7u}) {
            if (cases[s].bad.count(b) == 0) {
                EXPECT_EQ(fx.Physical(s, b), b);
            }
        }
        // The other pages of the block-map blocks are erased.
        const PageData d = fx.PageGet(2000, 1);
        EXPECT_TRUE(std::all_of(d.ForSocket(s), d.ForSocket(s) + 2112,
                                [](uint8_t v) { return v == 0xFF; }));
    }
    EXPECT_TRUE(fx.EventLogHas("RBA area bad blocks - Skt:1 Index:0"));
    EXPECT_TRUE(fx.EventLogHas("RBA area bad blocks - Skt:2 Index:2"));
    // Page 0 of a block past the two block-map blocks is an internal fault.
    const ProgAPIError e = testsupport::ErrorOf([&] { fx.PageGet(2002, 0); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: bmp_copy<2 && bmp_copy>=0");
}

TEST(FlashFx30, ASocketWithMoreBadBlocksThanTheRbaCanTakeFailsAloneAndTheOthersAreBuilt) {
    SchemeFixture fx;
    fx.Construct(kId);
    std::set<uint32_t> many;
    for (uint32_t b = 100; b < 147; ++b) many.insert(b);  // 47 > 48 - 2
    fx.BadBlocksSet(0, many);
    fx.BadBlocksSet(2, {10});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Reserved block array too small, need:47 blocks on DUT4 \n"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x1);
    // The failed socket takes no block at all; the others are laid out.
    EXPECT_EQ(fx.Physical(0, 100), 0xFFFFFFFFu);
    EXPECT_EQ(fx.Physical(0, 2000), 0xFFFFFFFFu);
    ExpectPages(fx, 2, ffxref::Map30({10}, 2048, 48, 504));
    ExpectPages(fx, 1, ffxref::Map30({}, 2048, 48, 504));
    // The host ends the operation: the scan's answer says so.
    fx.Host().FailAnswerSet(0);
    EXPECT_EQ(fx.Scan(), 1);
}

// A reserved area whose free blocks are not adjacent has no place for the
// block-map pair: that socket fails alone, its text naming the missing pair
// (not the reserve's size, which suffices), its socket by the operator's
// number.
TEST(FlashFx30, ASocketWithoutTwoAdjacentFreeRbaBlocksFailsAlone) {
    struct Case {
        const char* what;
        int socket;  // index
        std::set<uint32_t> bad;
        const char* line;
    };
    std::set<uint32_t> everyOther, inner;
    for (uint32_t b = 2047; b >= 2001; b -= 2) everyOther.insert(b);  // 24 bad RBA blocks
    for (uint32_t b = 2001; b <= 2046; ++b) inner.insert(b);  // 46: only 2000 and 2047 free
    const Case cases[] = {
        {"every other reserved block bad", 3, everyOther,
         "No two adjacent free blocks for the block map on DUT1 \n"},
        {"46 bad blocks 2001-2046, the reserve's limit", 0, inner,
         "No two adjacent free blocks for the block map on DUT4 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Construct(kId);
        fx.BadBlocksSet(c.socket, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.EventLogHas(c.line));
        EXPECT_FALSE(fx.EventLogHas("Reserved block array too small"));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << c.socket);
        EXPECT_EQ(fx.Physical(c.socket, 2000), 0xFFFFFFFFu);
        EXPECT_EQ(fx.Physical((c.socket + 1) % 4, 2000), 2046u);
    }
}

TEST(FlashFx30, OtherGeometries) {
    {
        SCOPED_TRACE("16-bit bus: the same page with the bytes of every word exchanged");
        SchemeFixture fx;
        fx.geometry.data_width = 16;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        fx.Construct(kId);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const SPECIAL_BBMARK_TABLE* m = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::vector<int>(m, m + 7), (std::vector<int>{3, 0, 3, 0, 0, 0, 15}));
        fx.BadBlocksSet(1, {5, 2047});
        ASSERT_EQ(fx.Scan(), 0);
        ExpectPages(fx, 1, ffxref::Map30({5, 2047}, 2048, 48, 504), true);
        const ffxref::Bytes page = BmpOf(fx, 0, 2000);
        EXPECT_EQ(ffxref::Bytes(page.begin(), page.begin() + 8),
                  (ffxref::Bytes{0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7}));
    }
    {
        SCOPED_TRACE("16 KiB blocks of 512-byte pages: block-size word 0x4000");
        SchemeFixture fx;
        fx.geometry.dev_blocks = 1024;
        fx.geometry.img_blocks = 1024;
        fx.geometry.pages_per_blk = 32;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        fx.Construct(kId);
        fx.BadBlocksSet(0, {1, 1023});
        ASSERT_EQ(fx.Scan(), 0);
        // A reserved area of 24 blocks from block 1000.
        const ffxref::Bytes page = BmpOf(fx, 0, 1000);
        EXPECT_EQ(ffxref::Bytes(page.begin() + 8, page.begin() + 12),
                  (ffxref::Bytes{0xE8, 0x03, 0x00, 0x80}));
        EXPECT_EQ(page[26], 0x18);
        EXPECT_EQ(page[27], 0x80);
        EXPECT_EQ(page[12], 0x00);
        EXPECT_EQ(page[13], 0x40);
        EXPECT_EQ(page[22], 0x00);
        EXPECT_EQ(page[23], 0x02);
        ExpectPages(fx, 0, ffxref::Map30({1, 1023}, 1024, 24, 120));
    }
}

TEST(FlashFx30, LayoutsThatDoNotFitAreRefusedAtInitialize) {
    struct Case {
        const char* what;
        uint32_t dev, img, page, spare, ppb;
        const char* message;
    } cases[] = {
        {"an image larger than the device", 2048, 2049, 2048, 64, 64,
         "Image blks exceed device blks"},
        {"an RBA larger than the map (512-byte pages, 8192 blocks)", 8192, 8192, 512, 16, 32,
         "RBA of 192 blocks exceeds the block map of 120 entries"},
        {"an image that ends inside the RBA size", 2048, 40, 2048, 64, 64,
         "Image blks do not reach beyond the RBA size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = c.dev;
        fx.geometry.img_blocks = c.img;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        fx.geometry.pages_per_blk = c.ppb;
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
    }
}
