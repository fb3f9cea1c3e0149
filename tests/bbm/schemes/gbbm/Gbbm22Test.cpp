// "GBBM v2.2 for SMD Image Format" and "AMAX GBBM v2.2" on the scheme
// fixture: the six special blocks and replacements, the maps of up to four
// sectors and their limit, the work space, the placement on small and
// 16-bit pages, and the AMAX rebuild at the start of a pass.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/schemes/gbbm/BBMgr_GBBM22_SMDImageFormat.h"
#include "tests/bbm/schemes/gbbm/GbbmPageBytes.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/SchemeLimitCheck.h"
#include "alg/include/ResultCodes.h"

using gbbm_test::Bytes;
using gbbm_test::ByteVec;
using gbbm_test::ControlSector;
using gbbm_test::MapSector;
using gbbm_test::PageBytes;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

struct Areas {
    uint32_t unlocked = 1000;
    uint32_t rbaStart = 2000;
    uint32_t rbaSize = 48;
};

void Settings(SchemeFixture& fx, const Areas& a) {
    fx.Set("Unlocked area: Start block", a.unlocked);
    fx.Set("RBA area: Start block", a.rbaStart);
    fx.Set("RBA area: Number of blocks", a.rbaSize);
    fx.Set("UBA area: Start block", 0);
    fx.Set("NumOfPartEntry", 1);
    fx.Set("Partition 1 ID", 5);
    fx.Set("Partition 1 Attribute", 6);
    fx.Set("Partition 1 Start", 7);
    fx.Set("Partition 1 Length", 8);
    fx.Set("EPIAID", 0x11);
    fx.Set("EPIASize", 0x22);
}

BBMgr_GBBM22_SMDImageFormat* Build(SchemeFixture& fx, const Areas& a = {}, uint32_t id = 95) {
    Settings(fx, a);
    fx.Construct(id);
    return fx.SchemeAs<BBMgr_GBBM22_SMDImageFormat>();
}

// The replacement the scheme's list gives a block. Only for a bad block of
// the RBA, which keeps itself: no logical block and no map names it.
uint32_t ReplacementOf(const BadBlockMgr* g, int s, uint32_t block) {
    for (uint32_t i = 0; i < g->m_bad_blk_cnt[s]; ++i)
        if (g->m_bad_blk_list[s][i].dwBlock == block) return g->m_bad_blk_list[s][i].dwReplacement;
    return 0xFFFFFFFFu;
}

std::vector<uint8_t> Le16(uint32_t a, uint32_t b) {
    return {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)};
}

std::vector<uint8_t> Le2(uint32_t a) { return {uint8_t(a), uint8_t(a >> 8)}; }

}  // namespace

TEST(Gbbm22Areas, SixSpecialBlocksAndTheReplacementsAroundThem) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t special[6];  // L .. L + 5
        std::map<uint32_t, uint32_t> replaced;
    };
    const Case cases[] = {
        {"no bad blocks", {}, {2000, 2001, 2002, 2003, 2047, 2046}, {}},
        {"a bad second RBA block keeps itself and moves the UPCB pair",
         {2001},
         {2000, 2002, 2003, 2004, 2047, 2046},
         {{2001, 2001}}},
        {"locked blocks from 2045 down, unlocked ones from 2004 up",
         {5, 9, 1200, 1300},
         {2000, 2001, 2002, 2003, 2047, 2046},
         {{5, 2045}, {9, 2044}, {1200, 2004}, {1300, 2005}}},
        {"a bad last block moves the LPCB pair",
         {5, 2047},
         {2000, 2001, 2002, 2003, 2046, 2045},
         {{5, 2044}, {2047, 2047}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        BBMgr_GBBM22_SMDImageFormat* g = Build(fx);
        EXPECT_EQ(g->NumBlocksProgGet(), 2006u);
        EXPECT_EQ(g->NumBlocksReadGet(), 2000u);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(fx.Physical(1, 2000 + k), c.special[k]) << k;
        // Blocks below the RBA are logical blocks one to one (UBA 0).
        for (const auto& [b, r] : c.replaced) {
            if (b < 2000)
                EXPECT_EQ(fx.Physical(1, b), r) << b;
            else
                EXPECT_EQ(ReplacementOf(g, 1, b), r) << b;
        }
        // Page 0 of the first UPCB names the second UPCB, that of the second
        // (the copy) the first, that of the first LPCB the second LPCB.
        fx.WindowBlocks(0, 2);
        EXPECT_EQ(PageBytes(fx, 2002, 0, 1, 10, 2), Le2(c.special[3]));
        EXPECT_EQ(PageBytes(fx, 2003, 0, 1, 10, 2), Le2(c.special[2]));
        EXPECT_EQ(PageBytes(fx, 2004, 0, 1, 10, 2), Le2(c.special[5]));
        EXPECT_EQ(PageBytes(fx, 2002, 0, 1, 0, 512), ControlSector("ULOCKPCH", c.special[3]));
        EXPECT_EQ(PageBytes(fx, 2003, 0, 1, 0, 512), ControlSector("ULOCKPCH", c.special[2]));
        EXPECT_EQ(PageBytes(fx, 2004, 0, 1, 0, 512), ControlSector("LOCKPCHD", c.special[5]));
        const ProgAPIError e = RaisedBy([&] { fx.Translate(2006); });
        EXPECT_EQ(e.code, host_error::kOutsideImage);
        EXPECT_EQ(RaisedBy([&] { fx.PageGet(2006, 0); }).code, host_error::kOutsideImage);
        EXPECT_EQ(RaisedBy([&] { fx.PageGet(2002, 64); }).code, host_error::kOutsideImage);
    }
}

TEST(Gbbm22Areas, TheRbaLessItsSixSpecialBlocksIsEachSocketsBadBlockLimit) {
    // The last bad block of unlocked blocks 1000.. of socket entry 2 takes
    // the block below the LPCB pair.
    for (const uint32_t rbaSize : {48u, 100u}) {
        const uint32_t limit = rbaSize - 6;
        SCOPED_TRACE("RBA of " + std::to_string(rbaSize) + " blocks");
        limitcheck::ExpectBadBlockLimit(
            [&](SchemeFixture& f) {
                Build(f, {1000, 2048 - rbaSize, rbaSize});
            },
            2, limitcheck::Run(1000, limit), 1000 + limit,
            "To many bad blocks on Skt2, need:" + std::to_string(limit + 2) + " blocks",
            [&](SchemeFixture& f) { EXPECT_EQ(f.Physical(2, 1000 + limit - 1), 2045u); });
    }
}

TEST(Gbbm22Areas, TheSpecialBlocksAreFlaggedByTheirLogicalNumbers) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 2048;
    Settings(fx, {});
    fx.Set("UBA area: Start block", 100);  // L = 1900
    fx.Construct(95);
    for (uint32_t b = 1900; b < 1906; ++b) {
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), 1) << b;
        EXPECT_EQ(fx.Host().FlagCommittedGet(0, b), 1) << b;
    }
}

TEST(Gbbm22Maps, TwoHundredUnlockedBlocksFillTwoSectorsOfThePage) {
    SchemeFixture fx;
    BBMgr_GBBM22_SMDImageFormat* g = Build(fx, {1000, 1700, 348});
    std::set<uint32_t> bad;
    for (uint32_t b = 1000; b < 1200; ++b) bad.insert(b);
    fx.BadBlocksSet(0, bad);
    ASSERT_EQ(fx.Scan(), 0);
    // The map's sectors 2 and 3 carry their headers too; they are placed
    // only for a socket whose list does not fit two sectors, and such a
    // socket's maps are blank, so only the buffer shows them.
    for (uint32_t j = 2; j < 4; ++j)
        EXPECT_EQ(Bytes(g->m_pUBMPBuf[0] + 512 * j, 4), (ByteVec{0xFE, 0xFC, 0x01, 0x00})) << j;
    // Page 1 of the first UPCB: sector 0 twice, then sector 1 twice, each
    // chunk with the complemented code of the sector beside it.
    fx.WindowBlocks(0, 2);
    const ByteVec p = PageBytes(fx, 1702, 1, 0, 0, 2112);
    ASSERT_EQ(p.size(), 2112u);
    // Replacements from the fifth good block of the RBA up: 1704, 1705, ...
    std::vector<std::pair<uint32_t, uint32_t>> first, second;
    for (uint32_t n = 0; n < 200; ++n) (n < 127 ? first : second).push_back({1000 + n, 4 + n});
    const ByteVec sectors[2] = {MapSector(first), MapSector(second)};
    for (uint32_t j = 0; j < 2; ++j)
        EXPECT_EQ(Bytes(&p[1024 * j], 4), (ByteVec{0xFE, 0xFC, 0x01, 0x00})) << j;
    EXPECT_EQ(Bytes(&p[4], 4), Le16(1000, 4));
    EXPECT_EQ(Bytes(&p[4 + 4 * 126], 4), Le16(1126, 130));
    EXPECT_EQ(Bytes(&p[1024 + 4], 4), Le16(1127, 131));
    EXPECT_EQ(Bytes(&p[1024 + 4 + 4 * 72], 4), Le16(1199, 203));
    EXPECT_EQ(p[1024 + 4 + 4 * 73], 0xFF);
    for (uint32_t i = 0; i < 4; ++i) {
        const ByteVec& sector = sectors[i / 2];
        EXPECT_EQ(Bytes(&p[512 * i], 512), sector) << i;
        uint8_t code[3];
        EccGen_S(sector.data(), code);
        EXPECT_EQ(Bytes(&p[2048 + 16 * i + 8], 3), Bytes(code, 3)) << i;
    }
}

TEST(Gbbm22Maps, MoreThan254ListedBlocksFailTheSocket) {
    for (uint32_t count : {254u, 255u}) {
        SCOPED_TRACE(count);
        SchemeFixture fx;
        Build(fx, {1000, 1600, 448});
        std::set<uint32_t> bad;
        for (uint32_t b = 1000; b < 1000 + count; ++b) bad.insert(b);
        fx.BadBlocksSet(3, bad);
        ASSERT_EQ(fx.Scan(), 0);
        if (count == 255) {
            EXPECT_TRUE(fx.EventLogHas("Map table is too small for 255 blocks on DUT1 \n"));
            ASSERT_EQ(fx.Host().FailReports().size(), 1u);
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 3);
        } else {
            EXPECT_TRUE(fx.Host().FailReports().empty());
            // Entry 253, the last of map sector 1, on page 1 of the first UPCB.
            fx.WindowBlocks(0, 2);
            EXPECT_EQ(PageBytes(fx, 1602, 1, 3, 1024 + 4 + 4 * 126, 4), Le16(1253, 257));
        }
    }
}

TEST(Gbbm22Memory, AWorkSpaceSmallerThanThePageBuffersIsRefused) {
    for (uint32_t bytes : {28u * 2112u - 1u, 28u * 2112u}) {
        SCOPED_TRACE(bytes);
        SchemeFixture fx;
        fx.Host().WorkSpaceSizeSet(bytes);
        Settings(fx, {});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(95); });
        if (bytes < 28u * 2112u) {
            EXPECT_EQ(e.code, host_error::kWorkSpaceTooSmall);
            EXPECT_EQ(e.message, "Work Space not large enough, check Database !!!");
        } else {
            EXPECT_EQ(e.code, 0u) << e.message;
        }
    }
}

TEST(Gbbm22Pages, SmallPagesOnAnEightBitBusServeThePageBuffersWhole) {
    SchemeFixture fx;
    fx.geometry.pages_per_blk = 32;
    fx.geometry.page_size = 512;
    fx.geometry.spare_size = 16;
    BBMgr_GBBM22_SMDImageFormat* g = Build(fx);
    fx.BadBlocksSet(0, {1500});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 2);
    // Page addresses: RBA start x 32 for the UPCB, 2 more for its map.
    const ByteVec map = MapSector({{1500, 4}});
    const ByteVec mapPage = gbbm_test::Page(map, gbbm_test::SmallSpare(map, 2000 * 32 + 2));
    for (uint32_t page = 4; page < 32; ++page)
        EXPECT_EQ(PageBytes(fx, 2002, page, 0, 0, 528), mapPage) << page;
    const ByteVec upcb = ControlSector("ULOCKPCH", 2003);
    EXPECT_EQ(PageBytes(fx, 2002, 0, 0, 0, 528),
              gbbm_test::Page(upcb, gbbm_test::SmallSpare(upcb, 2000 * 32)));
    // The partition page keeps an erased spare area.
    EXPECT_EQ(PageBytes(fx, 2004, 2, 0, 0, 528),
              gbbm_test::Page(gbbm_test::PartitionSector(gbbm_test::kXsrParti, 0x00011000, 1,
                                                         {{5, 6, 7, 8}}, 0xFF),
                              ByteVec(16, 0xFF)));
    EXPECT_EQ(fx.PageGet(2003, 0).ForSocket(0), fx.PageGet(2000, 0).ForSocket(0));  // blank
    // The EPIA page and the UPCB copy get the spare form without an address.
    // Neither is placed on 512-byte pages: only the buffer shows it.
    const uint8_t* epia = g->m_pEPIABuf[0];
    uint8_t code[3];
    EccGen3(epia, false);
    std::memcpy(code, ecc_gen, 3);
    EXPECT_EQ(Bytes(epia + 512, 8),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, code[0], code[1], code[2], 0, 0}));
    EXPECT_EQ(epia[512 + 8], 0xFF);
    // The map holds one sector's entries on a 512-byte page.
    EXPECT_EQ(PageBytes(fx, 2002, 4, 0, 0, 8),
              (std::vector<uint8_t>{0xFE, 0xFC, 0x01, 0x00, 0xDC, 0x05, 4, 0}));
}

TEST(Gbbm22Pages, SixteenBitLargePagesLeaveTheEpiaOut) {
    SchemeFixture fx;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    fx.geometry.data_width = 16;
    fx.Host().DataFlagSet(8, 1);
    Build(fx);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 2);
    const uint8_t* p = fx.PageGet(2002, 0).ForSocket(0);
    const ByteVec upcb = ControlSector("ULOCKPCH", 2003);
    EXPECT_EQ(Bytes(p, 512), upcb);
    uint8_t code[3];
    EccGen_S(upcb.data(), code);
    EXPECT_EQ(Bytes(p + 2048 + 16 + 8, 3), Bytes(code, 3));
    EXPECT_EQ(Bytes(p + 1024, 1024), std::vector<uint8_t>(1024, 0xFF));
    EXPECT_EQ(Bytes(p + 2048 + 32, 32), std::vector<uint8_t>(32, 0xFF));
    // The second UPCB is blank on these pages.
    EXPECT_EQ(Bytes(fx.PageGet(2003, 0).ForSocket(0), 2112), std::vector<uint8_t>(2112, 0xFF));
}

TEST(Gbbm22Pages, PageSizesWithoutALayoutAreRefused) {
    struct Case {
        uint32_t pageWords, spareWords;
        uint8_t width;
        const char* message;
    };
    const Case cases[] = {
        {256, 8, 8, "Under development."},
        {4096, 128, 8, "Not defined spare area."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageWords);
        SchemeFixture fx;
        fx.geometry.page_size = c.pageWords;
        fx.geometry.spare_size = c.spareWords;
        fx.geometry.data_width = c.width;
        Build(fx);
        const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
        EXPECT_EQ(e.code, host_error::kAlgInternal);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(Gbbm22Amax, PagesAreRebuiltAtPageZeroOfLogicalBlockZeroOnly) {
    for (uint32_t id : {95u, 112u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        BBMgr_GBBM22_SMDImageFormat* g = Build(fx, {}, id);
        fx.BadBlocksSet(0, {1500});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 2);
        // The map page of the first UPCB (its sector 0 in main bytes 0-1023).
        const ByteVec built = PageBytes(fx, 2002, 1, 0, 0, 2112);
        ASSERT_EQ(Bytes(&built[4], 2), Le2(1500));
        // The map changed behind the scheme's back: only its buffer can.
        g->m_pUBMPBuf[0][4] = 0x00;
        fx.PageGet(0, 1);
        fx.PageGet(1, 0);
        EXPECT_EQ(PageBytes(fx, 2002, 1, 0, 4, 1), ByteVec{0x00});
        // Image block 0 is still served from the image after the rebuild.
        EXPECT_TRUE(fx.PageIs(fx.PageGet(0, 0).ForSocket(0), 0, 0));
        if (id == 112)
            EXPECT_EQ(PageBytes(fx, 2002, 1, 0, 0, 2112), built);
        else
            EXPECT_EQ(PageBytes(fx, 2002, 1, 0, 4, 1), ByteVec{0x00});
    }
}

TEST(Gbbm22Registrations, EachSchemeAnswersWithItsNameAndDebugLines) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* ctor;
        const char* dtor;
    };
    const Case cases[] = {
        {95, "GBBM v2.2 for SMD Image Format", "BBMgr_GBBM22_SMDImageFormat::ctor\n",
         "BBMgr_GBBM22_SMDImageFormat: dtor\n"},
        {112, "AMAX GBBM v2.2", "BBMgr_GBBM22_AMAX::ctor\n", "BBMgr_GBBM22_AMAX: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        SchemeFixture fx;
        fx.Set("Bad block handling type", c.id);
        fx.ConstructOnly();
        EXPECT_EQ(fx.MarkOffset(), 0u);
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(c.ctor), std::string::npos);
        EXPECT_NE(fx.DebugOutput().find(c.dtor), std::string::npos);
    }
}
