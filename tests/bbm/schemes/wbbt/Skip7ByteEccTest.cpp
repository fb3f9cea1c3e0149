// "Skip BBT With 7ByteECC" at the scheme level: the list read-back through
// the table-page calls (where each socket's list is looked for, which
// sockets are valid, the bad-block map handed back, a second read-back not
// inheriting the first one's blocks, programmed and fresh devices together
// refused) and the geometries it refuses.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 305;
using Entries = std::vector<uint16_t>;  // one entry per page byte

Entries BootPage(int listBlock) {
    Entries p(2112, 0x00FF);
    if (listBlock >= 0) {
        p[512] = 0x00C9;
        p[517] = uint16_t(listBlock);
    }
    return p;
}

Entries ListPage(const std::vector<uint16_t>& blocks, bool marked = true) {
    Entries p(2112, 0x00FF);
    for (size_t k = 0; k < blocks.size(); ++k) {
        p[2 * k] = blocks[k] & 0xFF;
        p[2 * k + 1] = blocks[k] >> 8;
    }
    if (marked) {
        p[512] = 0x00BB;
        p[513] = 0x00FF;
    }
    return p;
}

// Runs the five table pages with the given boot and list pages; answers
// the last analysis' result.
int ReadBack(BadBlockMgr& s, std::array<Entries, 4> boot, std::array<Entries, 4> lists) {
    uint16_t* data[4];
    for (int k = 0; k < 4; ++k) data[k] = boot[k].data();
    int block = -1, page = -1;
    EXPECT_EQ(s.BB_TableQueryPage(0, block, page), 1);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(page, 0);
    s.BB_TableAnalyzeResult(0, data);
    int result = 0;
    for (int i = 1; i <= 4; ++i) {
        for (int k = 0; k < 4; ++k) data[k] = lists[k].data();
        EXPECT_EQ(s.BB_TableQueryPage(i, block, page), 1);
        result = s.BB_TableAnalyzeResult(i, data);
    }
    return result;
}

}  // namespace

TEST(Skip7ByteEcc, ListsAreFoundThroughTheBootPageOrInBlockTwo) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 8;
    fx.Construct(kId);
    BadBlockMgr& s = *fx.Scheme();
    EXPECT_EQ(s.BB_QueryStyle(), 2);
    EXPECT_EQ(s.BB_TableGetNumPages(), 5);
    uint16_t* data[4];
    std::array<Entries, 4> boot = {BootPage(5), BootPage(-1), BootPage(3), BootPage(-1)};
    for (int k = 0; k < 4; ++k) data[k] = boot[k].data();
    ASSERT_EQ(s.BB_TableAnalyzeResult(0, data), 1);
    const int want[] = {5, 2, 3, 2};
    for (int i = 1; i <= 4; ++i) {
        int block = -1, page = -1;
        EXPECT_EQ(s.BB_TableQueryPage(i, block, page), 1);
        EXPECT_EQ(block, want[i - 1]) << i;
        EXPECT_EQ(page, 0);
    }
    int block = 0, page = 0;
    EXPECT_EQ(s.BB_TableQueryPage(5, block, page), 0);
    EXPECT_EQ(s.BB_TableAnalyzeResult(5, data), 0);
}

TEST(Skip7ByteEcc, TheMapHoldsEachValidSocketsListAndOnlyTheLatestReadBack) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 8;
    fx.Construct(kId);
    BadBlockMgr& s = *fx.Scheme();
    const std::array<Entries, 4> boot = {BootPage(2), BootPage(2), BootPage(2), BootPage(2)};
    // Socket 1: a block number past the device ends its list; socket 2: an
    // empty list; socket 3's list fills the whole first sector.
    std::vector<uint16_t> full(256, 9);
    full[255] = 11;
    ASSERT_EQ(ReadBack(s, boot,
                       {ListPage({7, 9, 0xFFFF, 12}), ListPage({4, 2048, 13}), ListPage({}),
                        ListPage(full)}),
              1);
    std::vector<uint8_t> map(2048, 0xAA);
    ASSERT_TRUE(s.BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[7], 0x1);
    EXPECT_EQ(map[9], 0x9);
    EXPECT_EQ(map[4], 0x2);
    EXPECT_EQ(map[11], 0x8);
    EXPECT_EQ(map[12], 0x0);
    EXPECT_EQ(map[13], 0x0);
    // A new set of devices: socket 0's block 7 is gone from the map.
    ASSERT_EQ(ReadBack(s, boot, {ListPage({}), ListPage({}), ListPage({}), ListPage({5})}), 1);
    ASSERT_TRUE(s.BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[7], 0x0);
    EXPECT_EQ(map[5], 0x8);
}

TEST(Skip7ByteEcc, FreshAndProgrammedDevicesTogether) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 8;
    fx.Construct(kId);
    BadBlockMgr& s = *fx.Scheme();
    const std::array<Entries, 4> boot = {BootPage(2), BootPage(2), BootPage(2), BootPage(2)};
    std::vector<uint8_t> map(2048, 0);
    // No list anywhere: the table check fails.
    const Entries blank(2112, 0x00FF);
    ReadBack(s, boot, {blank, blank, blank, blank});
    EXPECT_FALSE(s.BB_GetBadBlockInfo(map.data()));
    // One fresh device among programmed ones.
    ReadBack(s, boot, {ListPage({}), blank, ListPage({}), ListPage({})});
    const ProgAPIError e = RaisedBy([&] { s.BB_GetBadBlockInfo(map.data()); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Can not put new device and programmed device together!\n");
    EXPECT_TRUE(fx.EventLogHas("Can not put new device and programmed device together!\n"));
    // An inactive socket does not count.
    fx.ActiveDUTMaskSet(0xD);
    ReadBack(s, boot, {ListPage({}), blank, ListPage({}), ListPage({})});
    EXPECT_TRUE(s.BB_GetBadBlockInfo(map.data()));
}

TEST(Skip7ByteEcc, OtherGeometriesAreRefused) {
    struct Case {
        uint32_t page, spare, badMax;
        uint8_t width;
        const char* message;
    };
    const Case cases[] = {
        {2048, 64, 40, 16, "Current only support 8 bit device."},
        {2048, 128, 40, 8, "Current only support 2048+64 8bit."},
        {512, 16, 40, 8, "Current only support 2048+64 8bit."},
        {2048, 64, 257, 8, "Current only support 256 bad blocks in the list."},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        fx.geometry.blk_bad_max = c.badMax;
        fx.geometry.data_width = c.width;
        fx.geometry.img_blocks = 8;
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting) << c.message;
        EXPECT_EQ(e.message, c.message);
    }
}
