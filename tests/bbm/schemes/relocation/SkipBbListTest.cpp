// "Skip with BB list" at the scheme level: the count in byte 41 of page 0 and
// the big-endian list in page 1 of block 0 per socket, both composed anew at
// every request (a new image or a new scan shows at once), reads that see the
// image, the skip placement, and the limits it refuses.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "tests/support/NthGood.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 101;

std::vector<uint8_t> PageOf(const PageData& d, int s, uint32_t bytes) {
    const uint8_t* p = d.ForSocket(s);
    return std::vector<uint8_t>(p, p + bytes);
}

// Page 0 as the rule gives it: the image's with the count at byte 41.
std::vector<uint8_t> CountPage(const SchemeFixture& fx, uint32_t n) {
    std::vector<uint8_t> page(fx.geometry.PageBytes());
    for (size_t i = 0; i < page.size(); ++i) page[i] = fx.ImageByte(fx.PageOffset(0, 0) + i);
    page[41] = uint8_t(n);
    return page;
}

// Page 1: the list, high byte first, then 0xFF.
std::vector<uint8_t> ListPage(const std::set<uint32_t>& bad, uint32_t bytes) {
    std::vector<uint8_t> page(bytes, 0xFF);
    size_t at = 0;
    for (uint32_t b : bad) {
        page[at++] = uint8_t(b >> 8);
        page[at++] = uint8_t(b);
    }
    return page;
}

}  // namespace

TEST(SkipBbList, CountAndListPagesPerSocket) {
    const std::array<std::set<uint32_t>, 4> bad = {{{0x0123, 0x0456}, {}, {5, 6, 2047}, {9}}};
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    fx.Construct(kId);
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 100u);
    for (int s = 0; s < 4; ++s)
        for (uint32_t l : {0u, 5u, 6u, 9u, 99u})
            EXPECT_EQ(fx.Physical(s, l), testsupport::NthGood(bad[s], l)) << s << " " << l;
    fx.WindowBlocks(0, 1);
    const uint32_t bytes = fx.geometry.PageBytes();
    const PageData p0 = fx.PageGet(0, 0);
    const PageData p1 = fx.PageGet(0, 1);
    ASSERT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    ASSERT_EQ(p1.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        EXPECT_EQ(PageOf(p0, s, bytes), CountPage(fx, uint32_t(bad[s].size())));
        EXPECT_EQ(PageOf(p1, s, bytes), ListPage(bad[s], bytes));
    }
    // The worked example.
    EXPECT_EQ(PageOf(p1, 0, 6), (std::vector<uint8_t>{0x01, 0x23, 0x04, 0x56, 0xFF, 0xFF}));
    // The other pages are the image's; reads see the image's pages 0 and 1.
    const PageData p2 = fx.PageGet(0, 2);
    EXPECT_EQ(p2.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(p2.data[0], 0, 2));
    EXPECT_TRUE(fx.PageIs(fx.PageGetRead(0, 0), 0, 0));
    EXPECT_TRUE(fx.PageIs(fx.PageGetRead(0, 1), 0, 1));
}

// A later job with another image and other devices: page 0 carries the new
// image's bytes, the list only the new bad blocks.
TEST(SkipBbList, ALaterJobSeesItsOwnImageAndDevices) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 4;
    fx.Construct(kId);
    fx.BadBlocksSet(0, {10, 20, 30});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 1);
    fx.PageGet(0, 0);
    fx.PageGet(0, 1);

    std::vector<uint8_t> other(size_t(4) * fx.geometry.BlockBytes(), 0x5A);
    fx.ImageSet(other);
    fx.BadBlocksSet(0, {40});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 1);
    const uint32_t bytes = fx.geometry.PageBytes();
    std::vector<uint8_t> want(bytes, 0x5A);
    want[41] = 1;
    EXPECT_EQ(PageOf(fx.PageGet(0, 0), 0, bytes), want);
    EXPECT_EQ(PageOf(fx.PageGet(0, 1), 0, bytes), ListPage({40}, bytes));
}

// 2048-byte pages take at most 1024 listed blocks; requests outside the
// block counts or the block raise 40 at their own lines; a count page that
// cannot be made raises 553.
TEST(SkipBbList, LimitsAndRequestsItRefuses) {
    {
        SchemeFixture fx;
        fx.geometry.blk_bad_max = 1024;
        fx.Construct(kId);
        fx.geometry.blk_bad_max = 1025;
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Too many Bad Block Number locations needed!!");
        EXPECT_EQ(e.line, 174);
        EXPECT_EQ(e.file, "BBMgr_Skip_BBList");
    }
    SchemeFixture fx;
    fx.geometry.img_blocks = 10;
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 10);
    EXPECT_EQ(ErrorOf([&] { fx.PageGet(10, 0); }).line, 224);
    EXPECT_EQ(ErrorOf([&] { fx.PageGet(0, 64); }).line, 233);
    fx.Host().MemFailAfterSet(0);
    const ProgAPIError e = ErrorOf([&] { fx.PageGet(0, 0); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Allocation of Bad struct page Failed.");
    fx.Host().MemFailAfterSet(-1);
}

// A skip walk past the last device block raises 40 at the scheme's own line
// and file, on an inactive socket entry as on an active one.
// Past the device's end the walk names no block for that socket, active or
// not, and ends nothing for the gang.
TEST(SkipBbList, AWalkPastTheDeviceNamesNoBlock) {
    for (int s : {0, 3}) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        SchemeFixture fx;
        fx.Construct(kId);
        std::set<uint32_t> top;
        for (uint32_t b = 2000; b < 2040; ++b) top.insert(b);
        fx.BadBlocksSet(s, top);
        ASSERT_EQ(fx.Scan(), 0);
        if (s == 3) fx.ActiveDUTMaskSet(0x7);  // entry 3 inactive
        EXPECT_EQ(fx.Physical(s, 2007), 2047u);
        EXPECT_EQ(fx.Physical(s, 2008), 0xFFFFFFFFu);
    }
}
