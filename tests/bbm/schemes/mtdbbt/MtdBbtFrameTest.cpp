// The multi-partition table-scheme frame of the MTD-style schemes, through
// scheme 304 (the frame with no code of its own): partition checks, the
// placement inside partitions and in the table partition, the block flags,
// the special mark list, the table scan and the mixed-gang check, the lists
// of the event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::kUnused;
using qmptest::LayoutSet;
using qmptest::Part;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kScheme = 304;
constexpr uint32_t kDev = 2048;

// Two image partitions and the table partition at the top of the device.
const std::vector<Part> kLayout = {{0, 99, 90}, {100, 2039, 1900}, {2040, 2047, 2}};

BBMgr_MtdBbtFrame* Frame(SchemeFixture& fx) { return fx.SchemeAs<BBMgr_MtdBbtFrame>(); }

bool FailedWith(const sim::SimHost& host, uint8_t dutMask, uint32_t address, uint16_t data) {
    for (const auto& r : host.FailReports())
        if (r.dutMask == dutMask && r.address == address && r.data == data) return true;
    return false;
}

// An old main table of scheme 234 as the table scan hands it over (one
// 16-bit word per byte): two bits per block, 00 for a bad one, and the
// header "Bbt0", version 1, at byte 512.
std::vector<uint16_t> OldMainTable(const std::set<uint32_t>& bad) {
    std::vector<uint16_t> page(2112, 0x00FF);
    for (uint32_t b : bad) page[b / 4] = uint16_t(page[b / 4] & ~(0x3u << (2 * (b % 4))));
    const uint8_t header[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
    std::copy(header, header + 6, page.begin() + 512);
    return page;
}

}  // namespace

TEST(MtdBbtFrame, PartitionSettingsAreCheckedInOrder) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        const char* text;  // nullptr: accepted
    };
    const Case cases[] = {
        {"the layout", kLayout, nullptr},
        {"End on the last block", {{0, kDev - 1, 10}}, nullptr},
        {"End one past the last block",
         {{0, kDev, 10}},
         "Partition End Address exceeds device size."},
        {"End before Start",
         {{0, 9, 5}, {30, 20, 0}},
         "Partition Start address exceeds end address."},
        {"Length beyond the size", {{0, 9, 11}}, "Partition length exceeds partition size."},
        {"overlap", {{0, 50, 5}, {50, 99, 5}}, "Partition overlap."},
        {"a partition in use after one that is not",
         {{0, 9, 5}, {kUnused, kUnused, 0}, {20, 29, 5}},
         "Partition overlap."},
        {"a partition in use without an End",
         {{0, kUnused, 5}},
         "Partition End Address exceeds device size."},
        {"no partition in use while tables are written",
         {},
         "Unexpected setting for BB: QMP Partition 1 Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        LayoutSet(fx, c.parts);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kScheme); });
        if (c.text == nullptr) {
            EXPECT_EQ(e.code, 0u) << e.message;
            continue;
        }
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message.rfind(c.text, 0), 0u) << e.message;
        // Refused before the host's flags were touched.
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(MtdBbtFrame, MissingPartitionSettingIsNamed) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout, 15);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kScheme); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Missing parameter: QMP Partition 16 Start");
}

TEST(MtdBbtFrame, FlagsImagePartitionsFromStartAndTheTablePartitionFromItsEnd) {
    for (uint32_t bbt : {0u, 1u}) {
        SCOPED_TRACE("BBT Enabled " + std::to_string(bbt));
        SchemeFixture fx;
        LayoutSet(fx, {{0, 9, 4}, {10, 2047, 3}});
        fx.Set("BBT Enabled", bbt);
        fx.Construct(kScheme);
        for (uint32_t b = 0; b < kDev; ++b) {
            bool want = b < 4;
            if (bbt == 0)
                want = want || b >= 2045;  // the top three
            else
                want = want || (b >= 10 && b < 13);  // from Start
            ASSERT_EQ(fx.Host().FlagGet(1, b), want ? 1 : 0) << "block " << b;
        }
        EXPECT_EQ(Frame(fx)->TablePartition(), bbt == 0 ? 1 : -1);
    }
}

TEST(MtdBbtFrame, ImagePartitionsSkipTheirBadBlocks) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout);
    fx.Construct(kScheme);
    fx.BadBlocksSet(1, {5, 6, 100});  // a run of two, and the Start of partition 2
    ASSERT_EQ(fx.Scan(), 0);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(fx.Physical(1, k), k);
    for (uint32_t k = 5; k < 90; ++k) ASSERT_EQ(fx.Physical(1, k), k + 2) << k;
    EXPECT_EQ(fx.Physical(1, 100), 101u);
    EXPECT_EQ(fx.Physical(1, 1999), 2000u);
    // Sockets without bad blocks are placed block for block.
    for (uint32_t k : {5u, 100u, 2046u, 2047u}) EXPECT_EQ(fx.Physical(0, k), k);
    // Past the device: error 552.
    const ProgAPIError e = RaisedBy([&] { fx.Physical(0, kDev); });
    EXPECT_EQ(e.code, host_error::kAlgInternal);
    EXPECT_EQ(e.message, "Wrong Block # Passed In");
}

TEST(MtdBbtFrame, TablesGoToTheTopGoodBlocksOfTheTablePartition) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t main, mirror;
        bool moved;
    };
    const Case cases[] = {
        {"no bad block", {}, 2047, 2046, false},
        {"the main table's first choice bad", {2047}, 2046, 2045, true},
        {"the mirror's first choice bad", {2046}, 2047, 2045, false},
        {"both bad", {2046, 2047}, 2045, 2044, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        LayoutSet(fx, kLayout);
        fx.Construct(kScheme);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(1, kDev - 1), c.main);
        EXPECT_EQ(fx.Physical(1, kDev - 2), c.mirror);
        EXPECT_EQ(fx.Physical(0, kDev - 1), kDev - 1);
        EXPECT_EQ(fx.Physical(0, kDev - 2), kDev - 2);
        const std::string moved =
            "Mapped socket: 3  BB/PP-table blocks to: " + std::to_string(c.main) + " ";
        EXPECT_EQ(fx.EventLogHas(moved), c.moved);
        EXPECT_TRUE(fx.Host().FailReports().empty());
    }
}

TEST(MtdBbtFrame, TablePartitionWithoutRoomFailsItsSocketOnly) {
    // A one-block table partition fails every socket, active or not.
    {
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}, {kDev - 1, kDev - 1, 1}});
        fx.Construct(kScheme);
        fx.BadBlocksSet(2, {kDev - 1});
        ASSERT_EQ(fx.Scan(), 0);
        for (uint32_t s = 0; s < 4; ++s) {
            const int bad = s == 2 ? 1 : 0;
            EXPECT_TRUE(fx.EventLogHas("Too many bad (" + std::to_string(bad) +
                                       ") blocks in partition 1 on DUT" + std::to_string(4 - s)));
            EXPECT_TRUE(FailedWith(fx.Host(), uint8_t(1u << s), uint32_t(bad), 0x4444));
        }
    }
    // Every block of the table partition bad on one socket.
    {
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}, {kDev - 3, kDev - 1, 2}});
        fx.Construct(kScheme);
        fx.BadBlocksSet(3, {kDev - 3, kDev - 2, kDev - 1});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 1 on DUT1 \n"));
        EXPECT_TRUE(fx.EventLogHas("Too many bad (3) blocks in partition 1 on DUT1"));
        EXPECT_TRUE(FailedWith(fx.Host(), 0x8, 3, 0x4444));
        for (const auto& r : fx.Host().FailReports()) EXPECT_EQ(r.dutMask, 0x8);
        EXPECT_EQ(fx.Physical(0, kDev - 1), kDev - 1);
    }
}

TEST(MtdBbtFrame, LastPartitionIsAnImagePartitionWhenNoTablesAreWritten) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout);
    fx.Set("BBT Enabled", 1);
    fx.Construct(kScheme);
    fx.BadBlocksSet(0, {2040});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 2040), 2041u);
    EXPECT_EQ(fx.Physical(0, 2041), 2042u);
    EXPECT_FALSE(fx.Scheme()->BB_GetBadBlockInfo(fx.BadBlockMap().data()));
}

TEST(MtdBbtFrame, MarkListFromSettings) {
    struct Case {
        const char* what;
        uint32_t scheme;
        uint8_t width;
        uint32_t pageWords;
        uint32_t valid, offset, masks;
        std::vector<std::pair<int, int16_t>> set;  // entries set (63 is the end code)
    };
    const Case cases[] = {
        {"8-bit, 2048-byte pages", kScheme, 8, 2048, 0, 0, 0, {{0, 3}}},
        {"8-bit with a marker at 5", kScheme, 8, 2048, 1, 5, 0, {{0, 3}, {5, 3}}},
        {"16-bit", kScheme, 16, 1024, 0, 0, 0, {{0, 1}}},
        {"16-bit, marker at 7", kScheme, 16, 1024, 1, 7, 0, {{0, 1}, {7, 1}}},
        {"16-bit, marker given but not valid", kScheme, 16, 1024, 0, 7, 2, {{0, 1}}},
        {"16-bit, low-byte masks", kScheme, 16, 1024, 1, 7, 1, {{0, 3}, {7, 3}}},
        {"16-bit, high-byte masks", kScheme, 16, 1024, 1, 7, 2, {{0, 5}, {7, 5}}},
        // Small pages, on the scheme whose table fits a 512 + 16-byte page.
        {"8-bit, 512-byte pages", 291, 8, 512, 0, 0, 0, {{5, 3}}},
        {"8-bit, 512-byte pages, marker at 0", 291, 8, 512, 1, 0, 0, {{0, 3}, {5, 3}}},
        {"16-bit, 256-word pages", 291, 16, 256, 0, 0, 0, {{0, 1}, {5, 1}}},
        {"16-bit, 256-word pages, low-byte masks", 291, 16, 256, 1, 7, 1, {{0, 3}, {5, 3}, {7, 3}}},
        {"16-bit, 256-word pages, high-byte masks",
         291,
         16,
         256,
         1,
         7,
         2,
         {{0, 5}, {5, 5}, {7, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.pageWords;
        fx.geometry.spare_size = c.pageWords / 32;
        fx.geometry.dev_blocks = 512;
        fx.geometry.img_blocks = 512;
        LayoutSet(fx, {{0, 511, 500}});
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        fx.Set("Bad Block Mark Masks", c.masks);
        fx.Construct(c.scheme);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const int16_t* list = fx.Scheme()->GetSpecialBBmark();
        for (int i = 0; i < 63; ++i) {
            int16_t want = 0;
            for (const auto& [at, v] : c.set)
                if (at == i) want = v;
            EXPECT_EQ(list[i], want) << "entry " << i;
        }
        EXPECT_EQ(list[63], 15);
    }
}

TEST(MtdBbtFrame, MarkerOffsetOnTheEndCodeIsRefused) {
    for (uint32_t offset : {62u, 63u, 200u}) {
        SCOPED_TRACE(offset);
        SchemeFixture fx;
        LayoutSet(fx, kLayout);
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", offset);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kScheme); });
        if (offset == 62) {
            EXPECT_EQ(e.code, 0u) << e.message;
            continue;
        }
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_NE(e.message.find("Bad Block Marker Offset"), std::string::npos) << e.message;
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(MtdBbtFrame, TableScanOfTheFrameAloneRecognisesNothing) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout);
    fx.Construct(kScheme);
    BadBlockMgr* s = fx.Scheme();
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_TABLE);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    for (int i = 0; i < 5; ++i) {
        int block = 0, page = 7;
        EXPECT_EQ(s->BB_TableQueryPage(i, block, page), i < 4 ? 1 : 0);
        if (i < 4) {
            EXPECT_EQ(block, int(kDev) - 4 + i);
            EXPECT_EQ(page, 0);
        }
    }
    uint16_t* pages[4] = {};
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, pages), 0);
    std::vector<uint8_t> map(kDev, 0xAA);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_FALSE(s->BB_GetBadBlockInfo(map.data()));
}

// The frame's handling of old tables, through the scheme on it that reads
// them back (234): a gang in which socket entry 2 carries an old main table,
// found at page index 0, and the others are fresh: the map is the table's,
// the fresh active ones fail. The next scan starts with nothing recognised
// on any socket: no map before a table is read, the mark pages not read on
// any socket, and the first scan's bad blocks gone from the map.
TEST(MtdBbtFrame, OldTableAndMixedGang) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout);
    fx.ActiveDUTMaskSet(0x7);
    fx.Construct(234);
    BadBlockMgr* s = fx.Scheme();
    const std::vector<uint16_t> erased(2112, 0x00FF);
    auto scanTable = [&](const std::set<uint32_t>& bad) {
        const std::vector<uint16_t> table = OldMainTable(bad);
        std::vector<uint16_t> pages[4] = {erased, erased, table, erased};
        uint16_t* data[4] = {pages[0].data(), pages[1].data(), pages[2].data(), pages[3].data()};
        return s->BB_TableAnalyzeResult(0, data);
    };
    std::vector<uint8_t> map(kDev, 0xAA);
    ASSERT_EQ(s->BB_InitialHandleBBMark(), 1);
    ASSERT_EQ(scanTable({9}), 1);
    ASSERT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[9], 0x4);
    EXPECT_EQ(map[10], 0x0);
    for (uint32_t d = 0; d < 4; ++d)
        EXPECT_EQ(FailedWith(fx.Host(), uint8_t(1u << d), 0x4242, 1), d == 0 || d == 1) << d;
    EXPECT_TRUE(fx.EventLogHas("Fresh and Reprogram devices are mixed 0"));

    fx.Host().FailReportClear();
    s->BB_InitialHandleBBMark();
    EXPECT_FALSE(s->BB_GetBadBlockInfo(map.data()));
    std::vector<uint16_t> marks[4] = {erased, erased, erased, erased};
    for (auto& m : marks) m[2048] = 0;  // a bad-block mark on every socket
    uint16_t* markData[4] = {marks[0].data(), marks[1].data(), marks[2].data(), marks[3].data()};
    EXPECT_EQ(s->BB_TableAnalyzeResult(4, markData), 0);
    ASSERT_EQ(scanTable({10}), 1);
    std::fill(map.begin(), map.end(), 0xAA);
    ASSERT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[9], 0x0);
    EXPECT_EQ(map[10], 0x4);
}

TEST(MtdBbtFrame, EventLogListsPartitionsAndMappedBadBlocks) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout);
    fx.ActiveDUTMaskSet(0x3);
    fx.Construct(kScheme);
    EXPECT_TRUE(fx.Host().EventLogContains("BBMgr_GMPF_BCH24_45_ECC_BBT was built on "));
    EXPECT_TRUE(fx.Host().EventLogContains("    Bbt-P?:0 dbg:1"));
    fx.BadBlocksSet(1, {5, 2047});
    ASSERT_EQ(fx.Scan(), 0);
    const std::vector<std::string> want = {
        "Skt P StartB EndB Size BB",    "  3 0    0   99   90    1",
        "  3 1  100 2039 1900    0",    "  3 2 2040 2047    2    1",
        "Skt P StartB EndB Size BB",    "  4 0    0   99   90    0",
        "  4 1  100 2039 1900    0",    "  4 2 2040 2047    2    0",
        "SKT:3, Blocks mapped 5 --> 6", "SKT:3, Blocks mapped 2047 --> 2046",
    };
    const std::vector<std::string> log = fx.EventLog();
    auto at = std::find(log.begin(), log.end(), want[0]);
    ASSERT_NE(at, log.end());
    for (const std::string& line : want) {
        ASSERT_NE(at, log.end()) << line;
        EXPECT_EQ(*at, line);
        ++at;
    }
}

// Every host allocation of Initialize that fails raises 553, the mark list
// included (a scheme that announces a list must have one); none is left
// behind when the scheme goes.
TEST(MtdBbtFrame, FailedAllocationsRaise553) {
    int lastFailure = -1;
    std::string lastText;
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(n));
        SchemeFixture fx;
        LayoutSet(fx, kLayout);
        fx.Host().MemFailAfterSet(n);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kScheme); });
        if (e.code == 0) break;
        EXPECT_EQ(e.code, host_error::kSetting) << e.message;
        lastFailure = n;
        lastText = e.message;
        fx.Release();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
    ASSERT_GE(lastFailure, 9);  // four pages, the read-back map, four maps, the mark list
    EXPECT_EQ(lastText, "Malloc is not successful.");
}

// The frame's pre-programmed block is the main table's, wherever it went;
// the schemes here pre-program nothing.
TEST(MtdBbtFrame, PreProgrammedBlockIsTheMainTable) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout);
    fx.Construct(kScheme);
    EXPECT_EQ(fx.Scheme()->GetNumBlocksPreProg(), 0u);
    fx.BadBlocksSet(2, {2047});
    ASSERT_EQ(fx.Scan(), 0);
    uint32_t block[4] = {};
    EXPECT_EQ(fx.Scheme()->GetPreProgBlock(3, block), int(kDev - 1));
    EXPECT_EQ(block[0], kDev - 1);
    EXPECT_EQ(block[2], kDev - 2);
    EXPECT_TRUE(fx.EventLogHas("PreProgram (BB-table) Block # 2047 "));
}
