// "Skip DBBT MPF iMX6 D3" at the scheme level: its defaults, its DBBT pages
// (signature and list count at 16, BCH-8 in the layout of 12 metadata bytes
// and 525-byte steps), the ETFS area from which only page 0 is written, the
// last partition that never fails a socket, and its read-back of its own
// pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/schemes/imxnfc/ImxBootArea.h"
#include "tests/bbm/schemes/imx6dbbt/Imx6StartupLine.h"
#include "tests/support/SchemeFixture.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

using Page = std::vector<uint8_t>;
constexpr uint32_t kId = 342;

void Bch8(const uint8_t* msg, size_t len, uint8_t* out) {
    const ecc::BchSpec spec{13, 0x201B, 8, int(len), ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst};
    ASSERT_TRUE(ecc::BchReferenceEncode(spec, msg, len, out));
}

// Chunk 0 = bytes 0..523, chunk j's data at 12 + 525j; parity at 524 + 525j.
void EccWrite(Page& p) {
    for (size_t j = 0; j < p.size() / 512; ++j) {
        if (j == 0)
            Bch8(p.data(), 524, p.data() + 524);
        else
            Bch8(p.data() + 12 + 525 * j, 512, p.data() + 524 + 525 * j);
    }
}

// A device of 256 blocks of 16 pages: FCB copies 0-7, DBBT 8-15, firmware
// 16-99 (80 blocks of data), the last partition 100-255.
void JobSettings(SchemeFixture& fx, bool dbbt, uint32_t etfsBlock = 0) {
    fx.geometry.dev_blocks = 256;
    fx.geometry.img_blocks = 256;
    fx.geometry.pages_per_blk = 16;
    const uint32_t starts[] = {0, 8, 16, 100}, ends[] = {7, 15, 99, 255},
                   lengths[] = {8, 8, 80, 156};
    for (uint32_t j = 0; j < 16; ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", j < 4 ? starts[j] : 0xFFFFFFFFu);
        fx.Set(base + "End", j < 4 ? ends[j] : 0xFFFFFFFFu);
        fx.Set(base + "Length", j < 4 ? lengths[j] : 0);
    }
    if (dbbt) fx.Set("iMX DBBT Create?", 1);
    std::vector<uint8_t> img(size_t(256) * fx.geometry.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 11 + 3);
    std::memcpy(&img[fx.PageOffset(8, 0) + 16], "DBBT", 4);
    if (etfsBlock != 0) {
        uint8_t* p = &img[fx.PageOffset(etfsBlock, 0)];
        std::memset(p, 0xFF, fx.geometry.PageBytes());
        std::memcpy(p + 8, "iwlufmbp", 8);
    }
    fx.ImageSet(img);
}

// Whether page (block, page) is written on socket entry s.
bool Written(SchemeFixture& fx, uint32_t block, uint32_t page, int s) {
    return fx.PageGet(block, page).ForSocket(s) != nullptr;
}

}  // namespace

TEST(SkipDbbtD3, DefaultsAndDbbtPages) {
    SchemeFixture fx;
    JobSettings(fx, true);
    fx.Construct(kId);
    // The DBBT copy count shows only in the start-up line, with the
    // firmware's first block and the FCB copies.
    EXPECT_EQ(imx6ref::StartupValues(fx), "FW Blk:16 FCB:8\tDBBT:8\t1 0 4096 dbg:1");
    fx.BadBlocksSet(0, {20, 33});
    fx.BadBlocksSet(1, {});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 17);
    for (uint32_t b = 8; b < 16; ++b) {
        SCOPED_TRACE(b);
        const uint8_t* l = fx.PageGet(b, 4).ForSocket(0);
        const Page start = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                            0x14, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00};
        Page list(2112, 0xFF);
        std::memcpy(list.data(), start.data(), start.size());
        EccWrite(list);
        EXPECT_EQ(Page(l, l + 2112), list);
        Page header(fx.geometry.PageBytes());
        for (size_t i = 0; i < header.size(); ++i)
            header[i] = fx.ImageByte(fx.PageOffset(8, 0) + i);
        header[28] = 1, header[29] = 0, header[30] = 0, header[31] = 0;
        EccWrite(header);
        const uint8_t* h = fx.PageGet(b, 0).ForSocket(0);
        EXPECT_EQ(Page(h, h + 2112), header);
        const uint8_t* l1 = fx.PageGet(b, 4).ForSocket(1);
        EXPECT_EQ(Page(l1, l1 + 2112), Page(2112, 0xFF));
    }
    // Eight FCB copies before the DBBT, the firmware from block 16: their
    // pages 0 and 4 are the image's.
    for (uint32_t b : {7u, 16u})
        for (uint32_t p : {0u, 4u}) EXPECT_TRUE(fx.PageIs(fx.PageGet(b, p).ForSocket(0), b, p));
}

TEST(SkipDbbtD3, OnlyPageZeroFromTheErasedPartOfTheLastPartition) {
    struct Case {
        const char* what;
        uint32_t markedBlock;  // image page 0 marked erased (0: none)
        const char* setting;   // or a setting that gives the block
        uint32_t value;
        uint32_t erasedFrom;
    };
    const Case cases[] = {
        {"the first marked page 0", 180, nullptr, 0, 180},
        {"the scan setting, whatever the image holds", 180, "iMX ETFS Partition - Scan", 200, 200},
        {"the erased start setting, no search", 0, "iMX ETFS Partition - Erased Block Start #", 230,
         230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        JobSettings(fx, false, c.markedBlock);
        if (c.setting != nullptr) fx.Set(c.setting, c.value);
        fx.Construct(kId);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 256);
        for (uint32_t b = 100; b < 256; ++b) {
            ASSERT_TRUE(Written(fx, b, 0, 0)) << b;
            ASSERT_EQ(Written(fx, b, 1, 2), b < c.erasedFrom) << b;
            ASSERT_EQ(Written(fx, b, 15, 3), b < c.erasedFrom) << b;
        }
        EXPECT_TRUE(Written(fx, 99, 5, 0));
    }
}

TEST(SkipDbbtD3, TheLastPartitionNeverFailsASocketAndItsSpareBlocksNameNone) {
    SchemeFixture fx;
    JobSettings(fx, false);
    fx.Set("QMP Partition 4 Length", 150);
    fx.BadBlocksSet(1, {110, 120, 130, 140, 150, 160, 170, 180});
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    // 156 blocks, 8 bad: the last 8 logical blocks have no block.
    EXPECT_EQ(fx.Physical(1, 247), 255u);
    EXPECT_EQ(fx.Physical(1, 248), 0xFFFFFFFFu);
    EXPECT_EQ(fx.Physical(0, 248), 248u);
    fx.WindowBlocks(0, 256);
    const PageData d = fx.PageGet(250, 0);
    EXPECT_EQ(d.ForSocket(1), nullptr);
    EXPECT_NE(d.ForSocket(0), nullptr);
}

TEST(SkipDbbtD3, WithoutPartitionsTheFirmwareIsWrittenWithoutTheErasedRule) {
    SchemeFixture fx;
    JobSettings(fx, false, 120);
    for (uint32_t j = 0; j < 16; ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", 0xFFFFFFFFu);
        fx.Set(base + "End", 0xFFFFFFFFu);
        fx.Set(base + "Length", 0);
    }
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 256);
    for (uint32_t b = 16; b < 256; b += 13) EXPECT_TRUE(Written(fx, b, 3, 0)) << b;
}

TEST(SkipDbbtD3, ReadsItsOwnDbbtPagesBack) {
    SchemeFixture fx;
    JobSettings(fx, true);
    fx.Construct(kId);
    fx.BadBlocksSet(2, {20, 33});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 16);
    const Page header(fx.PageGet(8, 0).ForSocket(2), fx.PageGet(8, 0).ForSocket(2) + 2112);
    const Page list(fx.PageGet(8, 4).ForSocket(2), fx.PageGet(8, 4).ForSocket(2) + 2112);
    BadBlockMgr* s = fx.Scheme();
    s->BB_InitialHandleBBMark();
    ASSERT_EQ(s->BB_TableGetNumPages(), 16);
    // The pages as the NAND algorithm reads them: one 16-bit value per byte.
    auto words = [](const Page& p) { return std::vector<uint16_t>(p.begin(), p.end()); };
    std::vector<uint16_t> erased(2112, 0xFF);
    std::vector<uint16_t> h = words(header), l = words(list);
    uint16_t* first[4] = {erased.data(), erased.data(), h.data(), erased.data()};
    uint16_t* second[4] = {erased.data(), erased.data(), l.data(), erased.data()};
    fx.ActiveDUTMaskSet(0x4);
    ASSERT_EQ(s->BB_TableAnalyzeResult(0, first), 1);
    ASSERT_EQ(s->BB_TableAnalyzeResult(1, second), 1);
    std::vector<uint8_t> info(256, 0);
    ASSERT_TRUE(s->BB_GetBadBlockInfo(info.data()));
    for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(info[b], b == 20 || b == 33 ? 0x4 : 0) << b;
}
