// The table-writing zone schemes at the scheme level: the range-style flags
// of the sixteen-partition engine, the bad-block table and status pages of
// logical block 0 with their CRC-16 and BCH codes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/BchCodes.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::Part;
using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kBtss = 237;
constexpr uint32_t kMain = 2048;

using Bytes = std::vector<uint8_t>;

void BtssLayoutSet(SchemeFixture& fx, const std::vector<Part>& parts) {
    qmptest::LayoutSet(fx, parts);
    for (uint32_t n = 1; n <= 16; ++n)
        fx.Set("QMP Partition " + std::to_string(n) + " Attribute", n);
}

std::vector<uint32_t> Programmed(SchemeFixture& fx, uint32_t blocks) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < blocks; ++b)
        if (fx.Host().FlagGet(1, b) != 0) out.push_back(b);
    return out;
}

std::vector<uint32_t> Ranges(const std::vector<std::pair<uint32_t, uint32_t>>& r) {
    std::vector<uint32_t> v;
    for (const auto& p : r)
        for (uint32_t b = p.first; b <= p.second; ++b) v.push_back(b);
    return v;
}

Bytes Slice(const uint8_t* p, size_t from, size_t n) { return Bytes(p + from, p + from + n); }

// The 8-error BCH code of a 512-byte sector through the codec library's
// bit-serial reference.
Bytes Bch8(const uint8_t* sector) {
    size_t count = 0;
    const ecc::BchSpec& spec =
        ecc::BchNamedCodes(&count)[size_t(ecc::BchCodeId::kGf13T8Sector)].spec;
    Bytes check(13);
    EXPECT_TRUE(ecc::BchReferenceEncode(spec, sector, 512, check.data()));
    return check;
}

}  // namespace

TEST(ZoneRangeFlags, OnlyBlockZeroAndEachPartitionsDataAreProgrammed) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::vector<std::pair<uint32_t, uint32_t>> kept;
    };
    const Case cases[] = {
        {"two partitions from block 0", {{0, 9, 5}, {10, 99, 50}}, {{0, 4}, {10, 59}}},
        {"block 0 outside every partition", {{20, 29, 3}}, {{0, 0}, {20, 22}}},
        // The range style needs no order: a partition in use after an
        // unused one and partitions given downwards are both served.
        {"partitions out of order, one unused between",
         {{100, 199, 10}, {qmptest::kUnused, qmptest::kUnused, 0}, {10, 19, 2}},
         {{0, 0}, {10, 11}, {100, 109}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        BtssLayoutSet(fx, c.parts);
        fx.Construct(kBtss);
        EXPECT_EQ(Programmed(fx, 2048), Ranges(c.kept));
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 1u);
    }
}

TEST(ZoneRangeFlags, AStartOrLengthOutsideTheDeviceIsRefusedBeforeAFlagIsSet) {
    struct Case {
        Part part;
        const char* message;
    };
    const Case cases[] = {
        {{0x80000000u, 10, 1}, "Partition Start Address is invalid value."},
        {{2040, 2047, 9}, "Partition Length is invalid value."},
        {{10, 20, 0xFFFFFFF0u}, "Partition Length is invalid value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeFixture fx;
        BtssLayoutSet(fx, {{0, 5, 2}, c.part});
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kBtss); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(SkipMpfBtss, TablePageAndStatusPageBytesAndCodes) {
    struct Case {
        std::set<uint32_t> bad;
        Bytes tableHead;     // bytes 0 up to the CRC's end
        Bytes statusCrc;     // bytes 2020, 2021
        Bytes sector0Check;  // of the table page, when the layout gives it
    };
    const Case cases[] = {
        {{},
         {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7},
         {0xB8, 0x1F},
         {0x90, 0x1C, 0x3A, 0x0D, 0x2D, 0x49, 0x15, 0x0F, 0x80, 0x6D, 0x90, 0x32, 0x8C}},
        {{5, 300},
         {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x02, 0x00, 0x05, 0x01, 0x2C, 0xE7, 0x29},
         {0x44, 0xA9},
         {}},
    };
    const Bytes ffCheck = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65,
                           0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 8;
        BtssLayoutSet(fx, {{0, 999, 900}});
        fx.Construct(kBtss);
        fx.BadBlocksSet(2, c.bad);
        fx.Scan();
        fx.WindowBlocks(0, 2);
        const PageData table = fx.PageGet(0, 0);
        ASSERT_EQ(table.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        const uint8_t* t = table.ForSocket(2);
        EXPECT_EQ(Slice(t, 0, c.tableHead.size()), c.tableHead);
        for (size_t i = c.tableHead.size(); i < kMain; ++i) ASSERT_EQ(t[i], 0xFF) << i;
        // Spare: check bytes at 4, 18, 32 and 46; 0xFF elsewhere.
        const uint8_t* spare = t + kMain;
        if (!c.sector0Check.empty()) {
            EXPECT_EQ(Slice(spare, 4, 13), c.sector0Check);
        }
        EXPECT_EQ(Slice(spare, 4, 13), Bch8(t));
        for (uint32_t k = 1; k < 4; ++k) EXPECT_EQ(Slice(spare, 4 + 14 * k, 13), ffCheck) << k;
        for (uint32_t i : {0u, 1u, 2u, 3u, 17u, 31u, 45u, 59u, 60u, 61u, 62u, 63u})
            EXPECT_EQ(spare[i], 0xFF) << "spare " << i;

        const PageData status = fx.PageGet(0, 3);
        const uint8_t* st = status.ForSocket(2);
        const Bytes head = {'S', 'T', 'A', 'T', 0x00, uint8_t(c.bad.size()), 0, 1, 0, 1, 0,
                            0,   0,   0,   0,   0};
        EXPECT_EQ(Slice(st, 0, 16), head);
        EXPECT_EQ(Slice(st, 1266, 4), Bytes(4, 0x00));
        EXPECT_EQ(Slice(st, 2020, 2), c.statusCrc);
        EXPECT_EQ(st[16], 0xFF);
        EXPECT_EQ(st[1265], 0xFF);
        EXPECT_EQ(st[1270], 0xFF);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(Slice(st + kMain, 4 + 14 * k, 13), Bch8(st + 512 * k)) << k;

        // Pages 0 to 2 are the table, page 3 the status page, page 4 the image.
        for (uint32_t p : {1u, 2u})
            EXPECT_EQ(Slice(fx.PageGet(0, p).ForSocket(2), 0, 2112), Slice(t, 0, 2112)) << p;
        // The other sockets carry their own (empty) tables.
        EXPECT_EQ(Slice(table.ForSocket(0), 4, 4), Bytes({0x00, 0x00, 0x34, 0xF7}));
        const PageData image = fx.PageGet(0, 4);
        EXPECT_EQ(image.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_EQ(image.ForSocket(2)[0], fx.ImageByte(fx.PageOffset(0, 4)));
    }
}

TEST(SkipMpfBtss, RefusesASmallWorkSpaceAMissingAttributeAndASmallPage) {
    {
        SchemeFixture fx;
        BtssLayoutSet(fx, {{0, 999, 900}});
        fx.Host().WorkSpaceSizeSet(16895);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kBtss); });
        EXPECT_EQ(e.code, host_error::kWorkSpaceTooSmall);
        EXPECT_EQ(e.message, "Work Space not large enough, check Database !!!");
    }
    {
        SchemeFixture fx;
        BtssLayoutSet(fx, {{0, 999, 900}});
        fx.Host().WorkSpaceSizeSet(16896);
        fx.Construct(kBtss);  // exactly enough
    }
    {
        SchemeFixture fx;
        qmptest::LayoutSet(fx, {{0, 999, 900}});
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kBtss); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missing parameter: QMP Partition 1 Attribute");
    }
    {
        // 512-byte pages cannot hold the four sectors and their codes.
        SchemeFixture fx;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        BtssLayoutSet(fx, {{0, 999, 900}});
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kBtss); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message.rfind("Unexpected setting for BB: a page of 512 main", 0), 0u)
            << e.message;
    }
}

// ---- The two-zone scheme with its 2-bit table -------------------------------

namespace {

constexpr uint32_t kBch4 = 249;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct MbbsPart {
    uint32_t start, length, size;
};

void MbbsLayoutSet(SchemeFixture& fx, const std::vector<MbbsPart>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        fx.Set(base + "Start", parts[i].start);
        fx.Set(base + "Length", parts[i].length);
        fx.Set(base + "Size", parts[i].size);
    }
}

const std::vector<MbbsPart> kThree = {{0, 6, 9}, {9, 100, 200}, {209, 500, 1000}};

const Bytes kFfBch4 = {0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00};

}  // namespace

TEST(MbbsBch4, FlagsKeepEachPartitionsDataAndTheTwoTableBlocks) {
    SchemeFixture fx;
    MbbsLayoutSet(fx, kThree);
    fx.Construct(kBch4);
    std::vector<uint32_t> want = Ranges({{0, 5}, {9, 108}, {209, 708}, {2046, 2047}});
    EXPECT_EQ(Programmed(fx, 2048), want);
    // 2046 and 2047 held no data: no warning.
    EXPECT_FALSE(
        fx.EventLogHas("Warning: BBT reserved block 2047 may be replaced with BBT "
                       "information!\n"));
}

TEST(MbbsBch4, DataOnTheTableBlocksIsWarnedOfAndOnlyTwentyMustGoodBlocksAreListed) {
    SchemeFixture fx;
    MbbsLayoutSet(fx, {{0, 6, 9}, {9, 2038, 2039}});  // data on blocks 9 to 2046
    for (uint32_t i = 0; i < 22; ++i)
        fx.Set("Good Block " + std::to_string(i) + " number", 100 + i);
    fx.Construct(kBch4);
    EXPECT_TRUE(
        fx.EventLogHas("Warning: BBT reserved block 2046 may be replaced with BBT "
                       "information!\n"));
    EXPECT_FALSE(
        fx.EventLogHas("Warning: BBT reserved block 2047 may be replaced with BBT "
                       "information!\n"));
    EXPECT_TRUE(fx.EventLogHas("19. block 119 must be good"));
    EXPECT_FALSE(fx.EventLogHas("20. block 120 must be good"));
    EXPECT_TRUE(fx.EventLogHas("Only 20 items listed"));
    fx.BadBlocksSet(3, {121});  // the 22nd must-good block is still kept
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas("Dut 3 found bad block at 121"));
}

TEST(MbbsBch4, GroupsInPlaceThenSkipAndTheTableOnTheTopGoodBlocks) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 16;
    MbbsLayoutSet(fx, kThree);
    fx.Construct(kBch4);
    fx.BadBlocksSet(1, {1, 2, 10, 2047});
    fx.Scan();
    std::vector<uint32_t> zone1;
    for (uint32_t l = 0; l <= 8; ++l) zone1.push_back(fx.Physical(1, l));
    EXPECT_EQ(zone1, (std::vector<uint32_t>{0, kNone, kNone, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(fx.Physical(1, 9), 9u);
    EXPECT_EQ(fx.Physical(1, 10), 11u);
    EXPECT_EQ(fx.Physical(1, 2047), 2046u);
    EXPECT_EQ(fx.Physical(1, 2046), 2045u);
    EXPECT_EQ(fx.Physical(0, 2047), 2047u);
    EXPECT_EQ(fx.Physical(0, 2046), 2046u);

    const PageData main = fx.PageGet(2047, 0);
    ASSERT_EQ(main.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint8_t* p = main.ForSocket(1);
    // Physical layout: sector k at 520 k with its 8 check bytes after it.
    EXPECT_EQ(p[0], 0xC3);
    EXPECT_EQ(p[2], 0xCF);
    EXPECT_EQ(p[511], 0x3F);
    Bytes sector0(p, p + 512);
    size_t count = 0;
    Bytes check(8);
    ASSERT_TRUE(
        ecc::BchReferenceEncode(ecc::BchNamedCodes(&count)[size_t(ecc::BchCodeId::kMbbsBch4)].spec,
                                sector0.data(), 512, check.data()));
    EXPECT_EQ(Slice(p, 512, 8), check);
    // A table without bad blocks: 0xFF sectors with the code's own vector,
    // 24 bytes of 0xFF, the signature and the new table's version 0xFF.
    const uint8_t* e = main.ForSocket(0);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(Slice(e, 520 * k, 512), Bytes(512, 0xFF)) << k;
        EXPECT_EQ(Slice(e, 520 * k + 512, 8), kFfBch4) << k;
    }
    EXPECT_EQ(Slice(e, 2080, 24), Bytes(24, 0xFF));
    EXPECT_EQ(Slice(e, 2104, 4), Bytes({'B', 'b', 't', '0'}));
    EXPECT_EQ(e[2108], 0xFF);
    EXPECT_EQ(Slice(e, 2109, 3), Bytes(3, 0xFF));
    EXPECT_EQ(Slice(fx.PageGet(2046, 0).ForSocket(0), 2104, 4), Bytes({'1', 't', 'b', 'B'}));
    // The other pages of the table blocks are left unwritten.
    const PageData other = fx.PageGet(2047, 1);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(other.ForSocket(s), nullptr);
    // A block left out on one socket is written to the others only.
    fx.WindowBlocks(0, 16);
    const PageData d = fx.PageGet(1, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(d.ForSocket(s) == nullptr, s == 1) << s;
}

TEST(MbbsBch4, SocketsWithoutRoomFailAlone) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t location, reserved;
        const char* line;  // empty: none
        uint32_t main, mirror;
    };
    const Case cases[] = {
        {"a zone-1 group without a good block",
         {0, 1, 2},
         2047,
         4,
         "Not enough blocks in partition 0 on SKT 2 \n",
         2047,
         2046},
        {"one good table block left", {2044, 2045, 2046}, 2047, 4, "", 2047, kNone},
        {"no good table block",
         {2040, 2041},
         2041,
         2,
         "Not enough blocks to store BBTable on SKT 2 \n",
         kNone,
         kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        MbbsLayoutSet(fx, kThree);
        fx.Set("BB-Table location", c.location);
        fx.Set("BB-Table reserved block number", c.reserved);
        fx.Construct(kBch4);
        fx.BadBlocksSet(2, c.bad);
        fx.Scan();
        if (*c.line != 0) {
            EXPECT_TRUE(fx.EventLogHas(c.line));
        } else {
            for (const std::string& e : fx.EventLog())
                EXPECT_EQ(e.find("Not enough"), std::string::npos) << e;
        }
        if (c.bad.count(0) != 0) {
            for (uint32_t l = 0; l <= 8; ++l) EXPECT_EQ(fx.Physical(2, l), kNone) << l;
        }
        EXPECT_EQ(fx.Physical(2, 2047), c.main);
        EXPECT_EQ(fx.Physical(2, 2046), c.mirror);
    }
}

TEST(MbbsBch4, AMustGoodBlockThatIsBadFailsTheSocketAndTheInitVersionIsWritten) {
    SchemeFixture fx;
    MbbsLayoutSet(fx, kThree);
    fx.Set("Good Block 0 number", 300);
    fx.Set("Good Block 1 number", 5000);  // beyond the device: ignored
    fx.Set("MBBS BCH4: BB-Table Init Version", 3);
    fx.Construct(kBch4);
    EXPECT_TRUE(fx.EventLogHas("0. block 300 must be good"));
    EXPECT_TRUE(fx.EventLogHas("1. block 5000 must be good"));
    EXPECT_TRUE(fx.EventLogHas("Good block information end"));
    fx.BadBlocksSet(1, {5000 % 2048, 300});
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas("Dut 1 found bad block at 300"));
    EXPECT_EQ(fx.PageGet(2047, 0).ForSocket(0)[2108], 3);
}

TEST(MbbsBch4, RefusedSettings) {
    struct Case {
        const char* what;
        std::vector<MbbsPart> parts;
        std::vector<std::pair<std::string, uint32_t>> more;
        uint32_t pageSize;
        const char* message;
    };
    const Case cases[] = {
        {"a small page", kThree, {}, 512, "This BBM only support large page device."},
        {"a zone-1 length off the group",
         {{0, 5, 9}},
         {},
         2048,
         "U-Boot Size must be multiple of Blocks Group."},
        {"a group of 0",
         kThree,
         {{"MBBS BCH4: Blocks Group for U-Boot", 0}},
         2048,
         "Unexpected setting for BB: MBBS BCH4: Blocks Group for U-Boot 0"},
        {"a table location past the device",
         kThree,
         {{"BB-Table location", 2048}},
         2048,
         "BB-Table location or reserved block number error."},
        {"one reserved block",
         kThree,
         {{"BB-Table reserved block number", 1}},
         2048,
         "BB-Table location or reserved block number error."},
        {"more reserved blocks than below the location",
         kThree,
         {{"BB-Table location", 2}, {"BB-Table reserved block number", 4}},
         2048,
         "BB-Table location or reserved block number error."},
        {"a zone boundary past the table",
         kThree,
         {{"ALG_MBBS: BBS 0 partition", 16}},
         2048,
         "Unexpected setting for BB: ALG_MBBS: BBS 0 partition 16 is above 15"},
        {"a zone-1 partition not in use",
         {{0, 6, 9}},
         {{"ALG_MBBS: BBS 0 partition", 1}},
         2048,
         "Partition layout refused: partition 1 of bad block zone 1 is not in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.page_size = c.pageSize;
        fx.geometry.spare_size = c.pageSize / 32;
        MbbsLayoutSet(fx, c.parts);
        for (const auto& kv : c.more) fx.Set(kv.first, kv.second);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kBch4); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

// ---- The skip scheme with a block-0 partition header ------------------------

namespace {

constexpr uint32_t kAvaya = 267;
constexpr uint32_t kBlockMain = 64 * 2048;

const std::vector<Part> kNine = {{0, 8, 4},       {9, 16, 4},      {17, 24, 4},
                                 {25, 40, 8},     {41, 104, 32},   {105, 168, 32},
                                 {169, 488, 160}, {489, 808, 160}, {809, 1999, 595}};

void OptionalLayoutSet(SchemeFixture& fx, const std::vector<Part>& parts) {
    for (size_t j = 0; j < parts.size(); ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", parts[j].start);
        fx.Set(base + "End", parts[j].end);
        fx.Set(base + "Length", parts[j].length);
    }
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

TEST(SkipAvaya, FlagsKeepEachPartitionsDataAndBlockZero) {
    SchemeFixture fx;
    OptionalLayoutSet(fx, kNine);
    fx.Construct(kAvaya);
    std::vector<uint32_t> cleared;
    for (uint32_t b = 0; b < 2048; ++b)
        if (fx.Host().FlagGet(1, b) == 0) cleared.push_back(b);
    EXPECT_EQ(cleared, Ranges({{4, 8},
                               {13, 16},
                               {21, 24},
                               {33, 40},
                               {73, 104},
                               {137, 168},
                               {329, 488},
                               {649, 808},
                               {1404, 2047}}));
    EXPECT_NE(fx.DebugOutput().find("m_blocksize = 0x20000\n"), std::string::npos);
}

TEST(SkipAvaya, TheHeaderGivesEachPartitionsPlaceOnItsDevice) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 2000;
    OptionalLayoutSet(fx, kNine);
    fx.Construct(kAvaya);
    fx.BadBlocksSet(1, {3, 9});
    fx.BadBlocksSet(2, {100});
    fx.Scan();
    fx.WindowBlocks(0, 2);
    const PageData d = fx.PageGet(0, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint8_t* h = d.ForSocket(1);
    EXPECT_EQ(Slice(h, 0, 8), Bytes({0xAD, 0xF1, 0x05, 0xB0, 0x09, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Le32(h + 8), 0u);
    EXPECT_EQ(Le32(h + 12), 4 * kBlockMain);
    EXPECT_EQ(Le32(h + 16), 11 * kBlockMain);  // "boot1" ends on device block 10
    EXPECT_EQ(Le32(h + 36), 11 * kBlockMain);
    EXPECT_EQ(Le32(h + 40), 4 * kBlockMain);
    EXPECT_EQ(Le32(h + 44), 8 * kBlockMain);
    // The k0 entry on the socket with block 100 bad spans one block more.
    const uint8_t* k0 = d.ForSocket(2) + 8 + 28 * 4;
    EXPECT_EQ(Le32(k0 + 8), 65 * kBlockMain);
    EXPECT_EQ(Le32(d.ForSocket(0) + 8 + 28 * 4 + 8), 64 * kBlockMain);
    const char* names[] = {"boot1", "boot2", "ctrl",  "nvdata", "k0",
                           "k1",    "root0", "root1", "AvayaFS"};
    for (uint32_t j = 0; j < 9; ++j) {
        Bytes name(16, 0);
        std::copy(names[j], names[j] + std::strlen(names[j]), name.begin());
        EXPECT_EQ(Slice(h, 8 + 28 * j + 12, 16), name) << j;
    }
    EXPECT_EQ(Slice(h, 260, 168), Bytes(168, 0));
    for (uint32_t i = 428; i < 2048; ++i) ASSERT_EQ(h[i], 0xFF) << i;
    // The spare area: FF 85 19, the check bytes of quarter 0, then FF FF FF
    // and the code's vector of a 0xFF quarter, three times.
    const uint8_t* spare = h + 2048;
    EXPECT_EQ(Slice(spare, 0, 3), Bytes({0xFF, 0x85, 0x19}));
    EXPECT_EQ(Slice(spare, 3, 13), Bch8(h));
    const Bytes ff = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
    for (uint32_t k = 1; k < 4; ++k) {
        EXPECT_EQ(Slice(spare, 16 * k, 3), Bytes(3, 0xFF)) << k;
        EXPECT_EQ(Slice(spare, 16 * k + 3, 13), ff) << k;
    }
    // Every other page is the image's, and the placement is the plain skip.
    EXPECT_EQ(fx.PageGet(0, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(fx.Physical(1, 3), 4u);
    EXPECT_EQ(fx.Physical(1, 8), 10u);
    EXPECT_EQ(fx.Physical(1, 9), 11u);
}

TEST(SkipAvaya, AGapBetweenPartitionsIsRefusedWithTwoLinesAndError40) {
    SchemeFixture fx;
    OptionalLayoutSet(fx, {{0, 8, 4}, {10, 16, 4}});
    const ProgAPIError e = ErrorOf([&] { fx.Construct(kAvaya); });
    EXPECT_EQ(e.code, host_error::kOutsideImage);
    EXPECT_TRUE(fx.EventLogHas("BBMgr_Skip_Avaya::Initialize===> Partition table check failed!"));
    EXPECT_TRUE(fx.EventLogHas("Partition 1 start 10 not contiguous with Parition 0 end 8\n"));
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
}

// A last partition ending on block 2047 has no good block for its End on a
// device with a bad block: that socket entry fails alone at the scan (the
// others go on); an End past the device is the settings' own fault and
// stops the scan with error 40.
TEST(SkipAvaya, ALastPartitionPastTheGoodBlocksFailsThatSocketAlone) {
    {
        SchemeFixture fx;
        std::vector<Part> parts = kNine;
        parts[8].end = 2047;
        OptionalLayoutSet(fx, parts);
        fx.Construct(kAvaya);
        fx.BadBlocksSet(0, {1000});
        const ProgAPIError e = testsupport::RaisedBy([&] { fx.Scan(); });
        EXPECT_EQ(e.code, 0u) << e.message;
        const auto& reports = fx.Host().FailReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].dutMask, 1u);
        EXPECT_TRUE(fx.EventLogHas(
            "Not enough good blocks on SKT 4: the End 2047 of partition 9 goes beyond the "
            "device\n"));
    }
    {
        SchemeFixture fx;
        std::vector<Part> parts = kNine;
        parts[8].end = 2048;
        OptionalLayoutSet(fx, parts);
        fx.Construct(kAvaya);
        const ProgAPIError e = ErrorOf([&] { fx.Scan(); });
        EXPECT_EQ(e.code, host_error::kOutsideImage);
    }
}

// Every host allocation is checked: a host that runs out at any of the
// scheme's requests refuses the job with 553 instead of handing out a null
// buffer.
TEST(ZoneTableSchemes, AHostOutOfMemoryAtAnyRequestRefusesTheJob) {
    for (uint32_t id : {kBtss, kBch4, kAvaya}) {
        SCOPED_TRACE(id);
        bool built = false;
        for (int n = 0; n < 40 && !built; ++n) {
            SchemeFixture fx;
            BtssLayoutSet(fx, kNine);
            MbbsLayoutSet(fx, kThree);
            fx.Host().MemFailAfterSet(n);
            const ProgAPIError e = testsupport::RaisedBy([&] { fx.Construct(id); });
            built = e.code == 0;
            if (built) break;
            EXPECT_EQ(e.code, host_error::kSetting) << n;
            EXPECT_NE(e.message.find("memory"), std::string::npos) << n << ": " << e.message;
        }
        EXPECT_TRUE(built);
    }
}
