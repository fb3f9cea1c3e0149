// The EFS, Palm, Phoenix, mixed-style and paired-table schemes at the scheme
// level: registrations, the default EFS layout, the skip form's blocks
// between the areas, Palm's common reserve block, Phoenix's file-system
// limit, the mixed style's Attribute fields, map page signature, block
// exchange and map reading on a small device, and the paired-table scheme on
// the 4 KiB-page device it was laid out for (and its refusal of this one).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/ReedSolomon.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

TEST(EfsFamilyRegistrations, IdNameFileAndDestructorLines) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        const char* dtor;
        std::vector<std::pair<std::string, uint32_t>> settings;
    } cases[] = {
        {9,
         "Qualcomm MSM6100 EFS style",
         "BBMgr_QualcommEFS",
         "BBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n",
         {}},
        {56,
         "Qualcomm MSM6280 EFS style",
         "BBMgr_Qualcomm6280EFS",
         "BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\n",
         {}},
        {43,
         "Qualcomm MSM EFS Skip",
         "BBMgr_QualcommSkipEFS",
         "BBMgr_QualcommSkipEFS: dtor\nBBMgr_Qualcomm: dtor\n",
         {}},
        {93,
         "Palm MultiPartition",
         "BBMgr_Palm_MultiPartition",
         "BBMgr_PalmMP: dtor\nBadBlockMgr: dtor\n",
         {{"PMP: BootCode Parition MaxBB", 1},
          {"PMP: Tokens Parition MaxBB", 1},
          {"PMP: Tokens Parition Physical Block starts", 8},
          {"PMP: OS Image Parition Physical Block starts", 16}}},
        {203,
         "Mixed style Multiple Partition",
         "BBMgr_PhoenixSkipType",
         "BBMgr_PhoenixSkipType: dtor\nBBMgr_Qualcomm: dtor\n",
         {{"Phoenix FileSystem Partition Length", 8}}},
        {156,
         "Mixed style Multiple Partition",
         "BBMgr_MixedStyleMPF",
         "BBMgr_MixedStyleMPF: dtor\nBadBlockMgr: dtor\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        zonecheck::ExpectRegistration(c.id, c.name, c.file);
        SchemeFixture fx;
        fx.geometry.img_blocks = 16;
        for (const auto& kv : c.settings) fx.Set(kv.first, kv.second);
        fx.Construct(c.id);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + c.name));
        EXPECT_EQ(fx.MarkOffset(), 0u);
        fx.Scan();
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(c.dtor), std::string::npos) << fx.DebugOutput();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
    zonecheck::ExpectRegistration(183, "Skip in Partitions with Table",
                                  "BBMgr_Skip_Partition_Table");
}

// Without EFS settings: boot/code 0..899 on the first 900 good blocks, the
// EFS from device block 1023, the blocks between not programmed.
TEST(EfsLayouts, TheDefaultsPadTheBootCodePartitionUpToBlock1023) {
    for (uint32_t id : {9u, 56u, 43u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.img_blocks = 1100;
        fx.Construct(id);
        fx.BadBlocksSet(1, {5, 6, 1030});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(1, 4), 4u);
        EXPECT_EQ(fx.Physical(1, 5), 7u);
        EXPECT_EQ(fx.Physical(1, 899), 901u);
        EXPECT_EQ(fx.Physical(1, 1023), 1023u);
        EXPECT_EQ(fx.Physical(1, 1029), 1029u);
        EXPECT_EQ(fx.Physical(1, 1030), 1031u);
        EXPECT_EQ(fx.Physical(0, 899), 899u);
        for (uint32_t b : {899u, 900u, 1022u, 1023u})
            EXPECT_EQ(fx.Host().FlagGet(1, b), b >= 900 && b < 1023 ? 0 : 1) << b;
        // The MSM6100 and MSM6280 forms leave the blocks between unmapped.
        if (id != 43) {
            EXPECT_EQ(fx.Physical(1, 950), 0xFFFFFFFFu);
        }
    }
}

// The skip form places the blocks between the areas after the boot/code
// blocks and drops (erase flag cleared) those that would reach the EFS.
TEST(EfsLayouts, TheSkipFormPlacesTheBlocksBetweenUntilTheEfsStart) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 64;
    fx.Set("EFS: Boot/Code Partition Size", 6);
    fx.Set("EFS: Image Start block", 10);
    fx.Set("EFS: Device Start block", 12);
    fx.Construct(43);
    fx.BadBlocksSet(0, {2, 8});
    ASSERT_EQ(fx.Scan(), 0);
    // Boot/code 0..5 on 0, 1, 3..6; between: 6 -> 7, 7 -> 9, 8 -> 10, 9 -> 11.
    EXPECT_EQ(fx.Physical(0, 5), 6u);
    EXPECT_EQ(fx.Physical(0, 6), 7u);
    EXPECT_EQ(fx.Physical(0, 7), 9u);
    EXPECT_EQ(fx.Physical(0, 9), 11u);
    EXPECT_EQ(fx.Physical(0, 10), 12u);
    EXPECT_EQ(fx.Host().FlagGet(0, 9), 1);
    // One more bad block before the EFS: the last block between is dropped
    // and takes the place of the block before the EFS in the image (none).
    fx.BadBlocksSet(0, {2, 8, 10});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 8), 11u);
    EXPECT_EQ(fx.Physical(0, 9), 0xFFFFFFFFu);
    EXPECT_EQ(fx.Host().FlagGet(0, 9), 0);
    EXPECT_EQ(fx.Physical(0, 10), 12u);
}

// Every reserve block names one block for all sockets: the top block no
// socket has bad; none above the blocks programmed is an error.
TEST(PalmLayout, ReserveBlocksShareTheTopGoodBlock) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 300;
    fx.Set("PMP: BootCode Parition MaxBB", 4);
    fx.Set("PMP: Tokens Parition MaxBB", 10);
    fx.Set("PMP: Tokens Parition Physical Block starts", 100);
    fx.Set("PMP: OS Image Parition Physical Block starts", 200);
    fx.Construct(93);
    for (uint32_t b : {95u, 96u, 99u, 189u, 190u, 199u, 200u})
        EXPECT_EQ(fx.Host().FlagGet(1, b), b == 95 || b == 189 || b == 200 ? 1 : 0) << b;
    fx.BadBlocksSet(0, {5, 2047});
    fx.BadBlocksSet(3, {2046});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Translate(97), (std::array<uint32_t, 4>{2045, 2045, 2045, 2045}));
    EXPECT_EQ(fx.Physical(0, 5), 6u);
    EXPECT_EQ(fx.Physical(0, 95), 96u);
    EXPECT_EQ(fx.Physical(0, 100), 100u);
    EXPECT_EQ(fx.Physical(1, 5), 5u);
}

// With a file system of 2015 blocks its spare is 25 blocks: more bad blocks
// than that would push its last blocks off the device, so the limit is the
// spare even where the bad-block maximum (40) is larger.
TEST(PhoenixLayout, TheFileSystemNeverTakesMoreBadBlocksThanItsSpare) {
    struct Case {
        uint32_t length;
        uint32_t bad;  // bad blocks in the file system of socket entry 0
        bool fails;
    } cases[] = {{2030, 10, false}, {2030, 11, true}, {2015, 25, false}, {2015, 26, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.bad));
        SchemeFixture fx;
        fx.geometry.img_blocks = 100;
        fx.Set("Phoenix FileSystem Partition Length", c.length);
        fx.Construct(203);
        std::set<uint32_t> bad;
        for (uint32_t i = 0; i < c.bad; ++i) bad.insert(100 + 3 * i);
        fx.BadBlocksSet(0, bad);
        ASSERT_EQ(fx.Scan(), 0);
        if (c.fails) {
            alone::ExpectEntryFailedAlone(fx.Host(), 0,
                                          "Not enough blocks in partition 1 on skt 4 \n", 1);
        } else {
            EXPECT_FALSE(fx.EventLogHas("Not enough blocks in partition 1 on skt 4 \n"));
            EXPECT_TRUE(fx.Host().FailReports().empty());
        }
    }
}

namespace {

// A small device for the map pages: 64 blocks of 4 pages, the map partition
// at its top so the block numbered last carries "Bbt0".
void MixedSmall(SchemeFixture& fx, uint32_t mapAttribute) {
    fx.geometry.dev_blocks = 64;
    fx.geometry.img_blocks = 64;
    fx.geometry.pages_per_blk = 4;
    fx.geometry.blk_bad_max = 8;
    fx.Set("QMP Partition 1 Start", 0);
    fx.Set("QMP Partition 1 End", 59);
    fx.Set("QMP Partition 1 Length", 56);
    fx.Set("QMP Partition 1 Attribute", 0xFFFF0001u);
    fx.Set("QMP Partition 2 Start", 60);
    fx.Set("QMP Partition 2 End", 63);
    fx.Set("QMP Partition 2 Length", 2);
    fx.Set("QMP Partition 2 Attribute", mapAttribute);
}

}  // namespace

TEST(MixedStyleLayout, TheMapCodeIsTheTenByteReedSolomonParity) {
    uint8_t ff[512], p[10];
    std::memset(ff, 0xFF, sizeof ff);
    ecc::Ecc_10B_RS(ff, p);
    const uint8_t want[10] = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};
    EXPECT_EQ(std::memcmp(p, want, 10), 0);
}

TEST(MixedStyleLayout, AttributeFieldsGiveStyleNoPaddingAndMaximum) {
    struct Case {
        uint32_t attribute;
        uint32_t style, maxBB;
        bool noPadding;
    } cases[] = {
        {(5u << 16) | 1, 1, 5, false},
        {0xFFFF0081u, 1, 2, true},   // the derived maximum: 10 - 8
        {0x000300FFu, 1, 3, false},  // a low byte of 0xFF gives style 1
        {0xFFFF0000u, 0, 9, false},  // style 0: End - Start
        {0xFFFF0003u, 3, 8, false},  // style 3: End - Start - 1
        {2, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        SchemeFixture fx;
        fx.geometry.img_blocks = 64;
        fx.Set("QMP Partition 1 Start", 10);
        fx.Set("QMP Partition 1 End", 19);
        fx.Set("QMP Partition 1 Length", 8);
        fx.Set("QMP Partition 1 Attribute", c.attribute);
        fx.Construct(156);
        const std::string line = "style = 0x" + std::to_string(c.style) + ", maxBB = #" +
                                 std::to_string(c.maxBB) + " [IN BLOCK]\n";
        const std::vector<std::string> log = fx.EventLog();
        auto has = [&](const std::string& t) {
            for (const std::string& e : log)
                if (e.find(t) != std::string::npos) return true;
            return false;
        };
        EXPECT_TRUE(has(line)) << line;
        EXPECT_EQ(has("NO PADDING "), c.noPadding);
    }
}

TEST(MixedStyleLayout, MapPagesSignatureAndTheExchangeWhileProgramming) {
    SchemeFixture fx;
    MixedSmall(fx, 0xFFFF0002u);
    fx.Construct(156);
    EXPECT_EQ(fx.Scheme()->BB_QueryStyle(), int(BBMARK_TABLE));
    EXPECT_EQ(fx.Scheme()->BB_TableGetNumPages(), 2);
    fx.BadBlocksSet(1, {63});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 64);
    // Logical 62 and 63 from the top: 62, 63 (61, 62 where 63 is bad).
    fx.Host().CurOpSet(6);
    EXPECT_EQ(fx.Translate(63), (std::array<uint32_t, 4>{63, 62, 63, 63}));
    EXPECT_EQ(fx.Translate(0), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    const PageData d = fx.PageGet(63, 0);
    const uint8_t* s0 = d.ForSocket(0);
    const uint8_t* s1 = d.ForSocket(1);
    EXPECT_EQ(std::memcmp(s0 + 514, "Bbt0", 4), 0);
    EXPECT_EQ(s0[15], 0xFF);
    EXPECT_EQ(s1[15], 0x3F);  // block 63: bits 6 and 7 clear
    uint8_t p[10];
    ecc::Ecc_10B_RS(s1, p);
    EXPECT_EQ(std::memcmp(p, s1 + 518, 10), 0);
    EXPECT_EQ(s1[528 + 512], 0x01);
    EXPECT_EQ(std::memcmp(fx.PageGet(62, 0).ForSocket(0) + 514, "1tbB", 4), 0);
    // Page 1 is not a map page.
    EXPECT_EQ(fx.PageGet(63, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
    // Program and separate verify trade logical 0 and the map block 63.
    for (uint32_t op : {3u, 10u}) {
        fx.Host().CurOpSet(op);
        EXPECT_EQ(fx.Translate(0), (std::array<uint32_t, 4>{63, 62, 63, 63}));
        EXPECT_EQ(fx.Translate(63), (std::array<uint32_t, 4>{0, 0, 0, 0}));
        const PageData x = fx.PageGet(0, 1);
        EXPECT_TRUE(fx.PageIs(x.ForSocket(0), 63, 1));
    }
}

TEST(MixedStyleLayout, TheMapIsReadBackFromIntactCopiesOnly) {
    SchemeFixture fx;
    MixedSmall(fx, 0xFFFF0002u);
    fx.Construct(156);
    fx.BadBlocksSet(2, {7});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 64);
    fx.Host().CurOpSet(6);
    const uint32_t bytes = fx.geometry.PageBytes();
    std::vector<uint8_t> page(fx.PageGet(63, 0).ForSocket(2),
                              fx.PageGet(63, 0).ForSocket(2) + bytes);
    // As the devices give it back: one 16-bit element per byte.
    auto elements = [&](const std::vector<uint8_t>& b) {
        std::vector<uint16_t> w(b.begin(), b.end());
        return w;
    };
    struct Case {
        const char* what;
        int change;  // byte changed in the copy, -1: none
        bool taken;
    } cases[] = {
        {"intact", -1, true}, {"a map byte changed", 100, false}, {"the signature", 515, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> copy = page;
        if (c.change >= 0) copy[size_t(c.change)] ^= 0x10;
        std::vector<uint16_t> w = elements(copy);
        std::vector<uint16_t> blank(bytes, 0xFF);
        uint16_t* data[4] = {blank.data(), blank.data(), w.data(), blank.data()};
        BadBlockMgr* s = fx.Scheme();
        s->BB_InitialHandleBBMark();
        int blk = -1, pg = -1;
        ASSERT_EQ(s->BB_TableQueryPage(1, blk, pg), 1);
        EXPECT_EQ(blk, 63);
        EXPECT_EQ(pg, 0);
        fx.ActiveDUTMaskSet(0x4);
        EXPECT_EQ(s->BB_TableAnalyzeResult(1, data), 1);
        std::vector<uint8_t> info(64, 0);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), c.taken);
        if (c.taken) {
            for (uint32_t b = 0; b < 64; ++b) EXPECT_EQ(info[b], b == 7 ? 0x4 : 0) << b;
        }
        fx.ActiveDUTMaskSet(0xF);
    }
}

TEST(MixedStyleLayout, AStyleTranslationCannotPlaceIsRefusedAtInitialize) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 64;
    fx.Set("QMP Partition 1 Start", 0);
    fx.Set("QMP Partition 1 End", 19);
    fx.Set("QMP Partition 1 Length", 8);
    fx.Set("QMP Partition 1 Attribute", 0xFFFF0004u);
    const ProgAPIError r = testsupport::ErrorOf([&] { fx.Construct(156); });
    EXPECT_EQ(r.code, host_error::kSetting);
    EXPECT_EQ(r.message, "Unexpected setting for BB: QMP Partition 1 style 0x4 is not supported");
}

namespace {

// The device the paired-table layout was made for: 4096 blocks of 128 pages
// of 4096 + 128 bytes; the image reaches past the table blocks.
void TableDevice(SchemeFixture& fx) {
    fx.geometry.dev_blocks = 4096;
    fx.geometry.img_blocks = 72;
    fx.geometry.pages_per_blk = 128;
    fx.geometry.page_size = 4096;
    fx.geometry.spare_size = 128;
}

// The check bytes of sector k of a page, worked out by the code's definition
// of its input: the sector and its three spare bytes.
bool SectorCoded(const uint8_t* page, uint32_t k) {
    uint8_t in[515], check[13];
    std::memcpy(in, page + 512 * k, 512);
    std::memcpy(in + 512, page + 4096 + 16 * k, 3);
    Ecc_13B_BCH(in, check, 515);
    return std::memcmp(check, page + 4096 + 16 * k + 3, 13) == 0;
}

}  // namespace

TEST(PairedTableLayout, PairsSkipTogetherAndTheTablePagesRecordTheirPlaces) {
    SchemeFixture fx;
    TableDevice(fx);
    fx.Construct(183);
    for (uint32_t b : {0u, 63u, 64u}) EXPECT_EQ(fx.Host().FlagGet(1, b), b < 64 ? 0 : 1) << b;
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 72u);
    fx.BadBlocksSet(2, {40, 101});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 100), 100u);
    EXPECT_EQ(fx.Physical(2, 100), 102u);
    EXPECT_EQ(fx.Physical(2, 101), 103u);
    EXPECT_EQ(fx.Physical(2, 3886), 3888u);
    EXPECT_EQ(fx.Physical(2, 40), 42u);  // partition 0 moves, never programmed
    fx.WindowBlocks(0, 72);
    const PageData even = fx.PageGet(64, 0);
    ASSERT_EQ(even.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint8_t* s2 = even.ForSocket(2);
    const uint8_t* s0 = even.ForSocket(0);
    EXPECT_EQ(Le32(s2 + 12 + 4 * 18), 102u);  // logical 100
    EXPECT_EQ(Le32(s0 + 12 + 4 * 18), 100u);
    EXPECT_EQ(Le32(s0 + 1208), 112u);  // D + 16q, q = 0
    EXPECT_EQ(Le32(s2 + 1208), 114u);
    EXPECT_EQ(Le32(s2 + 1804), 64u);
    EXPECT_EQ(Le32(s2 + 3284), 4096u - 64 - 2);
    EXPECT_EQ(Le32(s2 + 3288), 2u);
    EXPECT_EQ(Le32(s0 + 3284), 4032u);
    for (uint32_t k : {0u, 2u, 3u, 6u}) EXPECT_TRUE(SectorCoded(s2, k)) << k;
    // Bytes outside the entries and their sectors stay the image's.
    EXPECT_TRUE(fx.PageIs(s2, 64, 0, 512, 512));
    const PageData odd = fx.PageGet(66, 3);  // q = 1 + 64
    EXPECT_EQ(Le32(odd.ForSocket(0) + 16), 112u + 16 * 65);
    EXPECT_EQ(Le32(odd.ForSocket(2) + 16), 112u + 16 * 65 + 2);
    EXPECT_TRUE(SectorCoded(odd.ForSocket(2), 0));
    // Page pair 43 of block 70 carries the free list: 104 pairs from 3888.
    const PageData free = fx.PageGet(70, 86);
    EXPECT_EQ(Le32(free.ForSocket(0) + 2256), 104u);
    EXPECT_EQ(Le32(free.ForSocket(0) + 2260 + 4 * 103), 3888u + 206);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_TRUE(SectorCoded(free.ForSocket(0), k)) << k;
    // Page pairs 44 on of blocks 70 and 71 are the image's pages.
    EXPECT_EQ(fx.PageGet(70, 88).mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(fx.PageGet(72 - 1, 2).mode, BadBlockMgr::DATA_MODE_PER_SKT);
}

TEST(PairedTableLayout, ATablePartitionWithoutRoomFailsItsSocket) {
    SchemeFixture fx;
    TableDevice(fx);
    // The table partition reaches block 4087, the last below the free area
    // of 8 blocks: five bad pairs push it off the device.
    fx.Set("SPWT:Free Block Numer", 8);
    fx.Set("SPWT:Table Partition Block Number", 4024);
    fx.Construct(183);
    fx.BadBlocksSet(1, {200, 301, 402, 503, 604});
    ASSERT_EQ(fx.Scan(), 0);
    alone::ExpectEntryFailedAlone(fx.Host(), 1, "Not enough blocks in partition 1 on DUT3 \n", 1);
    fx.WindowBlocks(0, 72);
    EXPECT_EQ(Le32(fx.PageGet(70, 86).ForSocket(1) + 2256), 0u);
    EXPECT_EQ(Le32(fx.PageGet(70, 86).ForSocket(0) + 2256), 4u);
}

TEST(PairedTableLayout, ThisDeviceAndEntriesOffTheDeviceAreRefused) {
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 16;
        const ProgAPIError r = testsupport::ErrorOf([&] { fx.Construct(183); });
        EXPECT_EQ(r.code, host_error::kSetting);
        EXPECT_EQ(
            r.message.rfind("Unexpected setting for BB: the table pages need 4096 main bytes", 0),
            0u)
            << r.message;
    }
    SchemeFixture fx;
    TableDevice(fx);
    fx.Set("SPWT:Data Partition Start Block", 400);  // records reach 400 + 3774
    const ProgAPIError r = testsupport::ErrorOf([&] { fx.Construct(183); });
    EXPECT_EQ(r.code, host_error::kSetting);
    EXPECT_EQ(r.message.rfind("Unexpected setting for BB: the table partition", 0), 0u)
        << r.message;
}

// Partition 1 skips (0..1899, 1800 blocks), partition 2 holds the maps at
// the top of the device (1900..2047, its top 4 blocks).
TEST(MixedStyleLayout, AMapPartitionAtTheTopOfTheDevice) {
    SchemeFixture fx;
    fx.Set("QMP Partition 1 Start", 0);
    fx.Set("QMP Partition 1 End", 1899);
    fx.Set("QMP Partition 1 Length", 1800);
    fx.Set("QMP Partition 1 Attribute", 0xFFFF0001u);
    fx.Set("QMP Partition 2 Start", 1900);
    fx.Set("QMP Partition 2 End", 2047);
    fx.Set("QMP Partition 2 Length", 4);
    fx.Set("QMP Partition 2 Attribute", 0xFFFF0002u);
    fx.Construct(156);
    BadBlockMgr* s = fx.Scheme();
    EXPECT_EQ(s->BB_QueryStyle(), int(BBMARK_TABLE));
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    for (uint32_t b : {1799u, 1800u, 2043u, 2044u, 2047u})
        EXPECT_EQ(fx.Host().FlagGet(1, b), b < 1800 || b >= 2044 ? 1 : 0) << b;
    EXPECT_TRUE(
        fx.EventLogHas("Partition#0: start = 0x0, end = 0x76B, length = 0x708, (datafile "
                       "start = #0) style = 0x1, maxBB = #100 [IN BLOCK]\n"));
    EXPECT_TRUE(
        fx.EventLogHas("Partition#1: start = 0x76C, end = 0x7FF, length = 0x4, (datafile "
                       "start = #1900) style = 0x2, maxBB = #144 [IN BLOCK]\n"));
    fx.BadBlocksSet(1, {2046});
    ASSERT_EQ(fx.Scan(), 0);
    fx.Host().CurOpSet(5);
    for (uint32_t l = 2044; l < 2048; ++l) {
        EXPECT_EQ(fx.Physical(1, l), l == 2047 ? 2047u : l - 1) << l;
        EXPECT_EQ(fx.Physical(0, l), l) << l;
    }
    for (int p = 0; p < 4; ++p) {
        int blk = -1, page = -1;
        ASSERT_EQ(s->BB_TableQueryPage(p, blk, page), 1);
        EXPECT_EQ(blk, 2044 + p);
        EXPECT_EQ(page, 0);
    }
    int blk = 0, page = 0;
    EXPECT_EQ(s->BB_TableQueryPage(4, blk, page), 0);
    // Program exchanges logical 0 with the map block 2047.
    fx.Host().CurOpSet(3);
    EXPECT_EQ(fx.Physical(1, 0), 2047u);
    EXPECT_EQ(fx.Physical(1, 2047), 0u);
}

// A style-0 partition leaves a socket's bad block unwritten; the first
// answer on whether blocks stay unwritten is kept for the module's life.
TEST(MixedStyleLayout, InPlaceBlocksOfABadSocketGetNoData) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 32;
    fx.Set("QMP Partition 1 Start", 0);
    fx.Set("QMP Partition 1 End", 19);
    fx.Set("QMP Partition 1 Length", 20);
    fx.Set("QMP Partition 1 Attribute", 0xFFFF0000u);
    fx.Construct(156);
    fx.BadBlocksSet(2, {10});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 32);
    const PageData d = fx.PageGet(10, 5);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    EXPECT_EQ(d.ForSocket(2), nullptr);
    EXPECT_TRUE(fx.PageIs(d.ForSocket(1), 10, 5));
    EXPECT_EQ(fx.Translate(10), (std::array<uint32_t, 4>{10, 10, 10, 10}));
    EXPECT_TRUE(fx.Scheme()->BBMDisturbBlankCheck());
    fx.Set("QMP Partition 1 Attribute", 0xFFFF0001u);
    fx.Construct(156);
    EXPECT_TRUE(fx.Scheme()->BBMDisturbBlankCheck());
}

// Behind a partition without padding the image holds no blocks for its
// spare area: the next partition's data follow at once in the image and
// still land on its own device blocks.
TEST(MixedStyleLayout, ANoPaddingPartitionShiftsTheImageOfTheNextOne) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 32;
    fx.Set("QMP Partition 1 Start", 0);
    fx.Set("QMP Partition 1 End", 9);
    fx.Set("QMP Partition 1 Length", 6);
    fx.Set("QMP Partition 1 Attribute", 0xFFFF0081u);
    fx.Set("QMP Partition 2 Start", 10);
    fx.Set("QMP Partition 2 End", 19);
    fx.Set("QMP Partition 2 Length", 6);
    fx.Set("QMP Partition 2 Attribute", 0xFFFF0001u);
    fx.Construct(156);
    EXPECT_TRUE(
        fx.EventLogHas("Partition#1: start = 0xA, end = 0x13, length = 0x6, (datafile "
                       "start = #6) style = 0x1, maxBB = #4 [IN BLOCK]\n"));
    for (uint32_t b : {5u, 6u, 11u, 12u}) EXPECT_EQ(fx.Host().FlagGet(1, b), b < 12 ? 1 : 0) << b;
    fx.BadBlocksSet(0, {11});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 6), 10u);
    EXPECT_EQ(fx.Physical(0, 7), 12u);
    EXPECT_EQ(fx.Physical(1, 11), 15u);
}
