// Scheme 313: partitions with their data at the top (flags and the downward
// map), the table page (pair 10, signature, version, the stored Hamming
// codes), the table blocks programmed first, the read-back of old tables
// with the mixed-gang check, the 16-bit refusal and the layouts refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::FlaggedOff;
using qmptest::LayoutSet;
using qmptest::Part;
using qmptest::Range;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kNewSto = 313;
constexpr uint32_t kTop = 0;  // attribute: data at the partition's top

using Bytes = std::vector<uint8_t>;

Bytes At(const uint8_t* p, uint32_t from, uint32_t n) { return Bytes(p + from, p + from + n); }

// Partition 1 from 0 to 1899 with its data at its start, partition 2 from
// 1900 to 2047 with its 100 blocks of data at its top.
void Layout(SchemeFixture& fx, uint32_t version = 1) {
    LayoutSet(fx, {{0, 1899, 1800}, {1900, 2047, 100}});
    for (uint32_t n = 1; n <= 16; ++n)
        fx.Set("QMP Partition " + std::to_string(n) + " Attribute", n == 2 ? kTop : 0xFFFFFFFFu);
    fx.Set("Version Number", version);
}

// One page as the scan hands it over: a 16-bit element per bus word.
std::vector<uint16_t> ReadBack(const Bytes& page) {
    return std::vector<uint16_t>(page.begin(), page.end());
}

}  // namespace

TEST(GapNewSto, TopPartitionsAreFlaggedAndMappedDownward) {
    SchemeFixture fx;
    Layout(fx);
    fx.Construct(kNewSto);
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Range(1800, 1947));
    fx.BadBlocksSet(1, {2047, 10});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(1, 2047), 2046u);
    EXPECT_EQ(fx.Physical(1, 2046), 2045u);
    EXPECT_EQ(fx.Physical(1, 10), 11u);
    EXPECT_EQ(fx.Physical(0, 2047), 2047u);
    // The two table blocks are programmed first, on their mapped blocks.
    ASSERT_EQ(fx.Scheme()->GetNumBlocksPreProg(), 2u);
    uint32_t physical[4];
    EXPECT_EQ(fx.Scheme()->GetPreProgBlock(1, physical), 2046);
    EXPECT_EQ(physical[1], 2045u);
    EXPECT_TRUE(fx.EventLogHas("PreProgram (BB-table) Block # 2046 "));
}

TEST(GapNewSto, TablePageWithPairTenForABadBlock) {
    SchemeFixture fx;
    Layout(fx, 0x102);
    fx.Construct(kNewSto);
    fx.BadBlocksSet(0, {5});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(2046, 2);
    for (uint32_t block : {2046u, 2047u}) {
        SCOPED_TRACE(block);
        const auto d = fx.PageGet(block, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < 4; ++s) {
            Bytes want(2112, 0xFF);
            if (s == 0) want[1] = 0xFB;
            const Bytes sig =
                block == 2047 ? Bytes{0x42, 0x62, 0x74, 0x30} : Bytes{0x31, 0x74, 0x62, 0x42};
            std::copy(sig.begin(), sig.end(), want.begin() + 2056);
            want[2060] = 0x02;
            // The stored codes: FF FF FF for erased chunks, A9 AA 9A for the
            // chunk with 0xFB at byte 1.
            for (uint32_t j = 0; j < 4; ++j) {
                const Bytes code =
                    (s == 0 && j == 0) ? Bytes{0xA9, 0xAA, 0x9A} : Bytes{0xFF, 0xFF, 0xFF};
                std::copy(code.begin(), code.end(), want.begin() + 2050 + 16 * j);
            }
            EXPECT_EQ(At(d.ForSocket(s), 0, 2112), want) << "socket entry " << s;
        }
        // Nothing else of a table block is programmed.
        const auto rest = fx.PageGet(block, 1);
        for (uint8_t* p : rest.data) EXPECT_EQ(p, nullptr);
    }
    // The code's other check value, from its definition.
    Bytes chunk(512, 0xFF);
    chunk[300] = 0xFE;
    uint8_t e[3];
    ecc::ECC_Word32_3BYTE(chunk.data(), 512, e);
    EXPECT_EQ((Bytes{e[1], e[0], e[2]}), (Bytes{0x5A, 0xA6, 0xA9}));
}

// Old tables: the marks of pair 10 are taken from every table found, a pair
// of 00 is not; a device without a table in the same gang fails.
TEST(GapNewSto, OldTablesGiveTheBadBlocksAndAFreshDeviceFails) {
    SchemeFixture fx;
    Layout(fx);
    fx.Construct(kNewSto);
    ASSERT_EQ(fx.Scheme()->BB_QueryStyle(), BBMARK_TABLE);
    ASSERT_EQ(fx.Scheme()->BB_TableGetNumPages(), 40);
    fx.Scheme()->BB_InitialHandleBBMark();
    Bytes table(2112, 0xFF);
    table[1] = 0xEF;  // block 6: pair 10
    table[2] = 0xFC;  // block 8: pair 00
    std::copy_n("Bbt0", 4, table.begin() + 2056);
    std::vector<uint16_t> found = ReadBack(table), fresh = ReadBack(Bytes(2112, 0xFF));
    uint16_t* pages[4] = {found.data(), fresh.data(), fresh.data(), found.data()};
    int block = 0, page = 0;
    ASSERT_EQ(fx.Scheme()->BB_TableQueryPage(0, block, page), 1);
    EXPECT_EQ(block, 2047);
    EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(0, pages), 1);
    std::vector<uint8_t> map(2048, 0);
    ASSERT_TRUE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[6], 0x9);
    EXPECT_EQ(map[8], 0);
    EXPECT_TRUE(fx.EventLogHas("Fresh and Reprogram devices are mixed 0"));
    std::set<uint8_t> failed;
    for (const auto& r : fx.Host().FailReports()) failed.insert(r.dutMask);
    EXPECT_EQ(failed, (std::set<uint8_t>{0x2, 0x4}));
    // A later scan without tables answers false: the factory marks count.
    fx.Scheme()->BB_InitialHandleBBMark();
    EXPECT_FALSE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
}

TEST(GapNewSto, SixteenBitBusIsRefusedAtTheFirstTablePage) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    Layout(fx);
    fx.Construct(kNewSto);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(2046, 2);
    const ProgAPIError e = RaisedBy([&] { fx.PageGet(2047, 0); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "16 bit width is not supported!");
}

TEST(GapNewSto, TablesOutsideEveryPartitionsDataAreRefused) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        uint32_t attribute2;
        const char* text;
    };
    const Case cases[] = {
        {"the last blocks in a gap",
         {{0, 1899, 1800}, {1900, 2047, 100}},
         0xFFFFFFFFu,
         "Unexpected setting for BB: the bad block table block 2046 lies in no partition's data"},
        {"a top partition ending on the device size",
         {{0, 1899, 1800}, {1900, 2048, 100}},
         kTop,
         "Partition layout refused: the data of partition 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Layout(fx);
        LayoutSet(fx, c.parts);
        fx.Set("QMP Partition 2 Attribute", c.attribute2);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kNewSto); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message.rfind(c.text, 0), 0u) << e.message;
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
    SchemeFixture fx;
    Layout(fx);
    fx.Set("QMP Partition 3 Attribute", 0);
    fx.Host().SettingRemove("Version Number");
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kNewSto); });
    EXPECT_EQ(e.message, "Missing parameter: Version Number");
}
