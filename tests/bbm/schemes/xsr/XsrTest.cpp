// The XSR schemes on the scheme fixture: their sector codes against the
// vectors, the partition count and units, the boot area and translation of
// "XSR with ADI solution", the map limits and the small-page placements.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/xsr/BBMgr_ADI_XSR.h"
#include "bbm/schemes/xsr/BBMgr_GBBM2_PIA_RFS121.h"
#include "bbm/schemes/xsr/BBMgr_Samsung_GBBM2_XSR.h"
#include "tests/bbm/schemes/gbbm/GbbmPageBytes.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/SchemeLimitCheck.h"
#include "alg/include/ResultCodes.h"

using gbbm_test::Bytes;
using gbbm_test::ByteVec;
using gbbm_test::PageBytes;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

std::vector<uint8_t> Sector(uint8_t fill, int at = -1, uint8_t v = 0) {
    std::vector<uint8_t> s(512, fill);
    if (at >= 0) s[size_t(at)] = v;
    return s;
}

// The replacement the scheme's list gives a block. Only for blocks no
// logical block and no map names: a bad RBA block keeps itself, a bad
// boot-area block of "XSR with ADI solution" is skipped, not replaced.
uint32_t ReplacementOf(const BadBlockMgr* g, int s, uint32_t block) {
    for (uint32_t i = 0; i < g->m_bad_blk_cnt[s]; ++i)
        if (g->m_bad_blk_list[s][i].dwBlock == block) return g->m_bad_blk_list[s][i].dwReplacement;
    return 0xFFFFFFFFu;
}

void GbbmAreas(SchemeFixture& fx) {
    fx.Set("Unlocked area: Start block", 1000);
    fx.Set("RBA area: Start block", 2000);
    fx.Set("RBA area: Number of blocks", 48);
    fx.Set("UBA area: Start block", 0);
}

void AdiAreas(SchemeFixture& fx, uint32_t boot = 3) {
    fx.Set("Unlocked area: Start block", 1000);
    fx.Set("RBA area: Start block", 2000);
    fx.Set("RBA area: Number of blocks", 48);
    fx.Set("BootCode SizeBlock", boot);
}

// "Samsung GBBM2 XSR" places its pages on 1024-word pages of a 16-bit bus
// (2048 main bytes and 128 KiB a block, as this system's device, which gets
// no page of the scheme's special blocks), the words as they are.
void Gbbm2XsrDevice(SchemeFixture& fx) {
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    fx.geometry.data_width = 16;
    fx.Host().DataFlagSet(8, 1);
}

// The partition-record sector as socket entry s gets it: sectors 2 and 3 of
// page 0 of the LPCB of "Samsung GBBM2 XSR" (L + 2), of the first LPCB of
// the GBBM 2.2 layouts (L + 4); L is 2000 for the areas here.
ByteVec PartitionSectorGet(SchemeFixture& fx, uint32_t id, int s = 0) {
    fx.WindowBlocks(0, 2);
    const uint32_t block = id == 262 ? 2002 : 2004;
    const ByteVec sectors = PageBytes(fx, block, 0, s, 1024, 1024);
    EXPECT_EQ(Bytes(sectors.data(), 512), Bytes(sectors.data() + 512, 512)) << "sector 3";
    return Bytes(sectors.data(), 512);
}

void Partition(SchemeFixture& fx, uint32_t n, uint32_t start, uint32_t length) {
    const std::string p = "Partition " + std::to_string(n) + " ";
    fx.Set(p + "ID", 0x100 + n);
    fx.Set(p + "Attribute", 0x200 + n);
    fx.Set(p + "Start", start);
    fx.Set(p + "Length", length);
}

}  // namespace

TEST(XsrCodes, EachSchemesSectorCodeGivesTheVectors) {
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        std::vector<uint8_t> genM, ecc4, ecc3;
    };
    const Case cases[] = {
        {"all 0xFF",
         Sector(0xFF),
         {0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF, 0xF0},
         {0xFF, 0xFF, 0xFF}},
        {"all 0x00",
         Sector(0x00),
         {0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF, 0xF0},
         {0xFF, 0xFF, 0xFF}},
        {"byte 0 = 0x01",
         Sector(0x00, 0, 0x01),
         {0xA9, 0xAA, 0x6A},
         {0xAA, 0xAA, 0xAA, 0xA0},
         {0xAA, 0xAA, 0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t e[4] = {};
        BBMgr_Samsung_GBBM2_XSR::ECC_GenM(e, c.sector.data(), 0);
        EXPECT_EQ(Bytes(e, 3), c.genM);
        BBMgr_GBBM2_PIA_RFS121::GetECC(c.sector.data(), e);
        EXPECT_EQ(Bytes(e, 4), c.ecc4);
        for (uint8_t width : {8, 16}) {
            SchemeFixture fx;
            fx.geometry.data_width = width;
            if (width == 16) {
                fx.geometry.page_size = 1024;
                fx.geometry.spare_size = 32;
            }
            AdiAreas(fx);
            fx.Construct(172);
            uint8_t g[3] = {};
            fx.SchemeAs<BBMgr_ADI_XSR>()->GetECC(c.sector.data(), g);
            EXPECT_EQ(Bytes(g, 3), c.ecc3) << int(width);
            const std::vector<uint8_t> last = Sector(0x00, 511, 0x80);
            fx.SchemeAs<BBMgr_ADI_XSR>()->GetECC(last.data(), g);
            EXPECT_EQ(Bytes(g, 3), (std::vector<uint8_t>{0x55, 0x55, 0x55})) << int(width);
        }
    }
}

TEST(XsrPartitions, TheCountIsOneMoreThanThePartitionsAboveBlockZeroAndAtMost31) {
    struct Case {
        const char* what;
        std::vector<uint32_t> starts;  // partitions 1.. given
        uint32_t count;
    };
    std::vector<uint32_t> all31(31, 5);
    const Case cases[] = {
        {"partition 1 at 0, two more above it", {0, 10, 20}, 3},
        {"one partition above block 0", {10}, 2},
        {"no partition", {}, 1},
        {"all 31 above block 0: kept to the 31 records the page holds", all31, 31},
    };
    for (uint32_t id : {262u, 77u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.what);
            SchemeFixture fx;
            if (id == 262) Gbbm2XsrDevice(fx);
            GbbmAreas(fx);
            fx.Set("Partition Table Format start size", 0);
            for (size_t i = 0; i < c.starts.size(); ++i)
                Partition(fx, uint32_t(i + 1), c.starts[i], 7);
            fx.Construct(id);
            ASSERT_EQ(fx.Scan(), 0);
            const ByteVec sector = PartitionSectorGet(fx, id);
            const uint8_t* page = sector.data();
            EXPECT_EQ(Bytes(page + 12, 4), (std::vector<uint8_t>{uint8_t(c.count), 0, 0, 0}));
            if (c.starts.size() == 3) {
                // Record 2 is partition 3 as given.
                EXPECT_EQ(Bytes(page + 16 + 32, 12),
                          (std::vector<uint8_t>{0x03, 0x01, 0, 0, 0x03, 0x02, 0, 0, 20, 0, 0, 0}));
            }
            if (c.count == 31) {
                EXPECT_EQ(Bytes(page + 16 + 30 * 16 + 8, 4), (std::vector<uint8_t>{5, 0, 0, 0}));
            }
        }
    }
}

TEST(XsrPartitions, StartsAndLengthsGivenInBytesBecomeBlocks) {
    for (uint32_t id : {262u, 77u, 172u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;  // 64 pages of 2048 main bytes: 128 KiB a block
        if (id == 262) Gbbm2XsrDevice(fx);
        if (id == 172)
            AdiAreas(fx);
        else
            GbbmAreas(fx);
        fx.Set("Partition Table Format start size", 1);
        Partition(fx, 1, 0, 131072);
        Partition(fx, 2, 10485760, 9 * 131072 - 1);
        fx.Construct(id);
        ASSERT_EQ(fx.Scan(), 0);
        const ByteVec sector = PartitionSectorGet(fx, id);
        const uint8_t* rec = sector.data() + 16 + 16;
        EXPECT_EQ(Bytes(rec + 8, 8), (std::vector<uint8_t>{80, 0, 0, 0, 8, 0, 0, 0}));
    }
}

TEST(XsrPartitions, TheUnitSettingIsRequiredWhenARecordIsBuilt) {
    for (uint32_t id : {262u, 77u, 172u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        if (id == 172)
            AdiAreas(fx);
        else
            GbbmAreas(fx);
        Partition(fx, 1, 0, 10);
        fx.Construct(id);
        const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missing parameter: Partition Table Format start size");
    }
    // Without a partition, the ADI record is built with no entry and the
    // unit setting is not asked for.
    SchemeFixture fx;
    AdiAreas(fx);
    fx.Construct(172);
    ASSERT_EQ(fx.Scan(), 0);
    const ByteVec sector = PartitionSectorGet(fx, 172);
    const uint8_t* page = sector.data();
    EXPECT_EQ(Bytes(page, 16), (std::vector<uint8_t>{0x58, 0x53, 0x52, 0x50, 0x41, 0x52, 0x54, 0x49,
                                                     0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(page[16], 0xFF);
    EXPECT_FALSE(fx.Host().SettingAsked("Partition Table Format start size"));
}

TEST(XsrGbbm2, ThePartitionPageStartsPartiAndIsZeroFilledAndTheLockedMapHeaderDiffers) {
    SchemeFixture fx;
    Gbbm2XsrDevice(fx);
    GbbmAreas(fx);
    fx.Set("Partition Table Format start size", 0);
    Partition(fx, 1, 0, 10);
    fx.Construct(262);
    ASSERT_EQ(fx.Scan(), 0);
    const ByteVec sector = PartitionSectorGet(fx, 262);
    EXPECT_EQ(Bytes(sector.data(), 16), (std::vector<uint8_t>{'P', 'A', 'R', 'T', 'I', 0, 0, 0,
                                                              0x00, 0x10, 0x01, 0x00, 1, 0, 0, 0}));
    EXPECT_EQ(Bytes(sector.data() + 32, 480), std::vector<uint8_t>(480, 0x00));
    // Main bytes 512-2047 of the partition page are placed on no page: only
    // the buffer shows their zero fill.
    const BBMgr_GBBM2* g = fx.SchemeAs<BBMgr_GBBM2>();
    EXPECT_EQ(Bytes(g->m_pPartInfoBuf[0] + 512, 1536), std::vector<uint8_t>(1536, 0x00));
    // The maps on page 1 of the LPCB (L + 2) and of UPCB #1 (L).
    EXPECT_EQ(PageBytes(fx, 2002, 1, 0, 0, 4), (std::vector<uint8_t>{0xFE, 0xFC, 0x00, 0x00}));
    EXPECT_EQ(PageBytes(fx, 2000, 1, 0, 0, 4), (std::vector<uint8_t>{0xFE, 0xFC, 0x01, 0x00}));
}

TEST(XsrGbbm2, SmallPagesCarryThePartitionPageOnLpcbPagesTwoAndThree) {
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE(int(width));
        SchemeFixture fx;
        fx.geometry.pages_per_blk = 32;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        fx.geometry.data_width = width;
        fx.Host().DataFlagSet(8, 1);
        GbbmAreas(fx);
        fx.Set("Partition Table Format start size", 0);
        fx.Construct(262);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 2);
        // The lead record alone, zero-filled.
        const ByteVec sector = gbbm_test::PartitionSector({'P', 'A', 'R', 'T', 'I', 0, 0, 0},
                                                          0x00011000, 1, {{0, 0, 0, 0}}, 0x00);
        if (width == 8) {
            // The whole page, its spare area erased.
            for (uint32_t page : {2u, 3u})
                EXPECT_EQ(PageBytes(fx, 2002, page, 1, 0, 528),
                          gbbm_test::Page(sector, ByteVec(16, 0xFF)));
            continue;
        }
        // 16-bit: page 1 of the LPCB is the partition page with its first
        // sector twice; its spare bytes 5 and 21 are 0xFE.
        const uint8_t* p = fx.PageGet(2002, 1).ForSocket(1);
        EXPECT_EQ(Bytes(p, 512), sector);
        EXPECT_EQ(Bytes(p + 512, 512), sector);
        std::vector<uint8_t> spare(32, 0xFF);
        spare[5] = spare[21] = 0xFE;
        EXPECT_EQ(Bytes(p + 1024, 32), spare);
    }
}

TEST(XsrPia, ASocketWithMoreThan127ListedBlocksIsFailed) {
    for (uint32_t count : {127u, 128u}) {
        SCOPED_TRACE(count);
        SchemeFixture fx;
        fx.Set("Unlocked area: Start block", 1000);
        fx.Set("RBA area: Start block", 1700);
        fx.Set("RBA area: Number of blocks", 348);
        fx.Set("UBA area: Start block", 0);
        fx.Set("Partition Table Format start size", 0);
        fx.Construct(77);
        std::set<uint32_t> bad;
        for (uint32_t b = 1; b <= count; ++b) bad.insert(b);
        fx.BadBlocksSet(2, bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Host().FailReports().size(), count == 128 ? 1u : 0u);
        if (count == 128) {
            EXPECT_TRUE(fx.EventLogHas("Map table is too small for 128 blocks on DUT2 \n"));
        }
        // The LPCB page (page 0 of L + 4) names its own block.
        auto* g = fx.SchemeAs<BBMgr_GBBM2_PIA_RFS121>();
        if (count == 127) {
            fx.WindowBlocks(0, 2);
            EXPECT_EQ(PageBytes(fx, 1704, 0, 2, 10, 2), (ByteVec{0xFF, 0x07}));
        }
        EXPECT_EQ(g->NumBlocksReadGet(), g->NumBlocksProgGet());
    }
}

TEST(XsrAdi, SpecialBlocksReplacementsAndMaps) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t special[6];
        std::map<uint32_t, uint32_t> replaced;
        std::vector<uint8_t> lockedMap;  // after the header
    };
    const Case cases[] = {
        {"no bad blocks", {}, {2000, 2001, 2002, 2003, 2047, 2046}, {}, {0xFF, 0xFF}},
        {"bad 2001 and 2047 keep themselves",
         {2001, 2047},
         {2000, 2002, 2003, 2004, 2046, 2045},
         {{2001, 2001}, {2047, 2047}},
         {0xFF, 0xFF}},
        {"locked blocks from below the LPCB pair",
         {9, 12},
         {2000, 2001, 2002, 2003, 2047, 2046},
         {{9, 2045}, {12, 2044}},
         {0x09, 0x00, 0x2D, 0x00, 0x0C, 0x00, 0x2C, 0x00, 0xFF}},
        {"unlocked blocks from above the UPCB pair",
         {1200, 1300},
         {2000, 2001, 2002, 2003, 2047, 2046},
         {{1200, 2004}, {1300, 2005}},
         {0xFF, 0xFF}},
        {"a boot-area block gets no replacement and no entry",
         {4},
         {2000, 2001, 2002, 2003, 2047, 2046},
         {{4, 0}},
         {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        AdiAreas(fx);
        BadBlockMgr* g = fx.Construct(172);
        EXPECT_EQ(g->NumBlocksProgGet(), 2006u);
        EXPECT_EQ(g->NumBlocksReadGet(), 2006u);
        fx.BadBlocksSet(0, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(fx.Physical(0, 2000 + k), c.special[k]) << k;
        // Blocks 8 up to the RBA are logical blocks one to one.
        for (const auto& [b, r] : c.replaced) {
            if (b >= BBMgr_ADI_XSR::kBootBlocks && b < 2000)
                EXPECT_EQ(fx.Physical(0, b), r) << b;
            else
                EXPECT_EQ(ReplacementOf(g, 0, b), r) << b;
        }
        // The locked map on page 1 of the first LPCB.
        fx.WindowBlocks(0, 2);
        EXPECT_EQ(PageBytes(fx, 2004, 1, 0, 4, c.lockedMap.size()), c.lockedMap);
        EXPECT_EQ(RaisedBy([&] { fx.Translate(2006); }).code, host_error::kOutsideImage);
    }
}

TEST(XsrAdi, TheRbaLessItsSixSpecialBlocksIsEachSocketsBadBlockLimit) {
    // The last bad block of unlocked blocks 1000.. of socket entry 2 takes
    // the block below the LPCB pair.
    for (const uint32_t rbaSize : {48u, 100u}) {
        const uint32_t limit = rbaSize - 6;
        SCOPED_TRACE("RBA of " + std::to_string(rbaSize) + " blocks");
        limitcheck::ExpectBadBlockLimit(
            [&](SchemeFixture& f) {
                AdiAreas(f);
                f.Set("RBA area: Start block", 2048 - rbaSize);
                f.Set("RBA area: Number of blocks", rbaSize);
                f.Construct(172);
            },
            2, limitcheck::Run(1000, limit), 1000 + limit,
            "To many bad blocks on Skt2, need:" + std::to_string(limit + 2) + " blocks",
            [&](SchemeFixture& f) { EXPECT_EQ(f.Physical(2, 1000 + limit - 1), 2045u); });
    }
}

TEST(XsrAdi, BootCodeSkipsBadBlocksAndTooFewPaddingBlocksFailTheSocket) {
    struct Case {
        uint32_t boot;
        std::set<uint32_t> bad;
        std::vector<uint32_t> bootPhysical;  // of logical 0 .. boot - 1
        bool fails;
    };
    const Case cases[] = {
        {3, {1, 4}, {0, 2, 3}, false},
        {3, {1, 2, 3}, {0, 4, 5}, false},
        {7, {2, 5}, {}, true},
        {6, {2, 5}, {0, 1, 3, 4, 6, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boot);
        SchemeFixture fx;
        AdiAreas(fx, c.boot);
        fx.Construct(172);
        for (uint32_t b = 0; b < 8; ++b)
            EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), b < c.boot ? 1 : 0) << b;
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        if (c.fails) {
            EXPECT_TRUE(
                fx.EventLogHas("There are too many bad blocks in BootLoader Area on the "
                               "device need:2 blocks of padding on DUT3 \n"));
            ASSERT_EQ(fx.Host().FailReports().size(), 1u);
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 1);
            continue;
        }
        EXPECT_TRUE(fx.Host().FailReports().empty());
        for (uint32_t b = 0; b < c.boot; ++b) EXPECT_EQ(fx.Physical(1, b), c.bootPhysical[b]) << b;
    }
    // A host that ends at the failure report: the scan answers 1.
    SchemeFixture fx;
    AdiAreas(fx, 7);
    fx.Construct(172);
    fx.BadBlocksSet(0, {1, 2});
    fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
    EXPECT_EQ(fx.Scan(), 1);
}

TEST(XsrAdi, SmallPagesCarryTheEmptyMapSpareWithoutAnAddress) {
    SchemeFixture fx;
    fx.geometry.pages_per_blk = 32;
    fx.geometry.page_size = 512;
    fx.geometry.spare_size = 16;
    AdiAreas(fx);
    fx.Construct(172);
    ASSERT_EQ(fx.Scan(), 0);
    // The map without entries is placed on no 512-byte page: only its
    // buffer shows it.
    const auto* a = fx.SchemeAs<BBMgr_ADI_XSR>();
    EXPECT_EQ(Bytes(a->m_pEmptyBMPBuf, 4), (std::vector<uint8_t>{0xFE, 0xFC, 0x01, 0x00}));
    EXPECT_EQ(Bytes(a->m_pEmptyBMPBuf + 512, 3), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF}));
    // The UPCB page carries its page address, RBA start x pages per block.
    fx.WindowBlocks(0, 2);
    const uint32_t addr = 2000 * 32;
    EXPECT_EQ(PageBytes(fx, 2002, 0, 0, 512, 6),
              (std::vector<uint8_t>{uint8_t(addr), uint8_t(addr >> 8), uint8_t(addr >> 16), 0xFE,
                                    0xFF, 0xFF}));
    // Pages 2-3 of the first LPCB the partition record without entries (its
    // spare area erased), pages 4 on of the first UPCB the empty unlocked map.
    EXPECT_EQ(
        PageBytes(fx, 2004, 2, 0, 0, 528),
        gbbm_test::Page(gbbm_test::PartitionSector(gbbm_test::kXsrParti, 0x00010000, 0, {}, 0xFF),
                        ByteVec(16, 0xFF)));
    const ByteVec map = gbbm_test::MapSector({});
    EXPECT_EQ(PageBytes(fx, 2002, 5, 0, 0, 528),
              gbbm_test::Page(map, gbbm_test::SmallSpare(map, addr + 2)));
}

TEST(XsrRegistrations, EachSchemeAnswersWithItsNameFileAndDebugLines) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        const char* ctor;  // null: none
        const char* dtor;
    };
    const Case cases[] = {
        {262, "Samsung GBBM2 XSR", "BBMgr_Samsung_GBBM2_XSR", "BBMgr_Samsung_GBBM2_XSR::ctor\n",
         "BBMgr_Samsung_GBBM2_XSR: dtor\n"},
        {77, "Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121",
         "BBMgr_GBBM2_PIA_RFS121::ctor\n", "BBMgr_GBBM2_PIA_RFS121: dtor\n"},
        {172, "XSR with ADI solution", "..\\BBMgr_ADI_XSR.cpp", nullptr, "BBMgr_ADI_XSR: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), c.file);
        SchemeFixture fx;
        fx.Set("Bad block handling type", c.id);
        fx.ConstructOnly();
        EXPECT_EQ(fx.MarkOffset(), 0u);
        fx.Release();
        if (c.ctor != nullptr) {
            EXPECT_NE(fx.DebugOutput().find(c.ctor), std::string::npos);
        }
        EXPECT_NE(fx.DebugOutput().find(c.dtor), std::string::npos);
    }
}
