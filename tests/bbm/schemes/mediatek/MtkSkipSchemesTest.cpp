// The MediaTek registrations, and the three skip schemes at the scheme
// level: the 8636 mark scan and its geometry, the 6516 re-mark block's
// pages, and the byte-position partitions of MTK_MTD_MP.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::SchemeFixture;

TEST(MtkRegistrations, NamesAndIds) {
    const std::pair<int, const char*> regs[] = {{99, "MTK File Trans format"},
                                                {157, "MTK NAND FDM 4.5"},
                                                {213, "MTK_MTD_MP"},
                                                {238, "MTK Android Nand Writer 6516"},
                                                {290, "Skip MTK8636"}};
    for (const auto& [id, name] : regs) {
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q)) << id;
        const char* got = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &got));
        EXPECT_STREQ(got, name);
    }
}

// ---- 290 ------------------------------------------------------------------------

TEST(MtkSkip8636, RefusesOtherGeometries) {
    struct Case {
        const char* what;
        uint32_t main, spare;
        uint8_t width;
        uint16_t line;
        const char* text;
    };
    const Case cases[] = {
        {"a 16-bit device", 1024, 32, 16, 191, "Current only support 8 bit device."},
        {"a 4096-byte page", 4096, 224, 8, 195, "Current only support 2048+64 8bit."},
        {"a 2048 + 128-byte page", 2048, 128, 8, 195, "Current only support 2048+64 8bit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.page_size = c.main;
        fx.geometry.spare_size = c.spare;
        fx.geometry.data_width = c.width;
        fx.geometry.img_blocks = 16;
        try {
            fx.Construct(290);
            FAIL() << "accepted";
        } catch (const ProgAPIError& e) {
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.message, c.text);
        }
    }
}

// The compare asks for the low bytes of positions 1024 and 1025 only; a
// result whose bit is clear there (equal to 0x00) marks the block in that
// active socket alone.
TEST(MtkSkip8636, MarkPagesAndTheirAnalysis) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 16;
    fx.Construct(290);
    BadBlockMgr* s = fx.Scheme();
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_MarkGetNumPages(5), 2);
    std::vector<uint16_t> data(2112, 0x1234), mask(2112, 0);
    for (int index : {0, 1}) {
        int page = -1;
        EXPECT_EQ(s->BB_MarkQueryPage(index, 5, page, data.data(), mask.data()), 1);
        EXPECT_EQ(page, index);
    }
    for (uint32_t w = 0; w < 2112; ++w) {
        const bool mark = w == 1024 || w == 1025;
        ASSERT_EQ(mask[w], mark ? 0xFF00 : 0xFFFF) << w;
        if (mark) {
            EXPECT_EQ(data[w], 0) << w;
        }
    }
    ASSERT_EQ(s->BB_InitialHandleBBMark(), 1);
    fx.ActiveDUTMaskSet(0x7);  // DUT 4 not in the job
    std::vector<uint16_t> result(2112, 0x0F);
    result[1025] = uint16_t(0x0F & ~0x2 & ~0x8);  // equal in DUT 2 and the inactive DUT 4
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 9, result.data()), 0);
    std::vector<uint8_t> map(2048, 0xEE);
    ASSERT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(map[b], b == 9 ? 0x2 : 0) << b;
}

// ---- 238 ------------------------------------------------------------------------

namespace {

struct Remark {
    SchemeFixture fx;
    explicit Remark(int64_t markPos) {
        fx.geometry.img_blocks = 30;
        if (markPos >= 0) fx.Set("BB: mark position", uint32_t(markPos));
        fx.Construct(238);
    }
};

}  // namespace

// The re-mark block is logical block n on the device's last block; where
// that block is bad it names no block (the block keeps its mark). The mark
// goes to spare byte 2 x position (48 when the position is not set, or set
// to 0xFFFFFFF).
TEST(MtkAndroid6516, MarkedPagesAndPlace) {
    const std::pair<int64_t, uint32_t> cases[] = {{-1, 48}, {0xFFFFFFF, 48}, {0, 0}, {5, 10}};
    for (const auto& [pos, at] : cases) {
        SCOPED_TRACE("mark position " + std::to_string(pos));
        Remark r(pos);
        EXPECT_EQ(r.fx.Scheme()->NumBlocksProgGet(), 31u);
        EXPECT_TRUE(r.fx.Scheme()->NeedBBMStyleErase());
        r.fx.BadBlocksSet(0, {2047, 3});
        ASSERT_EQ(r.fx.Scan(), 0);
        EXPECT_EQ(r.fx.Physical(0, 30), 0xFFFFFFFFu);
        EXPECT_EQ(r.fx.Physical(1, 30), 2047u);
        EXPECT_EQ(r.fx.Physical(0, 3), 4u);
        r.fx.WindowBlocks(0, 31);
        for (uint32_t page = 0; page < 63; ++page) {
            const uint8_t* pg = r.fx.PageGet(30, page).ForSocket(1);
            const bool marked = page == 0 || page == 1 || page == 60 || page == 62;
            for (uint32_t i = 0; i < 2112; ++i) {
                uint8_t want = 0xFF;
                if (marked && i < 41) want = uint8_t("RE-MARK BAD BLOCK MECHANISM IS ENABLED!!"[i]);
                if (marked && i == 2048 + at) want = 0x00;
                ASSERT_EQ(pg[i], want) << "page " << page << " byte " << i;
            }
        }
    }
}

// The list page per socket: big-endian block numbers, zeros after them;
// before the first check it is the image's page; new devices leave nothing
// of the earlier ones.
TEST(MtkAndroid6516, ListPagePerSocket) {
    {
        // An image up to the block before the device's last 40: the re-mark
        // block is image block 2008, whose list page is the image's until
        // the devices are checked.
        SchemeFixture fx;
        fx.Construct(238);
        fx.WindowBlocks(2008, 1);
        EXPECT_TRUE(fx.PageIs(fx.PageGet(2008, 63).ForSocket(0), 2008, 63));
    }
    Remark r(-1);
    r.fx.WindowBlocks(0, 31);
    r.fx.BadBlocksSet(2, {5, 300});
    ASSERT_EQ(r.fx.Scan(), 0);
    testsupport::PageData d = r.fx.PageGet(30, 63);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    std::vector<uint8_t> want(2112, 0x00);
    const uint8_t entries[] = {0, 0, 0, 5, 0, 0, 1, 0x2C};
    std::memcpy(want.data(), entries, 8);
    EXPECT_EQ(std::vector<uint8_t>(d.ForSocket(2), d.ForSocket(2) + 2112), want);
    EXPECT_EQ(std::vector<uint8_t>(d.ForSocket(0), d.ForSocket(0) + 2112),
              std::vector<uint8_t>(2112, 0x00));
    r.fx.BadBlocksSet(2, {7});
    ASSERT_EQ(r.fx.Scan(), 0);
    d = r.fx.PageGet(30, 63);
    std::vector<uint8_t> want2(2112, 0x00);
    want2[3] = 7;
    EXPECT_EQ(std::vector<uint8_t>(d.ForSocket(2), d.ForSocket(2) + 2112), want2);
}

// The scheme's own scan reads page 0 of the last block alone, against the
// marked page word for word; the sockets where it matches hold the scheme's
// re-mark block there (its pages are no factory marks), the others not.
TEST(MtkAndroid6516, OwnScanRecognisesTheReMarkBlock) {
    Remark r(-1);
    BadBlockMgr* s = r.fx.Scheme();
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_MarkGetNumPages(2046), 0);
    ASSERT_EQ(s->BB_MarkGetNumPages(2047), 1);
    std::vector<uint16_t> data(2112, 0x5555), mask(2112, 0x5555);
    int page = -1;
    ASSERT_EQ(s->BB_MarkQueryPage(0, 2047, page, data.data(), mask.data()), 1);
    EXPECT_EQ(page, 0);
    const char text[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    for (uint32_t i = 0; i < 2112; ++i) {
        uint16_t want = 0xFF;
        if (i < sizeof text) want = uint8_t(text[i]);
        if (i == 2048 + 48) want = 0x00;
        ASSERT_EQ(data[i], want) << i;
        ASSERT_EQ(mask[i], 0xFF00) << i;
    }
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    std::vector<uint16_t> result(2112, 0);
    result[2048] = 0x4;  // socket entry 2: a factory mark on the page
    result[5] = 0x1;     // socket entry 0: another page
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 2047, result.data()), 0);
    std::vector<uint8_t> map(2048, 0xAA);
    EXPECT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map, std::vector<uint8_t>(2048, 0x00));
    EXPECT_EQ(s->BB_OwnPagesMask(2047), 0xA);
    EXPECT_EQ(s->BB_OwnPagesMask(2046), 0x0);
    s->BB_InitialHandleBBMark();
    EXPECT_EQ(s->BB_OwnPagesMask(2047), 0x0);
}

// A mark position past the spare area is refused; a 16-bit device carries
// the text swapped in pairs.
TEST(MtkAndroid6516, MarkPositionPastTheSpareAndSixteenBitText) {
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 30;
        fx.Set("BB: mark position", 32);
        try {
            fx.Construct(238);
            FAIL() << "accepted";
        } catch (const ProgAPIError& e) {
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(
                e.message,
                "Unexpected setting for BB: BB: mark position (32 is past the 64 spare bytes)");
        }
    }
    SchemeFixture fx;
    fx.geometry.img_blocks = 30;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    fx.Construct(238);
    fx.Scan();
    fx.WindowBlocks(0, 31);
    const uint8_t* pg = fx.PageGet(30, 0).ForSocket(0);
    EXPECT_EQ(pg[0], 'E');
    EXPECT_EQ(pg[1], 'R');
    EXPECT_EQ(pg[38], '!');
    EXPECT_EQ(pg[39], '!');
    EXPECT_EQ(pg[40], 0xFF);
    EXPECT_EQ(pg[41], 0x00);
}

// ---- 213 ------------------------------------------------------------------------

// A data size without a physical start reserves image blocks; sizes lose
// their remainder; blocks outside every partition are deselected and have
// no place (error 40).
TEST(MtkMtdMp, ReservedBlocksRemaindersAndDeselection) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 12;
    const uint32_t blk = 64 * 2048;
    fx.Set("Partition 0 Data Size", 2 * blk);  // reserved, never programmed
    fx.Set("Partition 1 Physical Start", 10 * blk + 100);
    fx.Set("Partition 1 Data Size", blk + blk / 2);
    fx.Construct(213);
    EXPECT_TRUE(fx.EventLogHas("Partition #1: PhyStartBlock#10, DataStartBlock#2, DataBlocks#1\n"));
    for (uint32_t b = 0; b < 12; ++b)
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), b == 2 ? 1 : 0) << "block " << b;
    fx.BadBlocksSet(0, {4});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 2), 11u);
    EXPECT_EQ(fx.Physical(1, 2), 10u);
    try {
        fx.Physical(0, 3);
        FAIL() << "block 3 translated";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, host_error::kOutsideImage);
        EXPECT_EQ(e.line, 253);
    }
}

// A block that the bad blocks below it move past the device: the socket
// fails at power-up with the partition named; translated on a socket still
// in the job, the error names the partition, the image block and the socket.
TEST(MtkMtdMp, AWalkPastTheDeviceNamesThePartition) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 8;
    const uint32_t blk = 64 * 2048;
    fx.Set("Partition 0 Physical Start", 2040 * blk);
    fx.Set("Partition 0 Data Size", 8 * blk);
    fx.Construct(213);
    fx.BadBlocksSet(1, {2041});
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas(
        "Partition 0 (blocks 2040..2047) passes the device end after the bad blocks below it on "
        "DUT3 \n"));
    // Translated all the same (a read asks for every block), the walk past
    // the device names no block on that socket alone and fails it there,
    // with no host error for the gang.
    EXPECT_EQ(fx.Physical(1, 7), 0xFFFFFFFFu);
    EXPECT_EQ(fx.Physical(0, 7), 2047u);
    EXPECT_TRUE(
        fx.EventLogHas("Partition 0: image block 7 has no good block on the device on "
                       "DUT3 (the bad blocks below block 2047 move it past the device "
                       "end)"));
}
