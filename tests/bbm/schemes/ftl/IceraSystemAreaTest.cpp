// The ICERA system area of both variants through the scheme fixture: the
// settings and the layout checks, the blocks kept out of the program, the
// placement, the header and bitmap pages byte for byte on 8- and 16-bit
// buses, the bad-block limits per area, a bad header copy left unwritten,
// and the bitmaps read back at power-up (erased or changed pages refused, a
// device whose block count is not a multiple of 8).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/ftl/BBMgr_ICERA.h"
#include "bbm/schemes/ftl/BBMgr_ICERA_4bitECC.h"
#include "bbm/schemes/ftl/IceraSystemArea.h"
#include "tests/support/SchemeLimitCheck.h"
#include "tests/e2e/icera_layout.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"
#include "alg/include/ResultCodes.h"

using icera::Code;
using icera::Page;
using testsupport::SchemeFixture;

namespace {

IceraSystemArea* Area(SchemeFixture& fx) { return fx.SchemeAs<IceraSystemArea>(); }

void Wide(SchemeFixture& fx) {
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
}

Page PageOf(const SchemeFixture& fx, const uint8_t* p) {
    return Page(p, p + fx.geometry.PageBytes());
}

Page ImagePage(const SchemeFixture& fx, uint32_t block, uint32_t page) {
    Page p(fx.geometry.PageBytes());
    for (size_t i = 0; i < p.size(); ++i) p[i] = fx.ImageByte(fx.PageOffset(block, page) + i);
    return p;
}

uint32_t MainBytes(const SchemeFixture& fx) {
    return fx.geometry.page_size * (fx.geometry.data_width / 8u);
}

// What PageDataGet answers for each socket entry, copied at once (the
// scheme reuses its page buffers at the next request); empty: nothing.
std::array<Page, 4> PagesOf(SchemeFixture& fx, uint32_t block, uint32_t page,
                            BadBlockMgr::DATA_MODE_E* mode = nullptr) {
    testsupport::PageData d = fx.PageGet(block, page);
    if (mode != nullptr) *mode = d.mode;
    std::array<Page, 4> out;
    for (int s = 0; s < 4; ++s)
        if (d.ForSocket(s) != nullptr) out[size_t(s)] = PageOf(fx, d.ForSocket(s));
    return out;
}

// A page as the NAND algorithm hands it to the table analysis: one 16-bit
// element per bus word (an 8-bit bus reads 0x00 in the upper byte).
std::vector<uint16_t> AsRead(const SchemeFixture& fx, const Page& p) {
    std::vector<uint16_t> w;
    if (fx.geometry.data_width == 16) {
        for (size_t i = 0; i + 1 < p.size(); i += 2) w.push_back(uint16_t(p[i] << 8 | p[i + 1]));
    } else {
        for (uint8_t b : p) w.push_back(b);
    }
    return w;
}

// The table-style scan as the NAND algorithm runs it, with the given page
// per header copy and socket entry; the result of BB_GetBadBlockInfo and
// the map it filled.
bool TableScan(SchemeFixture& fx, const std::vector<std::array<Page, 4>>& pages,
               std::vector<uint8_t>* map) {
    BadBlockMgr* s = fx.Scheme();
    s->BB_InitialHandleBBMark();
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_TABLE);
    for (int n = 0; n < s->BB_TableGetNumPages(); ++n) {
        int block = -1, page = -1;
        EXPECT_EQ(s->BB_TableQueryPage(n, block, page), 1);
        EXPECT_EQ(block, n);
        EXPECT_EQ(page, 1);
        std::array<std::vector<uint16_t>, 4> words;
        uint16_t* data[4];
        for (int k = 0; k < 4; ++k) {
            words[size_t(k)] = AsRead(fx, pages[size_t(n)][size_t(k)]);
            data[k] = words[size_t(k)].data();
        }
        if (s->BB_TableAnalyzeResult(n, data) == 0) break;
    }
    map->assign(fx.geometry.dev_blocks, 0xEE);
    return s->BB_GetBadBlockInfo(map->data());
}

// The bitmap pages the scheme composes for copies 0 .. H - 1.
std::vector<std::array<Page, 4>> Bitmaps(SchemeFixture& fx, uint32_t copies) {
    std::vector<std::array<Page, 4>> out(copies);
    for (uint32_t h = 0; h < copies; ++h) out[h] = PagesOf(fx, h, 1);
    return out;
}

}  // namespace

TEST(IceraSystemArea, Registration) {
    for (const icera::Variant& v : icera::kVariants)
        zonecheck::ExpectRegistration(v.id, v.name, v.file);
}

TEST(IceraSystemArea, DefaultsPlaceFourBootCopiesAndKeepTheirSpareBlocksOutOfTheProgram) {
    for (const icera::Variant& v : icera::kVariants) {
        SCOPED_TRACE(v.name);
        // Eight spare blocks in the boot area: eight bad blocks there pass,
        // a ninth fails the socket alone.
        limitcheck::ExpectBadBlockLimit(
            [&](SchemeFixture& f) {
                f.geometry.img_blocks = 40;
                f.Construct(v.id);
            },
            1, limitcheck::Run(4, 8), 12,
            "There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB "
            "allowed\n");
        SchemeFixture fx;
        fx.geometry.img_blocks = 40;
        fx.Construct(v.id);
        IceraSystemArea* a = Area(fx);
        EXPECT_EQ(a->BBMDisturbBlankCheck(), false);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 40u);
        for (uint32_t b = 0; b < 48; ++b)
            EXPECT_EQ(fx.Host().FlagGet(1, b), (b < 8 || (b >= 16 && b < 40)) ? 1 : 0) << b;
        fx.BadBlocksSet(1, {5, 9, 17});
        ASSERT_EQ(fx.Scan(), 0);
        // Header copies one to one, boot copies from block 4, the file
        // system from block 16, each by skipping the socket's bad blocks.
        // (Logical 14 and 15 are spare blocks of the boot area: not
        // programmed.)
        const std::vector<uint32_t> want = {0,  1,  2,  3,  4,  6,  7,  8,  10,
                                            11, 12, 13, 14, 15, 16, 18, 16, 18};
        EXPECT_EQ(fx.Placement(1, 18), want);
        EXPECT_EQ(fx.Physical(0, 7), 7u);
    }
}

TEST(IceraSystemArea, HeaderAndBitmapPagesByteForByteOnBothBuses) {
    for (bool wide : {false, true}) {
        for (const icera::Variant& v : icera::kVariants) {
            SCOPED_TRACE(std::string(v.name) + (wide ? " 16-bit" : " 8-bit"));
            SchemeFixture fx;
            fx.geometry.img_blocks = 40;
            if (wide) Wide(fx);
            fx.Construct(v.id);
            const std::vector<std::vector<uint32_t>> bad = {{}, {5}, {9, 1500}, {4, 5, 6, 2047}};
            for (int s = 0; s < 4; ++s)
                fx.BadBlocksSet(s,
                                std::set<uint32_t>(bad[size_t(s)].begin(), bad[size_t(s)].end()));
            ASSERT_EQ(fx.Scan(), 0);
            fx.WindowBlocks(0, 40);
            for (uint32_t h = 0; h < 4; ++h) {
                BadBlockMgr::DATA_MODE_E hm, bm;
                const std::array<Page, 4> hd = PagesOf(fx, h, 0, &hm);
                const std::array<Page, 4> bd = PagesOf(fx, h, 1, &bm);
                ASSERT_EQ(hm, BadBlockMgr::DATA_MODE_PER_SKT);
                ASSERT_EQ(bm, BadBlockMgr::DATA_MODE_PER_SKT);
                for (int s = 0; s < 4; ++s) {
                    SCOPED_TRACE("copy " + std::to_string(h) + " socket entry " +
                                 std::to_string(s));
                    const std::vector<uint32_t> boot =
                        icera::BootBlocks(bad[size_t(s)], 4, 1, v.code, 2048);
                    const Page img = ImagePage(fx, h, 0);
                    EXPECT_EQ(hd[size_t(s)],
                              icera::HeaderPage(img.data(), img.size(), MainBytes(fx), 2048, h,
                                                boot, v.code, wide));
                    EXPECT_EQ(bd[size_t(s)], icera::BitmapPage(bad[size_t(s)], img.size(),
                                                               MainBytes(fx), v.code, wide));
                }
                // The other pages of a header copy are the image's.
                EXPECT_TRUE(fx.PageIs(fx.PageGet(h, 2).ForSocket(3), h, 2));
            }
            // One bad block 5: the boot copies on blocks 4, 6, 7, 8, the
            // bitmap's first byte 0x20 (on a 16-bit bus the second byte).
            const Page h1 = PagesOf(fx, 2, 0)[1];
            const Page b1 = PagesOf(fx, 2, 1)[1];
            if (!wide) {
                EXPECT_EQ(h1[24], 4);
                EXPECT_EQ(h1[28], 6);
                EXPECT_EQ(h1[32], 7);
                EXPECT_EQ(h1[36], 8);
                EXPECT_EQ(h1[20], 2);
                EXPECT_EQ(h1[16] | h1[17] << 8, 2048);
                if (v.code == Code::Bch4) {
                    EXPECT_EQ(h1[56], 8);
                }
                EXPECT_EQ(b1[0], 0x20);
            } else {
                EXPECT_EQ(h1[25], 4);
                EXPECT_EQ(h1[16], 0x08);
                EXPECT_EQ(h1[17], 0x00);
                EXPECT_EQ(b1[1], 0x20);
            }
        }
    }
}

TEST(IceraSystemArea, TheCodesOfTheirVectors) {
    SchemeFixture fx;
    fx.Construct(240);
    auto* s = fx.SchemeAs<BBMgr_ICERA_4bitECC>();
    ASSERT_NE(s, nullptr);
    Page zeros(528, 0x00), ones(528, 0xFF);
    uint8_t c[8];
    s->CalculateParity(zeros.data(), 528, c);
    EXPECT_EQ(Page(c, c + 8), Page(8, 0x00));
    s->CalculateParity(ones.data(), 528, c);
    const Page ff = {0xF8, 0x1F, 0x48, 0x9E, 0xF8, 0x77, 0x0C, 0x00};
    EXPECT_EQ(Page(c, c + 8), ff);
    // An all-0xFF page: the first three fragments get the 0xFF vector, the
    // last one covers their check bytes and differs.
    Page page(2112, 0xFF);
    EXPECT_EQ(s->Calculate4bitECC(page.data()), 0);
    for (size_t at : {2056u, 2072u, 2088u})
        EXPECT_EQ(Page(page.begin() + at, page.begin() + at + 8), ff) << at;
    EXPECT_NE(Page(page.begin() + 2104, page.end()), ff);
    Page want(2112, 0xFF);
    icera::CodeApply(want, 2048, Code::Bch4, false);
    EXPECT_EQ(page, want);

    fx.Construct(152);
    auto* t = fx.SchemeAs<BBMgr_ICERA>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mphalnand_ECCCalculate(zeros.data(), 528), 0u);
    EXPECT_EQ(t->mphalnand_ECCCalculate(ones.data(), 528), 0u);
    EXPECT_EQ(t->mphalnand_ECCCalculate(reinterpret_cast<const uint8_t*>("abcd"), 4), 0x2Cu);
    const uint32_t i4 = t->CalculateChecksumI4(reinterpret_cast<const uint8_t*>("abcd"), 4);
    EXPECT_EQ(i4, 0xFFFF9E9Cu);
}

TEST(IceraSystemArea, SettingsThatBreakTheLayoutAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, uint32_t>> settings;
        uint32_t devBlocks, pageSize, spareSize;
        uint32_t imgBlocks;
        const char* text;  // null: accepted
    };
    const Case cases[] = {
        {"H 4, M 2", {{"ICERA: Max BB in Header Area", 2}}, 2048, 2048, 64, 40, nullptr},
        {"H 4, M 3",
         {{"ICERA: Max BB in Header Area", 3}},
         2048,
         2048,
         64,
         40,
         "Too many BB allowed in header area!"},
        {"H 1",
         {{"ICERA: Header Copies", 1}},
         2048,
         2048,
         64,
         40,
         "Too many BB allowed in header area!"},
        {"F 7",
         {{"ICERA: Filesystem Start Block", 7}},
         2048,
         2048,
         64,
         40,
         "Filesystem start block error"},
        {"B x K wrapping past 32 bits",
         {{"ICERA: Boot Code Blocks", 0x80000000u}, {"ICERA: Boot Code Copies", 2}},
         2048,
         2048,
         64,
         40,
         "Filesystem start block error"},
        {"F beyond the device",
         {{"ICERA: Filesystem Start Block", 0xFFFFFFF0u}},
         2048,
         2048,
         64,
         40,
         "Unexpected setting for BB: ICERA: Filesystem Start Block"},
        {"one boot-code copy whose fourth recorded place lies past the device",
         {{"ICERA: Boot Code Blocks", 700},
          {"ICERA: Boot Code Copies", 1},
          {"ICERA: Filesystem Start Block", 800}},
         2048,
         2048,
         64,
         40,
         "Unexpected setting for BB: ICERA: Boot Code Blocks 700"},
        {"one boot-code copy whose four recorded places fit",
         {{"ICERA: Boot Code Blocks", 500},
          {"ICERA: Boot Code Copies", 1},
          {"ICERA: Filesystem Start Block", 800}},
         2048,
         2048,
         64,
         40,
         nullptr},
        {"partition 1 running into partition 2",
         {{"ICERA: Filesystem 2nd Partition Start Block", 30}},
         2048,
         2048,
         64,
         40,
         "FS partition settings overlapped!"},
        {"more image blocks than device blocks",
         {},
         100,
         2048,
         64,
         120,
         "Image blks exceed device blks"},
        {"a spare area without room for the check bytes",
         {},
         2048,
         2048,
         16,
         40,
         "Unexpected geometry for BB"},
        {"a bitmap larger than the main area",
         {},
         20000,
         2048,
         64,
         40,
         "Unexpected geometry for BB"},
    };
    for (const icera::Variant& v : icera::kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.what);
            SchemeFixture fx;
            fx.geometry.dev_blocks = c.devBlocks;
            fx.geometry.page_size = c.pageSize;
            fx.geometry.spare_size = c.spareSize;
            fx.geometry.img_blocks = c.imgBlocks;
            for (const auto& [name, value] : c.settings) fx.Set(name, value);
            const ProgAPIError e = testsupport::RaisedBy([&] { fx.Construct(v.id); });
            if (c.text == nullptr) {
                EXPECT_EQ(e.code, 0u) << e.message;
                continue;
            }
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message.rfind(c.text, 0), 0u) << e.message;
            EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
        }
    }
}

TEST(IceraSystemArea, PartitionsWithTheirSpareBlocks) {
    auto twoPartitions = [](SchemeFixture& f) {
        f.Set("ICERA: Filesystem 1st Partition Blocks", 1000);
        f.Set("ICERA: Filesystem 2nd Partition Start Block", 1100);
        // Not above the second start: the third stays unused.
        f.Set("ICERA: Filesystem 3rd Partition Start Block", 1100);
        f.Construct(152);
    };
    {
        SchemeFixture fx;
        twoPartitions(fx);
        IceraSystemArea* a = Area(fx);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(a->m_dwFSPartBBMax[1], 40u);
        // Partition 1 holds blocks 16 to 1015, partition 2 blocks 1100 to
        // 2007 (the third is unused), the rest is spare.
        EXPECT_EQ(a->FindFSPartition(15), -1);
        EXPECT_EQ(a->FindFSPartition(16), 0);
        EXPECT_EQ(a->FindFSPartition(1015), 0);
        EXPECT_EQ(a->FindFSPartition(1016), -1);
        EXPECT_EQ(a->FindFSPartition(1099), -1);
        EXPECT_EQ(a->FindFSPartition(1100), 1);
        EXPECT_EQ(a->FindFSPartition(2007), 1);
        for (uint32_t b = 0; b < 2048; ++b) {
            const bool kept = b < 8 || (b >= 16 && b < 1016) || b >= 1100;
            ASSERT_EQ(fx.Host().FlagGet(1, b), kept ? 1 : 0) << b;
        }
        // Each partition's blocks walk from its own start.
        fx.BadBlocksSet(2, {20, 1100});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(2, 16), 16u);
        EXPECT_EQ(fx.Physical(2, 20), 21u);
        EXPECT_EQ(fx.Physical(2, 1100), 1101u);
        EXPECT_EQ(fx.Physical(2, 1015), 1016u);
        EXPECT_EQ(fx.Physical(2, 2007), 2008u);
    }
    // Partition 1's spare is the 84 blocks up to partition 2: with a device
    // maximum above it, 84 bad blocks there pass and an 85th fails the
    // socket alone.
    limitcheck::ExpectBadBlockLimit(
        [&](SchemeFixture& f) {
            f.geometry.blk_bad_max = 100;
            twoPartitions(f);
        },
        2, limitcheck::Run(1016, 84), 20,
        "There are too many bad blocks(85) within FS partition(0) on DUT2, only #84 BB "
        "allowed\n");
    // A second start not below N leaves partition 2 unused.
    SchemeFixture gx;
    gx.Set("ICERA: Filesystem 1st Partition Blocks", 1000);
    gx.Set("ICERA: Filesystem 2nd Partition Start Block", 2008);
    gx.Construct(240);
    EXPECT_EQ(Area(gx)->FindFSPartition(1500), -1);
    EXPECT_EQ(Area(gx)->FindFSPartition(2007), -1);
    EXPECT_EQ(Area(gx)->m_dwFSPartBBMax[0], 40u);
    EXPECT_EQ(gx.Host().FlagGet(1, 1500), 0);
    EXPECT_EQ(gx.Host().FlagGet(1, 2007), 0);
}

TEST(IceraSystemArea, TooManyBadBlocksInAnAreaFailTheSocketWithItsText) {
    struct Case {
        const char* what;
        uint32_t maxHeader;
        std::set<uint32_t> bad;
        const char* text;
    };
    const Case cases[] = {
        {"a bad header copy",
         0,
         {2},
         "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"},
        {"two bad header copies, one allowed",
         1,
         {1, 3},
         "There are too many bad blocks(2) within header copy area on DUT3, only #1 BB allowed\n"},
        {"nine bad boot blocks",
         0,
         {4, 5, 6, 7, 8, 9, 10, 11, 12},
         "There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB "
         "allowed\n"},
        {"partition 1 and its spare",
         0,
         {16, 17, 18, 19, 20},
         "There are too many bad blocks(5) within FS partition(0) on DUT3, only #4 BB allowed\n"},
    };
    for (const icera::Variant& v : icera::kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.what);
            SchemeFixture fx;
            fx.geometry.img_blocks = 40;
            fx.Set("ICERA: Max BB in Header Area", c.maxHeader);
            fx.Set("ICERA: Filesystem 1st Partition Blocks", 10);
            fx.Set("ICERA: Filesystem 2nd Partition Start Block", 30);
            fx.Construct(v.id);
            fx.BadBlocksSet(1, c.bad);
            ASSERT_EQ(fx.Scan(), 0);
            EXPECT_TRUE(fx.EventLogHas(c.text));
            ASSERT_EQ(fx.Host().FailReports().size(), 1u);
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2);
            EXPECT_EQ(uint32_t(fx.Host().FailReports()[0].op), 6u);
        }
    }
    // The host ends the operation at the first report: the sockets after it
    // are not checked.
    SchemeFixture fx;
    fx.Construct(152);
    fx.Host().FailAnswerSet(0);
    fx.BadBlocksSet(0, {2});
    fx.BadBlocksSet(1, {3});
    EXPECT_EQ(fx.Scan(), 1);
    EXPECT_EQ(fx.Host().FailReports().size(), 1u);
}

TEST(IceraSystemArea, ABadHeaderCopyIsLeftUnwrittenOnItsSocket) {
    for (const icera::Variant& v : icera::kVariants) {
        SCOPED_TRACE(v.name);
        SchemeFixture fx;
        fx.geometry.img_blocks = 40;
        fx.Set("ICERA: Max BB in Header Area", 1);
        fx.Construct(v.id);
        EXPECT_TRUE(fx.Scheme()->BBMDisturbBlankCheck());
        fx.BadBlocksSet(2, {3});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.Host().FailReports().empty());
        fx.WindowBlocks(0, 40);
        for (uint32_t page : {0u, 1u, 5u, 63u}) {
            testsupport::PageData d = fx.PageGet(3, page);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT) << page;
            for (int s = 0; s < 4; ++s) EXPECT_EQ(d.ForSocket(s) == nullptr, s == 2) << page;
            if (page >= 2) {
                EXPECT_TRUE(fx.PageIs(d.ForSocket(0), 3, page));
            }
        }
        // Another copy is written on every socket.
        testsupport::PageData d = fx.PageGet(2, 5);
        for (int s = 0; s < 4; ++s) EXPECT_NE(d.ForSocket(s), nullptr);
    }
}

TEST(IceraSystemArea, BitmapsReadBackAtPowerUp) {
    for (bool wide : {false, true}) {
        for (const icera::Variant& v : icera::kVariants) {
            SCOPED_TRACE(std::string(v.name) + (wide ? " 16-bit" : " 8-bit"));
            SchemeFixture fx;
            fx.geometry.img_blocks = 40;
            if (wide) Wide(fx);
            fx.Construct(v.id);
            fx.BadBlocksSet(0, {7, 300});
            fx.BadBlocksSet(2, {2047});
            ASSERT_EQ(fx.Scan(), 0);
            fx.WindowBlocks(0, 40);
            const std::vector<std::array<Page, 4>> pages = Bitmaps(fx, 4);
            std::vector<uint8_t> map;
            ASSERT_TRUE(TableScan(fx, pages, &map));
            std::vector<uint8_t> want(2048, 0);
            want[7] = want[300] = 0x1;
            want[2047] = 0x4;
            EXPECT_EQ(map, want);

            // The bits of every copy count: a block recorded in one copy
            // alone is bad.
            std::vector<std::array<Page, 4>> more = pages;
            more[2][1] = icera::BitmapPage({9}, pages[0][0].size(), MainBytes(fx), v.code, wide);
            ASSERT_TRUE(TableScan(fx, more, &map));
            want[9] = 0x2;
            EXPECT_EQ(map, want);

            // An erased page of one copy, or one changed bit, ends the
            // reading and the bitmap is not used.
            for (int change = 0; change < 2; ++change) {
                std::vector<std::array<Page, 4>> bad = pages;
                if (change == 0)
                    bad[3][1] = Page(pages[0][0].size(), 0xFF);
                else
                    bad[1][3][40] ^= 0x10;
                fx.Host().EventLogClear();
                EXPECT_FALSE(TableScan(fx, bad, &map)) << change;
                EXPECT_TRUE(fx.EventLogHas("BB_TableAnalyzeResult ECC mismatch!\n")) << change;
            }
            // An inactive socket's page is not looked at.
            std::vector<std::array<Page, 4>> off = pages;
            off[0][3] = Page(pages[0][0].size(), 0xFF);
            fx.ActiveDUTMaskSet(0x7);
            EXPECT_TRUE(TableScan(fx, off, &map));
        }
    }
}

// The bitmap's last byte of a device whose block count is not a multiple of
// 8 holds bits past the device: they are not taken, and nothing is written
// past the one-byte-per-block map.
TEST(IceraSystemArea, ABitmapReadBackStopsAtTheDevicesLastBlock) {
    constexpr uint32_t kDev = 2045, kGuard = 8;
    for (const icera::Variant& v : icera::kVariants) {
        SCOPED_TRACE(v.name);
        SchemeFixture fx;
        fx.geometry.dev_blocks = kDev;
        fx.geometry.img_blocks = 40;
        fx.Construct(v.id);
        // The map in host memory with guard bytes behind its last block.
        IceraSystemArea* a = Area(fx);
        uint8_t* guarded = static_cast<uint8_t*>(fx.Host().MemAlloc(kDev + kGuard));
        ASSERT_NE(guarded, nullptr);
        std::fill(guarded, guarded + kDev + kGuard, uint8_t(0xA0));
        fx.Host().MemFree(a->m_BadBlockInfo_p);
        a->m_BadBlockInfo_p = guarded;
        fx.BadBlocksSet(1, {2044});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 40);
        std::vector<std::array<Page, 4>> pages = Bitmaps(fx, 4);
        EXPECT_EQ(pages[0][1][255], 0x10);
        EXPECT_EQ(pages[0][1], icera::BitmapPage({2044}, 2112, 2048, v.code, false));
        // Socket entry 3's copies record the whole last byte.
        for (auto& copy : pages)
            copy[3] = icera::BitmapPage({2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047}, 2112,
                                        2048, v.code, false);
        std::vector<uint8_t> map;
        ASSERT_TRUE(TableScan(fx, pages, &map));
        ASSERT_EQ(map.size(), kDev);
        for (uint32_t b = 0; b < kDev; ++b) {
            const uint8_t want = uint8_t((b == 2044 ? 0x2 : 0) | (b >= 2040 ? 0x8 : 0));
            ASSERT_EQ(map[b], want) << b;
        }
        for (uint32_t i = kDev; i < kDev + kGuard; ++i) EXPECT_EQ(guarded[i], 0xA0) << i;
    }
}

// Without header copies no bitmap is read, so none is handed out.
TEST(IceraSystemArea, NoHeaderCopiesNoBitmap) {
    SchemeFixture fx;
    fx.Set("ICERA: Header Copies", 0);
    fx.Set("ICERA: Filesystem Start Block", 4);
    fx.Construct(152);
    EXPECT_EQ(fx.Scheme()->BB_TableGetNumPages(), 0);
    std::vector<uint8_t> map;
    EXPECT_FALSE(TableScan(fx, {}, &map));
}

// Host memory the host cannot give is refused with an error, and what was
// taken goes back with the scheme.
TEST(IceraSystemArea, HostMemoryRefused) {
    struct Case {
        int64_t allocationsGiven;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, 553, "No enough memory for the header pages"},
        {5, 553, "No enough memory for the header pages"},
        {12, 32, "assert failed: m_BadBlockInfo_p"},
    };
    for (const icera::Variant& v : icera::kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + " after " + std::to_string(c.allocationsGiven));
            SchemeFixture fx;
            fx.geometry.img_blocks = 40;
            fx.Host().MemFailAfterSet(c.allocationsGiven);
            const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(v.id); });
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.message, c.text);
            fx.Release();
            EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
        }
    }
}
