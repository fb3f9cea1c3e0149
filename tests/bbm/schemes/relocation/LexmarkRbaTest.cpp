// "Lexmark RBA style" (222) at scheme level: the replacements counted down
// from the reserve's top and the chain through listed replacements, page 0
// and the table page of block 0 byte for byte in the three byte orders, the
// read-back of a table page, the verify allowances, the 512-byte-page
// layout, and the settings refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "tests/e2e/lexmark_table.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 222;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

void Settings(SchemeFixture& fx, uint32_t reserved = 40) {
    fx.Set("Lex: Manufactory ID", 0x01);
    fx.Set("Lex: Device ID", 0xDA);
    fx.Set("Lex: Number of Reserved blocks", reserved);
}

std::vector<uint8_t> ImagePage(SchemeFixture& fx, uint32_t block, uint32_t page) {
    std::vector<uint8_t> out(fx.geometry.PageBytes());
    for (size_t i = 0; i < out.size(); ++i) out[i] = fx.ImageByte(fx.PageOffset(block, page) + i);
    return out;
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

lexref::Layout LayoutOf(const SchemeFixture& fx, uint32_t swapMode = 2) {
    lexref::Layout l;
    l.manufacturer = 0x01;
    l.device = 0xDA;
    l.swapMode = swapMode;
    l.mainBytes = fx.geometry.page_size;
    l.spareBytes = fx.geometry.spare_size;
    l.pagesPerBlock = fx.geometry.pages_per_blk;
    l.devBlocks = fx.geometry.dev_blocks;
    l.badMax = fx.geometry.blk_bad_max;
    return l;
}

// A read page as the NAND algorithm hands it over: one 16-bit element per
// bus word, the byte in its low half.
std::vector<uint16_t> AsRead(const std::vector<uint8_t>& page) {
    return std::vector<uint16_t>(page.begin(), page.end());
}

}  // namespace

TEST(LexmarkRba, Registration) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(kId, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Lexmark RBA style");
}

TEST(LexmarkRba, ReplacementsChainAndTablePages) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t next;  // 0: no "Lex: Next Block of Reserved Area"
        std::vector<std::pair<uint32_t, uint32_t>> moved;
        std::vector<uint8_t> firstEntries;  // swap mode 2, from main byte 1024 of page 63
    };
    const Case cases[] = {
        {"no bad blocks", {}, 0, {}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"two bad user blocks",
         {10, 20},
         0,
         {{10, 2047}, {20, 2046}},
         {0xFF, 0x07, 0x0A, 0x00, 0xFE, 0x07, 0x14, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        // 2047 is listed: block 10 follows on to 2047's replacement.
        {"a replacement that is bad itself", {10, 2047}, 0, {{10, 2046}}, {0xFF, 0x07, 0x0A, 0x00}},
        {"a lower reserve top", {10}, 2000, {{10, 1999}}, {0xCF, 0x07, 0x0A, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Settings(fx);
        if (c.next != 0) fx.Set("Lex: Next Block of Reserved Area", c.next);
        fx.Construct(kId);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2008u);
        for (uint32_t b = 0; b < 2008; ++b) {
            uint32_t want = b;
            for (const auto& [from, to] : c.moved)
                if (from == b) want = to;
            ASSERT_EQ(fx.Physical(1, b), want) << "block " << b;
            ASSERT_EQ(fx.Physical(0, b), b) << "block " << b;
        }

        const lexref::Layout l = LayoutOf(fx);
        std::vector<uint32_t> listed(c.bad.begin(), c.bad.end());
        const auto entries = lexref::Entries(listed, c.next != 0 ? c.next : 2048);
        fx.WindowBlocks(0, 1);
        // Each socket's page comes in its own buffer, used again for the
        // next page asked.
        const testsupport::PageData p0 = fx.PageGet(0, 0);
        ASSERT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            EXPECT_EQ(Bytes(p0.data[s], 2112), lexref::Page0(ImagePage(fx, 0, 0).data(), l)) << s;
        const testsupport::PageData pt = fx.PageGet(0, 63);
        ASSERT_EQ(pt.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(Bytes(pt.data[s], 2112),
                      lexref::TablePage(ImagePage(fx, 0, 63).data(), l,
                                        s == 1 ? entries : decltype(entries){}));
        }
        EXPECT_EQ(Bytes(pt.data[1] + 1024, c.firstEntries.size()), c.firstEntries);
        // Every other page is the image's, shared.
        for (uint32_t page : {1u, 30u, 62u}) {
            const testsupport::PageData d = fx.PageGet(0, page);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_TRUE(fx.PageIs(d.data[0], 0, page));
        }
        fx.WindowBlocks(5, 1);
        EXPECT_TRUE(fx.PageIs(fx.PageGet(5, 0).data[0], 5, 0));
    }
}

// The header fields in the three byte orders, and the spare chunk of an
// erased sector.
TEST(LexmarkRba, SwapModesAndTheErasedSectorChunk) {
    struct Case {
        uint32_t mode;
        std::vector<uint8_t> at132;
    };
    const Case cases[] = {{0, {0x00, 0x00, 0x08, 0x00}},
                          {1, {0x00, 0x00, 0x00, 0x08}},
                          {2, {0x00, 0x08, 0x00, 0x00}},
                          {7, {0x00, 0x00, 0x08, 0x00}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        // Page 63 of block 0 erased in the image: its table sector reads
        // 0xFF throughout when no block is listed.
        std::vector<uint8_t> img(size_t(4 * fx.geometry.BlockBytes()), 0x5A);
        std::fill(img.begin() + 63 * 2112, img.begin() + 64 * 2112, 0xFF);
        fx.ImageSet(img);
        Settings(fx);
        fx.Set("Lex: Data Swap Mode", c.mode);
        fx.Construct(kId);
        fx.BadBlocksSet(2, {9});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 1);
        const testsupport::PageData p0 = fx.PageGet(0, 0);
        EXPECT_EQ(Bytes(p0.data[2] + 132, 4), c.at132);
        const lexref::Layout l = LayoutOf(fx, c.mode);
        EXPECT_EQ(Bytes(p0.data[2], 2112), lexref::Page0(&img[0], l));
        const testsupport::PageData pt = fx.PageGet(0, 63);
        EXPECT_EQ(Bytes(pt.data[2], 2112), lexref::TablePage(&img[63 * 2112], l, {{9, 2047}}));
        const std::vector<uint8_t> erasedChunk = {0x00, 0x96, 0x96, 0x96, 0, 0, 0, 0,
                                                  0,    0,    0,    0,    0, 0, 0, 0};
        EXPECT_EQ(Bytes(pt.data[0] + 2048 + 32, 16), erasedChunk);
    }
}

// The chunk rule on the vectors of a single bit and of a zero sector.
TEST(LexmarkRba, ChunkVectors) {
    std::vector<uint8_t> sector(512, 0x00), chunk(16);
    lexref::Chunk(sector.data(), chunk.data());
    EXPECT_EQ(chunk,
              (std::vector<uint8_t>{0x00, 0x68, 0x68, 0x68, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    sector[3] = 0x01;
    lexref::Chunk(sector.data(), chunk.data());
    EXPECT_EQ(chunk[1], 0x7A);
    EXPECT_EQ(std::vector<uint8_t>(chunk.begin() + 4, chunk.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x0F}));
}

// A bad block whose replacement leads back to itself has no end: no block on
// that socket rather than an endless chain, and nothing raised for the gang.
TEST(LexmarkRba, AChainWithoutEndNamesNoBlock) {
    SchemeFixture fx;
    Settings(fx);
    fx.Set("Lex: Next Block of Reserved Area", 11);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {10});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 9), 9u);
    EXPECT_EQ(fx.Translate(10), (std::array<uint32_t, 4>{kNoBlock, 10, 10, 10}));
}

// Replacements counted down from "Lex: Next Block of Reserved Area" inside a
// 24-block image (socket entry 1): a replacement that is another image block
// with data, a reserve that runs below block 0 and a chain without an end
// fail that socket alone before anything is programmed; the texts name the
// blocks, the socket and the cause, and such a block has no block on that
// socket (nothing raised). Erased blocks and replacements past the image
// pass.
TEST(LexmarkRba, ReplacementsThatWouldLoseDataFailTheirSocket) {
    struct Case {
        const char* what;
        uint32_t next;
        std::set<uint32_t> bad;
        std::set<uint32_t> erased;
        std::string text;    // empty: the socket passes
        uint32_t unplaced;  // a block without a block on the socket, 0: none
        std::vector<std::pair<uint32_t, uint32_t>> placed;  // logical, physical
    };
    const Case cases[] = {
        {"a replacement that holds image data",
         20,
         {5},
         {},
         "Logical blocks 5 and 19 would both be programmed into physical block 19 on DUT3: the "
         "replacement of bad block 5 is a block of the image \n",
         0,
         {}},
        {"an erased replacement, left out", 20, {5}, {19}, "", 0, {{5, 19}, {19, kNoBlock}}},
        {"an erased bad block, left out", 20, {5}, {5}, "", 0, {{5, kNoBlock}, {19, 19}}},
        {"a replacement past the image", 30, {5}, {}, "", 0, {{5, 29}}},
        {"the reserve below block 0",
         1,
         {10, 11},
         {10},
         "Block 11 on DUT3 has no replacement: the reserve counted down from 'Lex: Next Block of "
         "Reserved Area' (1) runs below block 0 \n",
         11,
         {}},
        {"a chain without an end",
         11,
         {10},
         {},
         "Block 10 on DUT3 has no good replacement: its chain of replacements counted down from "
         "'Lex: Next Block of Reserved Area' (11) comes back to a bad block \n",
         10,
         {}},
        {"a chain without an end on an erased block", 11, {10}, {10}, "", 10, {{10, kNoBlock}}},
        {"the reserve below block 0 for erased blocks", 1, {10, 11}, {10, 11}, "", 11,
         {{10, kNoBlock}, {11, kNoBlock}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 24;
        const uint64_t bb = fx.geometry.BlockBytes();
        std::vector<uint8_t> img(size_t(24 * bb));
        for (uint64_t o = 0; o < img.size(); ++o)
            img[size_t(o)] = c.erased.count(uint32_t(o / bb)) ? 0xFF : uint8_t(o * 3 + o / 2112);
        fx.ImageSet(std::move(img));
        Settings(fx);
        fx.Set("Lex: Next Block of Reserved Area", c.next);
        fx.Construct(kId);
        fx.BadBlocksSet(1, c.bad);
        fx.BadBlocksSet(2, {2040});
        ASSERT_EQ(fx.Scan(), 0);
        const auto& reports = fx.Host().FailReports();
        if (c.text.empty()) {
            EXPECT_TRUE(reports.empty());
            for (const auto& [l, p] : c.placed) EXPECT_EQ(fx.Physical(1, l), p) << l;
        } else {
            EXPECT_TRUE(fx.EventLogHas(c.text));
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].dutMask, 1u << 1);
        }
        if (c.unplaced != 0) {
            const std::array<uint32_t, 4> t = fx.Translate(c.unplaced);
            EXPECT_EQ(t[1], kNoBlock);
            EXPECT_EQ(t[0], c.unplaced);
        }
    }
}

TEST(LexmarkRba, TooManyBadBlocksFailTheirSocketAlone) {
    SchemeFixture fx;
    Settings(fx, 2);
    fx.Construct(kId);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2046u);
    fx.BadBlocksSet(3, {4, 5, 6});
    fx.BadBlocksSet(0, {4, 5});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Found too many bad blocks: 3, on DUT1, max allowed is 2 \n"));
    const auto& reports = fx.Host().FailReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].dutMask, 0x8);
    EXPECT_EQ(fx.Physical(0, 4), 2047u);
    EXPECT_EQ(fx.Physical(0, 5), 2046u);
    // Nothing is placed or written for the failed socket.
    EXPECT_EQ(fx.Physical(3, 4), 0xFFFFFFFFu);
    fx.WindowBlocks(0, 1);
    const testsupport::PageData pt = fx.PageGet(0, 63);
    EXPECT_EQ(pt.data[3], nullptr);
    EXPECT_NE(pt.data[0], nullptr);
}

// The table read back: the entries up to the first empty one, in the job's
// byte order; a block beyond the device is left out and logged; the map is
// given only once every active socket's table was read.
TEST(LexmarkRba, TableReadBack) {
    for (uint32_t mode : {2u, 0u}) {
        SCOPED_TRACE(mode);
        SchemeFixture fx;
        Settings(fx);
        fx.Set("Lex: Data Swap Mode", mode);
        fx.ActiveDUTMaskSet(0x7);
        fx.Construct(kId);
        EXPECT_EQ(fx.Scheme()->BB_QueryStyle(), BBMARK_TABLE);
        EXPECT_EQ(fx.Scheme()->BB_TableGetNumPages(), 1);
        int block = -1, page = -1;
        EXPECT_EQ(fx.Scheme()->BB_TableQueryPage(0, block, page), 1);
        EXPECT_EQ(block, 0);
        EXPECT_EQ(page, 63);
        EXPECT_EQ(fx.Scheme()->BB_TableQueryPage(1, block, page), 0);

        EXPECT_EQ(fx.Scheme()->BB_InitialHandleBBMark(), 1);
        std::vector<uint8_t> map(2048, 0xEE);
        EXPECT_FALSE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));

        const lexref::Layout l = LayoutOf(fx, mode);
        // Socket entry 0: two entries, then an empty one, then image bytes
        // that would read as blocks; entry 1: a blank page; entry 2: an
        // entry beyond the device among good ones.
        std::vector<uint8_t> image(2112, 0x12);
        std::vector<uint8_t> p0 = lexref::TablePage(image.data(), l, {{7, 2047}, {300, 2046}});
        std::fill(p0.begin() + 1024 + 12, p0.begin() + 1024 + 40, 0x03);
        std::vector<uint8_t> p1(2112, 0xFF);
        std::vector<uint8_t> p2 =
            lexref::TablePage(image.data(), l, {{5, 2047}, {4000, 2046}, {9, 2045}});
        std::vector<uint16_t> r0 = AsRead(p0), r1 = AsRead(p1), r2 = AsRead(p2), r3 = AsRead(p1);
        uint16_t* bufs[MAX_SOCKET_NUM] = {r0.data(), r1.data(), r2.data(), r3.data()};
        EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(1, bufs), 0);
        EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(0, bufs), 1);
        ASSERT_TRUE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
        for (uint32_t b = 0; b < 2048; ++b) {
            const uint8_t want = b == 7 || b == 300 ? 0x1 : b == 5 || b == 9 ? 0x4 : 0x0;
            ASSERT_EQ(map[b], want) << "block " << b;
        }
        EXPECT_TRUE(fx.EventLogHas("Remap table entry 1 on DUT2 names block 4000, ignored\n"));
        // A new scan forgets what was read.
        fx.Scheme()->BB_InitialHandleBBMark();
        EXPECT_FALSE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
        EXPECT_FALSE(fx.Scheme()->BB_GetBadBlockInfo(nullptr));
    }
}

TEST(LexmarkRba, ErrorBitAllowances) {
    {
        SchemeFixture fx;
        Settings(fx);
        fx.Construct(kId);
        EXPECT_TRUE(fx.EventLogHas("Only #-1 error-bits allowed at maximum per block\n"));
        EXPECT_TRUE(fx.EventLogHas("#0 Block(s) from #0 DO NOT allow error-bits\n"));
        EXPECT_EQ(fx.Scheme()->TotallyErrorBitsAllowedInBlock(3), -1);
        EXPECT_EQ(fx.Scheme()->ErrorBitsAllowedPerSector(0), -1);
    }
    SchemeFixture fx;
    Settings(fx);
    fx.Set("Max Error Bits Per Block", 6);
    fx.Set("No Error Bits Area: Start Block", 100);
    fx.Set("No Error Bits Area: Num Blocks", 20);
    fx.Construct(kId);
    EXPECT_TRUE(fx.EventLogHas("Only #6 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(fx.EventLogHas("#20 Block(s) from #100 DO NOT allow error-bits\n"));
    EXPECT_EQ(fx.Scheme()->TotallyErrorBitsAllowedInBlock(3), 6);
    for (const auto& [block, want] :
         std::vector<std::pair<int, int>>{{99, -1}, {100, 0}, {119, 0}, {120, -1}})
        EXPECT_EQ(fx.Scheme()->ErrorBitsAllowedPerSector(block), want) << block;
    EXPECT_EQ(fx.Scheme()->ErrorBitsAllowedPerPage(110), -1);
}

// 512-byte pages: the entries at the start of page 30, its chunk at the
// start of the 16 spare bytes, the table offset 15360.
TEST(LexmarkRba, SmallPageLayout) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = 4096;
    fx.geometry.img_blocks = 8;
    fx.geometry.pages_per_blk = 32;
    fx.geometry.page_size = 512;
    fx.geometry.spare_size = 16;
    Settings(fx);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {3});
    ASSERT_EQ(fx.Scan(), 0);
    int block = -1, page = -1;
    fx.Scheme()->BB_TableQueryPage(0, block, page);
    EXPECT_EQ(page, 30);
    lexref::Layout l = LayoutOf(fx);
    fx.WindowBlocks(0, 1);
    const testsupport::PageData pt = fx.PageGet(0, 30);
    EXPECT_EQ(Bytes(pt.data[0], 528),
              lexref::TablePage(ImagePage(fx, 0, 30).data(), l, {{3, 4095}}));
    EXPECT_EQ(Bytes(pt.data[0], 4), (std::vector<uint8_t>{0xFF, 0x0F, 0x03, 0x00}));
    const testsupport::PageData p0 = fx.PageGet(0, 0);
    EXPECT_EQ(Bytes(p0.data[0], 528), lexref::Page0(ImagePage(fx, 0, 0).data(), l));
    EXPECT_EQ(Bytes(p0.data[0] + 108, 4), (std::vector<uint8_t>{0x00, 0x3C, 0x00, 0x00}));
    EXPECT_EQ(fx.Physical(0, 3), 4095u);
}

TEST(LexmarkRba, SettingsAndGeometriesRefused) {
    struct Case {
        const char* what;
        const char* omit;  // a required setting left out
        uint32_t reserved;
        int64_t next;  // -1: not given
        uint32_t mainBytes;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"no manufacturer", "Lex: Manufactory ID", 40, -1, 2048, 553,
         "Missed Special Feature 'Lex: Manufactory ID'"},
        {"no device", "Lex: Device ID", 40, -1, 2048, 553,
         "Missed Special Feature 'Lex: Device ID'"},
        {"no reserve", "Lex: Number of Reserved blocks", 40, -1, 2048, 553,
         "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        {"reserve over the device", nullptr, 2049, -1, 2048, 553,
         "the value of 'Lex: Number of Reserved blocks' is over range!"},
        {"the whole device as reserve", nullptr, 2048, -1, 2048, 553,
         "Unexpected setting for BB: Lex: Number of Reserved blocks (2048) leaves no block of "
         "the 2048-block device for the remap table and the image"},
        {"reserve top past the device", nullptr, 40, 2049, 2048, 553,
         "Unexpected setting for BB: Lex: Next Block of Reserved Area (2049): replacements are "
         "counted down from the block below it, which must be a block of the 2048-block device"},
        {"reserve top 0: no block below it", nullptr, 40, 0, 2048, 553,
         "Unexpected setting for BB: Lex: Next Block of Reserved Area (0): replacements are "
         "counted down from the block below it, which must be a block of the 2048-block device"},
        {"4096-byte pages", nullptr, 40, -1, 4096, 553,
         "Unexpected page size for BB: 4096 main bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.page_size = c.mainBytes;
        fx.geometry.spare_size = c.mainBytes / 32;
        fx.geometry.img_blocks = 4;
        for (const char* name : {"Lex: Manufactory ID", "Lex: Device ID"})
            if (c.omit == nullptr || std::string(c.omit) != name) fx.Set(name, 1);
        if (c.omit == nullptr || std::string(c.omit) != "Lex: Number of Reserved blocks")
            fx.Set("Lex: Number of Reserved blocks", c.reserved);
        if (c.next >= 0) fx.Set("Lex: Next Block of Reserved Area", uint32_t(c.next));
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text);
        // Refused before any block flag changed.
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}
