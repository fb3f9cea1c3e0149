// The i.MX NFC table schemes at the scheme level: registration names, the
// placement of the table blocks around bad blocks, the tables of devices of
// more than 2048 blocks (chunk 1), the read-back of main and mirror tables
// and the flags of a table that lists its own block, the special mark list,
// and the layouts each scheme refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kImxEcc = 173, kImx27 = 270, kImx35 = 220, kImx25 = 252;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

struct Part {
    uint32_t start, end, length;
};

void PartitionsSet(SchemeFixture& fx, const std::vector<Part>& parts) {
    for (uint32_t j = 0; j < 16; ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        const Part p = j < parts.size() ? parts[j] : Part{kNoBlock, kNoBlock, 0};
        fx.Set(base + "Start", p.start);
        fx.Set(base + "End", p.end);
        fx.Set(base + "Length", p.length);
    }
}

// The pages as the NAND algorithm hands them to the read-back: one 16-bit
// value per byte of an 8-bit bus.
struct ReadPages {
    std::vector<uint16_t> words[MAX_SOCKET_NUM];
    uint16_t* data[MAX_SOCKET_NUM];
    explicit ReadPages(uint32_t bytes) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            words[s].assign(bytes, 0xFF);
            data[s] = words[s].data();
        }
    }
    void Put(int s, const std::vector<uint8_t>& page) {
        for (size_t i = 0; i < page.size(); ++i) words[s][i] = page[i];
    }
};

// An erased page with a table signature at `at` listing `bad` (table byte k
// at k + 16 (k / 512)).
std::vector<uint8_t> TablePage(uint32_t at, const char* sig, const std::set<uint32_t>& bad) {
    std::vector<uint8_t> pg(2112, 0xFF);
    for (uint32_t b : bad) {
        const uint32_t k = b / 4, i = k + 16 * (k / 512);
        pg[i] = uint8_t(pg[i] & ~(0x3u << (2 * (b % 4))));
    }
    std::memcpy(&pg[at], sig, 4);
    pg[at + 4] = 0x01;
    return pg;
}

}  // namespace

TEST(ImxMtdTables, RegistrationNames) {
    const std::map<uint32_t, std::string> names = {
        {kImxEcc, "Generic MPF NFC_IMX_ECC & BBT"},
        {kImx27, "Generic MPF IMX27 BBT"},
        {kImx35, "Generic MPF NFC BBT ECC"},
        {kImx25, "Generic MPF NFC IMX25 BBT"},
    };
    for (const auto& [id, name] : names) {
        BadBlockMgr::BBQueryFn fn = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(id), &fn)) << id;
        const char* got = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(fn, &got));
        EXPECT_EQ(std::string(got), name) << id;
    }
}

// The i.MX35 table partition 2044-2047: the main table and the mirror on its
// two highest good blocks (the rows of the relocation table, and the cases
// it leaves on a bad block).
TEST(ImxMtdTables, Imx35TableBlocksOnTheTwoHighestGoodBlocks) {
    struct Case {
        std::set<uint32_t> bad;
        uint32_t main, mirror;
    };
    const Case cases[] = {
        {{}, 2047, 2046},           {{2047}, 2046, 2045},       {{2046}, 2047, 2045},
        {{2046, 2047}, 2045, 2044}, {{2045, 2047}, 2046, 2044}, {{2044, 2047}, 2046, 2045},
        {{2045, 2046}, 2047, 2044}, {{2044, 2046}, 2047, 2045},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bad));
        SchemeFixture fx;
        fx.Set("BBT Enabled", 0);
        PartitionsSet(fx, {{0, 2043, 100}, {2044, 2047, 2}});
        fx.Construct(kImx35);
        fx.BadBlocksSet(0, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(0, 2047), c.main);
        EXPECT_EQ(fx.Physical(0, 2046), c.mirror);
        EXPECT_EQ(fx.Physical(1, 2047), 2047u);
        // Program flags: the first partition's data and the two tables.
        for (uint32_t b : {0u, 99u, 2046u, 2047u}) EXPECT_EQ(fx.Host().FlagGet(1, b), 1) << b;
        for (uint32_t b : {100u, 2044u, 2045u}) EXPECT_EQ(fx.Host().FlagGet(1, b), 0) << b;
    }
    // Three bad blocks of four: no room for the mirror, the socket fails.
    SchemeFixture fx;
    fx.Set("BBT Enabled", 0);
    PartitionsSet(fx, {{0, 2043, 100}, {2044, 2047, 2}});
    fx.Construct(kImx35);
    fx.BadBlocksSet(0, {2045, 2046, 2047});
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas("Too many bad (3) blocks in partition 1 on DUT4"));
}

// Devices of more than 2048 blocks: block 2048 is table byte 512, the first
// data byte of chunk 1 (page byte 528), and chunk 1 carries its own parity;
// the i.MX25 form codes chunks 0 and 1 only.
TEST(ImxMtdTables, ChunkOneTableOnDevicesAboveTwoThousandBlocks) {
    for (uint32_t id : {kImx35, kImx25}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = 4096;
        fx.Set("BBT Enabled", 0);
        PartitionsSet(fx, {{0, 4091, 10}, {4092, 4095, 4}});
        fx.Construct(id);
        fx.BadBlocksSet(0, {5, 2048});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(4094, 2);
        const PageData d = fx.PageGet(4095, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        const uint8_t* pg = d.ForSocket(0);
        std::vector<uint8_t> want(2112, 0xFF);
        want[1] = 0xF3;    // block 5
        want[528] = 0xFC;  // block 2048
        std::memcpy(&want[512], "Bbt0", 4);
        want[516] = 0x01;
        const uint32_t coded = id == kImx35 ? 4 : 2;
        for (uint32_t c = 0; c < coded; ++c)
            ecc::ComputeNFC_ECC_IMX25(want.data(), &want[528 * c + 519], int(528 * c));
        EXPECT_EQ(std::vector<uint8_t>(pg, pg + 2112), want);
    }
}

// The i.MX25 table area N-1 .. N-4 steps down past bad blocks, below the
// partition's Start when it must, and fails a socket whose table block lands
// more than four blocks below its own number.
TEST(ImxMtdTables, Imx25TableAreaOnTheHighestGoodBlocks) {
    SchemeFixture fx;
    PartitionsSet(fx, {{0, 2043, 100}, {2044, 2047, 4}});
    fx.Construct(kImx25);
    fx.BadBlocksSet(0, {2045, 2047});
    fx.BadBlocksSet(1, {2043, 2044, 2045, 2046, 2047});
    fx.Scan();
    EXPECT_EQ(fx.Physical(0, 2047), 2046u);
    EXPECT_EQ(fx.Physical(0, 2046), 2044u);
    EXPECT_EQ(fx.Physical(0, 2045), 2043u);
    EXPECT_EQ(fx.Physical(0, 2044), 2042u);
    EXPECT_EQ(fx.Physical(1, 2047), 2042u);
    EXPECT_TRUE(fx.EventLogHas("Too many bad (4) blocks in part 1 on DUT3"));
    EXPECT_FALSE(fx.EventLogHas("Too many bad (2) blocks in part 1 on DUT4"));
    // The table blocks' other pages are erased whatever the image holds.
    fx.WindowBlocks(2046, 2);
    const PageData d = fx.PageGet(2047, 5);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        EXPECT_EQ(std::vector<uint8_t>(d.ForSocket(s), d.ForSocket(s) + 2112),
                  std::vector<uint8_t>(2112, 0xFF));
}

TEST(ImxMtdTables, Imx25MarkListFromTheMarkOffset) {
    for (uint32_t offset : {kNoBlock, 5u}) {
        SchemeFixture fx;
        PartitionsSet(fx, {{0, 2043, 100}, {2044, 2047, 4}});
        if (offset != kNoBlock) fx.Set("Bad Block Marker Offset", offset);
        fx.Construct(kImx25);
        const int16_t* list = reinterpret_cast<const int16_t*>(fx.Scheme()->GetSpecialBBmark());
        ASSERT_NE(list, nullptr);
        for (uint32_t i = 0; i < 63; ++i)
            EXPECT_EQ(list[i], (i == 0 || (i == 5 && offset == 5)) ? 3 : 0) << i;
        EXPECT_EQ(list[63], 15);
    }
}

TEST(ImxMtdTables, Imx27TableBlocksAmongTheLastFour) {
    struct Case {
        std::set<uint32_t> bad;
        uint32_t main, mirror;
    };
    const Case cases[] = {{{2046}, 2047, 2045}, {{2047, 2046}, 2045, 2044}, {{2044}, 2047, 2046}};
    for (const Case& c : cases) {
        SchemeFixture fx;
        PartitionsSet(fx, {{0, 2043, 100}});
        fx.Construct(kImx27);
        fx.BadBlocksSet(0, c.bad);
        fx.Scan();
        EXPECT_EQ(fx.Physical(0, 2047), c.main);
        EXPECT_EQ(fx.Physical(0, 2046), c.mirror);
    }
    SchemeFixture fx;
    PartitionsSet(fx, {{0, 2043, 100}});
    fx.Construct(kImx27);
    fx.BadBlocksSet(0, {2045, 2046, 2047});
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas("Too many bad (3) blocks in BBTs reserved blocks on DUT4"));
}

// The i.MX27 read-back takes a mirror until the socket has a table and
// stops once every socket has one; the i.MX35 read-back takes main tables
// only. Every scan starts without found tables.
TEST(ImxMtdTables, ReadBackOfMainAndMirrorTables) {
    for (uint32_t id : {kImx27, kImx35}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.Set("BBT Enabled", 0);
        PartitionsSet(fx, {{0, 2039, 100}, {2040, 2043, 2}});
        fx.Construct(id);
        BadBlockMgr* bbm = fx.Scheme();
        ASSERT_EQ(bbm->BB_TableGetNumPages(), 4);
        int block = -1, page = -1;
        ASSERT_EQ(bbm->BB_TableQueryPage(3, block, page), 1);
        EXPECT_EQ(block, 2047);
        EXPECT_EQ(page, 0);
        EXPECT_EQ(bbm->BB_TableQueryPage(4, block, page), 0);

        bbm->BB_InitialHandleBBMark();
        ReadPages pages(2112);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            pages.Put(s, TablePage(512, "1tbB", {7, 100 + uint32_t(s)}));
        const int result = bbm->BB_TableAnalyzeResult(0, pages.data);
        std::vector<uint8_t> info(2048, 0);
        const bool taken = bbm->BB_GetBadBlockInfo(info.data());
        if (id == kImx27) {
            EXPECT_EQ(result, 0);  // every socket has its table
            ASSERT_TRUE(taken);
            EXPECT_EQ(info[7], 0x0F);
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) EXPECT_EQ(info[100 + s], 1 << s);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_FALSE(taken);
        }
        // A later scan of fresh devices: nothing found, the marks are scanned.
        bbm->BB_InitialHandleBBMark();
        EXPECT_FALSE(bbm->BB_GetBadBlockInfo(info.data()));
    }
}

// A main table that lists its own block: the i.MX35 scheme turns the table
// block's erase and program flags off at debug level 1 (also for a level of
// 0) and on from level 2; the i.MX25 scheme always turns them on; the
// Hamming scheme leaves them at level 0 (its table sits at P/4 = 512 too).
TEST(ImxMtdTables, TableListingItsOwnBlockSetsTheTableBlocksFlags) {
    struct Case {
        uint32_t id;
        uint32_t level;
        int flag;
    };
    constexpr int kUnchanged = -1;
    const Case cases[] = {{kImx35, 0, 0},           {kImx35, 1, 0},  {kImx35, 2, 1}, {kImx25, 0, 1},
                          {kImxEcc, 0, kUnchanged}, {kImxEcc, 1, 0}, {kImxEcc, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " level " + std::to_string(c.level));
        SchemeFixture fx;
        fx.Set("BBT Enabled", 0);
        fx.Set("Debug Messages in Eventlog", c.level);
        PartitionsSet(fx, {{0, 2043, 100}, {2044, 2047, 4}});
        fx.Construct(c.id);
        BadBlockMgr* bbm = fx.Scheme();
        const int before = c.flag == kUnchanged ? 1 : 1 - c.flag;
        fx.Host().BlockFlagSet(0, 2047, uint8_t(before));
        fx.Host().BlockFlagSet(1, 2047, uint8_t(before));
        bbm->BB_InitialHandleBBMark();
        ReadPages pages(2112);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) pages.Put(s, TablePage(512, "Bbt0", {9, 2047}));
        bbm->BB_TableAnalyzeResult(3, pages.data);
        const int after = c.flag == kUnchanged ? before : c.flag;
        EXPECT_EQ(fx.Host().FlagGet(0, 2047), after);
        EXPECT_EQ(fx.Host().FlagGet(1, 2047), after);
        std::vector<uint8_t> info(2048, 0);
        ASSERT_TRUE(bbm->BB_GetBadBlockInfo(info.data()));
        EXPECT_EQ(info[9], 0x0F);
        EXPECT_EQ(info[2047], 0);  // the table's own block is not handed on
    }
}

// "BBT Enabled" 1: every partition skips, no table page is composed, and
// logical N - 1 is still the pre-programmed block with its image pages.
TEST(ImxMtdTables, Imx35WithoutTables) {
    SchemeFixture fx;
    fx.Set("BBT Enabled", 1);
    PartitionsSet(fx, {{0, 2043, 100}, {2044, 2047, 2}});
    fx.Construct(kImx35);
    fx.BadBlocksSet(0, {2044});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 2044), 2045u);
    for (uint32_t b : {2044u, 2045u}) EXPECT_EQ(fx.Host().FlagGet(1, b), 1) << b;
    EXPECT_EQ(fx.Scheme()->GetNumBlocksPreProg(), 1u);
    uint32_t phys[MAX_SOCKET_NUM] = {};
    EXPECT_EQ(fx.Scheme()->GetPreProgBlock(0, phys), 2047);
    fx.WindowBlocks(2046, 2);
    const PageData d = fx.PageGet(2047, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(d.ForSocket(0), 2047, 0));
}

TEST(ImxMtdTables, LayoutsTheSchemesRefuse) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<Part> parts;
        uint32_t blocks;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"i.MX27: the last partition reaches the last four blocks",
         kImx27,
         {{0, 2044, 10}},
         2048,
         553,
         "There are no enough blocks for BBTs."},
        {"i.MX27: no partition", kImx27, {}, 2048, 553, "There are no enough blocks for BBTs."},
        {"i.MX25: no partition",
         kImx25,
         {},
         2048,
         553,
         "Unexpected setting for BB: QMP Partition 1 Start (no partition in use to hold the "
         "bad-block tables)"},
        {"i.MX25: more than 4096 blocks",
         kImx25,
         {{0, 4099, 10}, {4100, 8191, 4}},
         8192,
         553,
         "Unexpected setting for BB: the table pages need pages of 2048 + 64 bytes and at most "
         "4096 blocks"},
        {"i.MX35: no partition for the tables",
         kImx35,
         {},
         2048,
         553,
         "Unexpected setting for BB: QMP Partition 1 Start (no partition in use to hold the "
         "bad-block tables)"},
        {"i.MX35: a one-block table partition",
         kImx35,
         {{0, 2046, 10}, {2047, 2047, 1}},
         2048,
         553,
         "Unexpected setting for BB: the last partition holds the two bad-block tables and needs "
         "two blocks at least"},
        {"i.MX NFC Hamming: more blocks than the bitmap holds",
         kImxEcc,
         {{0, 4000, 10}},
         4096,
         553,
         "Unexpected setting for BB: the table page does not hold a table of this device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = c.blocks;
        fx.Set("BBT Enabled", 0);
        PartitionsSet(fx, c.parts);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(c.id); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text);
    }
}

// The image's table page must carry the signature: an image without it is
// refused at Initialize.
TEST(ImxMtdTables, ImxEccRefusesAnImageWithoutItsTablePage) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = fx.geometry.img_blocks = 64;
    PartitionsSet(fx, {{0, 59, 10}, {60, 63, 4}});
    std::vector<uint8_t> img(size_t(64) * fx.geometry.BlockBytes(), 0x5A);
    fx.ImageSet(img);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kImxEcc); });
    EXPECT_EQ(e.code, host_error::kAlgInternal);
    EXPECT_EQ(e.message, "Bbt0 Signature not found in image.bin");
    EXPECT_TRUE(fx.EventLogHas("BB-TABLE not found in image.bin - 0"));
}
