// "Skip BBT" at the scheme level: the skip placement, the block-number
// table over the pages of block 0 (worked out here from the skip rule, each
// entry high byte first, the last table page short by the socket's bad
// blocks), the selection changes of "Special partition end block", and a
// socket whose bad blocks leave the last table page no room.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "tests/support/NthGood.h"
#include "tests/support/SchemeFixture.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 247;

// The physical block of logical block l under plain skipping.
uint32_t Skipped(const std::set<uint32_t>& bad, uint32_t l) { return testsupport::NthGood(bad, l); }

// Page p of block 0 as the table rule gives it for a socket.
std::vector<uint8_t> TablePage(const std::set<uint32_t>& bad, uint32_t p, uint32_t entries,
                               uint32_t mainBytes, uint32_t pageBytes) {
    std::vector<uint8_t> page(pageBytes, 0xFF);
    const uint32_t h = mainBytes / 2;
    const uint32_t q = entries / h;
    int64_t count = 0;
    if (p < q) count = h;
    if (p == q) count = int64_t(entries % h) - int64_t(bad.size());
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t b = Skipped(bad, p * h + uint32_t(i));
        page[2 * i] = uint8_t(b >> 8);
        page[2 * i + 1] = uint8_t(b);
    }
    return page;
}

std::vector<uint8_t> PageOf(const PageData& d, int s, uint32_t bytes) {
    const uint8_t* p = d.ForSocket(s);
    return std::vector<uint8_t>(p, p + bytes);
}

}  // namespace

// 2048 blocks, 40 allowed: 2008 entries, 1024 a page: page 0 entries 0 to
// 1023, page 1 entries 1024 to 2007 - n, later pages erased, per socket.
TEST(SkipBBT, TablePagesOfBlockZeroPerSocket) {
    const std::array<std::set<uint32_t>, 4> bad = {{{7}, {}, {7, 1500, 2030}, {3, 4, 5, 1023}}};
    SchemeFixture fx;
    fx.geometry.img_blocks = 2048;
    fx.Construct(kId);
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2008u);
    for (int s = 0; s < 4; ++s)
        for (uint32_t l : {0u, 6u, 7u, 8u, 1200u, 2007u})
            EXPECT_EQ(fx.Physical(s, l), Skipped(bad[s], l));
    fx.WindowBlocks(0, 1);
    const uint32_t bytes = fx.geometry.PageBytes();
    for (uint32_t p = 0; p < 64; ++p) {
        const PageData d = fx.PageGet(0, p);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < 4; ++s)
            ASSERT_EQ(PageOf(d, s, bytes), TablePage(bad[s], p, 2008, 2048, bytes))
                << "page " << p << " socket entry " << s;
    }
    // The worked example: with bad block 7, entry 7 is 8 and page 1 stops at
    // entry 2006.
    const PageData d1 = fx.PageGet(0, 1);
    EXPECT_EQ(d1.ForSocket(0)[2 * (2006 - 1024) + 1], uint8_t(2007));
    EXPECT_EQ(d1.ForSocket(0)[2 * (2007 - 1024)], 0xFF);
    EXPECT_EQ(fx.PageGet(0, 0).ForSocket(0)[15], 8);
    // Other blocks are the image's; a read of block 0 sees the image.
    fx.WindowBlocks(5, 1);
    const PageData d5 = fx.PageGet(5, 3);
    EXPECT_EQ(d5.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(d5.data[0], 5, 3));
    fx.WindowBlocks(0, 1);
    EXPECT_TRUE(fx.PageIs(fx.PageGetRead(0, 0), 0, 0));
}

// "Special partition end block" = 1000 takes blocks 1000 and up out of the
// program selection; block 0 is selected; the table still covers every
// logical block.
TEST(SkipBBT, SpecialPartitionEnd) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 1200;
    fx.Set("Special partition end block", 1000);
    fx.Construct(kId);
    EXPECT_EQ(fx.Host().FlagGet(1, 0), 1);
    EXPECT_EQ(fx.Host().FlagGet(1, 999), 1);
    EXPECT_EQ(fx.Host().FlagGet(1, 1000), 0);
    EXPECT_EQ(fx.Host().FlagGet(1, 1199), 0);
    fx.BadBlocksSet(0, {1500});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 1);
    const uint32_t bytes = fx.geometry.PageBytes();
    EXPECT_EQ(PageOf(fx.PageGet(0, 1), 0, bytes), TablePage({1500}, 1, 2008, 2048, bytes));
}

// 1064 blocks, 40 allowed: 1024 entries fill page 0 and leave page 1 no
// entries (r = 0). A socket without bad blocks passes with page 1 erased; one
// with a bad block has no room for the rule: it fails alone, its page 1
// erased too, and no byte goes past the page.
TEST(SkipBBT, ASocketWhoseLastTablePageHasNoRoomFails) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = 1064;
    fx.geometry.img_blocks = 1064;
    fx.Construct(kId);
    fx.BadBlocksSet(1, {9});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Too many bad blocks for the block table on Skt3 (1 bad blks)"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2);
    fx.WindowBlocks(0, 1);
    const uint32_t bytes = fx.geometry.PageBytes();
    const std::vector<uint8_t> erased(bytes, 0xFF);
    for (int s : {0, 1}) {
        EXPECT_EQ(
            PageOf(fx.PageGet(0, 0), s, bytes),
            TablePage(s == 1 ? std::set<uint32_t>{9} : std::set<uint32_t>{}, 0, 1024, 2048, bytes));
        EXPECT_EQ(PageOf(fx.PageGet(0, 1), s, bytes), erased);
    }
}

// The destructor's line comes twice, its own and the skip base's.
TEST(SkipBBT, DestructorLines) {
    SchemeFixture fx;
    fx.Construct(kId);
    fx.Release();
    const std::string out = fx.DebugOutput();
    const size_t first = out.find("BBMgr_Skip: dtor\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find("BBMgr_Skip: dtor\n", first + 1), std::string::npos);
}
