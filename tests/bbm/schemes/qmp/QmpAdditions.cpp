// The multi-partition schemes that add behaviour to the engine: keeping block
// 0 (id 340), the main-area mark scan (id 219), valid page counts (id 221),
// the 256-partition layout (id 265) and the debug lines of id 231.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/host/SimHost.h"
#include "tests/bbm/BadBlockReport.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using namespace qmptest;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// ---- Keeping block 0 -----------------------------------------------------

TEST(QmpKeepBlock0, OwnChecksAfterTheScan) {
    struct Case {
        const char* name;
        std::set<uint32_t> bad;  // socket entry 1 (shown as Skt3)
        uint32_t goodStart, goodSize;
        const char* text;  // posted and failing the socket, or none
    };
    std::set<uint32_t> many;
    for (uint32_t b = 0; b <= 41; ++b) many.insert(200 + b * 2);  // 42 bad blocks
    const std::vector<Case> cases = {
        {"only block 0 marked", {0}, 0, 0, nullptr},
        {"block 0 inside the required-good area", {0}, 0, 10, nullptr},
        {"bad block in the required-good area",
         {0, 7},
         5,
         3,
         "Bad block\tin Required\tgood block area\ton Skt3"},
        {"required-good area of size 0", {5}, 5, 0, nullptr},
        {"too many bad blocks", many, 0, 0, "To many bad blocks on\tSkt3, need:42 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}, {100, 1999, 1800}});
        fx.Set("Required good block area: Start block", c.goodStart);
        fx.Set("Required good block area: Number of blocks", c.goodSize);
        fx.Construct(340);
        fx.BadBlocksSet(1, c.bad);
        EXPECT_EQ(fx.Scan(), 0);
        if (c.text == nullptr) {
            EXPECT_TRUE(fx.Host().FailReports().empty());
        } else {
            EXPECT_TRUE(fx.EventLogHas(c.text));
            ASSERT_EQ(fx.Host().FailReports().size(), 1u);
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 2u);
        }
        EXPECT_EQ(fx.BadBlockMap()[0], 0u);  // block 0 good in every socket
        EXPECT_EQ(fx.Physical(1, 0), 0u);
        // The report asked again: at most 40 listed, block 0 not found.
        const bbreport::Report r = bbreport::ReportNow(fx, 1);
        ASSERT_TRUE(r.seen);
        EXPECT_LE(r.listed.size(), 40u);
        EXPECT_EQ(r.found, c.bad.size() - c.bad.count(0));
    }
}

TEST(QmpKeepBlock0, HostAskingToEndBuildsNoMap) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Set("Required good block area: Start block", 3);
    fx.Set("Required good block area: Number of blocks", 1);
    fx.Construct(340);
    fx.Host().FailAnswerSet(0);
    fx.BadBlocksSet(0, {3});
    EXPECT_EQ(fx.Scan(), 1);
    EXPECT_EQ(fx.Physical(0, 5), kUnused);
}

// ---- The main-area mark scan ---------------------------------------------

TEST(QmpMainAreaMark, DefaultsAndEventLog) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Construct(219);
    BadBlockMgr* s = fx.Scheme();
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_MarkGetNumPages(7), 2);
    EXPECT_TRUE(s->HasSpecialBBmark());
    ASSERT_NE(s->GetSpecialBBmark(), nullptr);
    EXPECT_TRUE(fx.EventLogHas("If use the BBM specified BBM detection, then:\n"));
    EXPECT_TRUE(
        fx.EventLogHas("BB location in Main Area: #0(byte or word, depends on device, 0 "
                       "based), takes #1 bytes\n"));
    EXPECT_TRUE(fx.EventLogHas("In page #0 to #1, (0 based) of each block\n"));
    EXPECT_TRUE(fx.EventLogHas("----------------------------------------------\n"));
    const std::string dbg = fx.DebugOutput();
    EXPECT_NE(dbg.find("BBMgr_QMP_spBBM construct\n"), std::string::npos);
    EXPECT_NE(dbg.find("BBMgr_QMP_spBBM Initialize()\n"), std::string::npos);
    fx.Release();
    const std::string end = fx.DebugOutput();
    EXPECT_LT(end.find("BBMgr_QMP_spBBM Destruct()\n"), end.find("BBMgr_QualcommMPF: dtor\n"));
}

TEST(QmpMainAreaMark, LocationSettings) {
    struct Case {
        const char* name;
        uint8_t width;
        uint32_t page;  // words per page
        std::vector<std::pair<const char*, uint32_t>> settings;
        uint32_t firstPage, pages;
        std::vector<std::pair<uint32_t, uint16_t>> compared;  // entry, mask
    };
    const std::vector<Case> cases = {
        {"8-bit defaults", 8, 2048, {}, 0, 2, {{0, 0xFF00}}},
        {"16-bit defaults", 16, 1024, {}, 0, 2, {{0, 0x0000}}},
        {"16-bit three bytes at word 10",
         16,
         1024,
         {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}},
         0,
         2,
         {{10, 0x0000}, {11, 0xFF00}}},
        {"8-bit two bytes at 2046 on pages 5 to 7",
         8,
         2048,
         {{"BBM location Page within Block", 5},
          {"BBM location Pages", 3},
          {"BBM location in Main Area", 2046},
          {"BBM bytes in Main Area", 2}},
         5,
         3,
         {{2046, 0xFF00}, {2047, 0xFF00}}},
        {"out of range values are ignored",
         8,
         2048,
         {{"BBM location Page within Block", 64},
          {"BBM location Pages", 65},
          {"BBM location in Main Area", 2048},
          {"BBM bytes in Main Area", 2049}},
         0,
         2,
         {{0, 0xFF00}}},
        {"pages beyond those left after the start are ignored",
         8,
         2048,
         {{"BBM location Page within Block", 60}, {"BBM location Pages", 5}},
         60,
         2,
         {{0, 0xFF00}}},
        {"no bytes: nothing compared", 8, 2048, {{"BBM bytes in Main Area", 0}}, 0, 2, {}},
        {"bytes past the page end are ignored",
         8,
         2048,
         {{"BBM location in Main Area", 2040}, {"BBM bytes in Main Area", 9}},
         0,
         2,
         {{2040, 0xFF00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = 64 / (c.width / 8);
        LayoutSet(fx, {{0, 99, 90}});
        for (const auto& st : c.settings) fx.Set(st.first, st.second);
        fx.Construct(219);
        BadBlockMgr* s = fx.Scheme();
        ASSERT_EQ(s->BB_MarkGetNumPages(3), int(c.pages));
        const uint32_t entries = c.page + fx.geometry.spare_size;
        for (uint32_t index = 0; index < c.pages; ++index) {
            std::vector<uint16_t> data(entries, 0x1234), mask(entries, 0x1234);
            int page = -1;
            EXPECT_EQ(s->BB_MarkQueryPage(int(index), 3, page, data.data(), mask.data()), 1);
            EXPECT_EQ(page, int(c.firstPage + index));
            std::vector<std::pair<uint32_t, uint16_t>> compared;
            for (uint32_t i = 0; i < c.page; ++i) {
                EXPECT_EQ(data[i], 0xFFFF);
                if (mask[i] != 0xFFFF) compared.push_back({i, mask[i]});
            }
            EXPECT_EQ(compared, c.compared);
            EXPECT_EQ(data[c.page], 0x1234);  // nothing written behind the main area
        }
    }
}

TEST(QmpMainAreaMark, MarkedSocketsPerBlockBecomeTheScansResult) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Set("BBM location in Main Area", 10);
    fx.Set("BBM bytes in Main Area", 3);
    fx.Construct(219);
    BadBlockMgr* s = fx.Scheme();
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);

    std::vector<uint16_t> result(1056, 0);
    // Block 4: second page differs in socket entry 2, in a mark word.
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 4, result.data()), 0);
    result[11] = 0x04;
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 4, result.data()), 0x04);
    // Block 9: entries 0 and 3 differ on the first page; a difference outside
    // the mark words does not count.
    result.assign(1056, 0);
    result[10] = 0x09;
    result[12] = 0x02;
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 9, result.data()), 0x09);

    std::vector<uint8_t> map(2048, 0xEE);
    EXPECT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    for (uint32_t b = 0; b < 2048; ++b) {
        const uint8_t want = b == 4 ? 0x04 : b == 9 ? 0x09 : 0;
        ASSERT_EQ(map[b], want) << b;
    }
    // A new scan starts from a clean table.
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[4], 0u);
}

// ---- Valid page counts -----------------------------------------------------

TEST(QmpValidPageCount, PagesBehindTheCountGetNoData) {
    SchemeFixture fx;
    std::vector<Part> parts = {{0, 9, 8},   {10, 19, 8}, {20, 29, 8},
                               {30, 39, 8}, {40, 49, 3}, {50, 59, 1}};
    LayoutSet(fx, parts);
    fx.Set("QMP Partition 5 validpagecnt", 138);
    fx.Set("QMP Partition 6 validpagecnt", 0);
    fx.Construct(221);
    EXPECT_TRUE(fx.Host().SettingAsked("QMP Partition 5 validpagecnt"));
    EXPECT_TRUE(fx.Host().SettingAsked("QMP Partition 6 validpagecnt"));
    EXPECT_FALSE(fx.Host().SettingAsked("QMP Partition 4 validpagecnt"));
    EXPECT_FALSE(fx.Host().SettingAsked("QMP Partition 7 validpagecnt"));

    // Partition 5: data blocks 40..42; in block 42 pages 11..63 get no data.
    fx.WindowBlocks(40, 20);
    for (uint32_t page = 0; page < 64; ++page) {
        SCOPED_TRACE(page);
        const testsupport::PageData d = fx.PageGet(42, page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        if (page <= 10) {
            EXPECT_TRUE(fx.PageIs(d.ForSocket(0), 42, page));
        } else {
            for (int s = 0; s < 4; ++s) EXPECT_EQ(d.data[size_t(s)], nullptr);
        }
        // Reads still return the image data.
        EXPECT_TRUE(fx.PageIs(fx.PageGetRead(42, page), 42, page));
        EXPECT_TRUE(fx.PageIs(fx.PageGet(41, page).ForSocket(0), 41, page));
    }
    // Partition 6: one data block, count 0: only page 0 keeps its data.
    EXPECT_TRUE(fx.PageIs(fx.PageGet(50, 0).ForSocket(0), 50, 0));
    EXPECT_EQ(fx.PageGet(50, 1).data[0], nullptr);
    EXPECT_EQ(fx.PageGet(50, 63).data[0], nullptr);
}

TEST(QmpValidPageCount, OnlyPartitionsFiveToKHaveCounts) {
    {
        SCOPED_TRACE("four partitions: no count read");
        SchemeFixture fx;
        LayoutSet(fx, {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 8}});
        fx.Construct(221);
        EXPECT_FALSE(fx.Host().SettingAsked("QMP Partition 5 validpagecnt"));
        fx.WindowBlocks(37, 1);
        EXPECT_TRUE(fx.PageIs(fx.PageGet(37, 63).ForSocket(0), 37, 63));
    }
    {
        SCOPED_TRACE("a missing count");
        SchemeFixture fx;
        LayoutSet(fx, {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 8}, {40, 49, 8}});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(221); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "BBMgr_HarmanMPF_V2");
        EXPECT_EQ(e.message, "Missing parameter: QMP Partition 5 validpagecnt");
    }
}

TEST(QmpValidPageCount, PageOutsideTheWindowNamesTheSchemesFile) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Construct(221);
    fx.WindowBlocks(10, 1);
    const ProgAPIError e = RaisedBy([&] { fx.PageGet(11, 0); });
    EXPECT_EQ(e.code, host_error::kOutsideImage);
    EXPECT_EQ(e.file, "BBMgr_HarmanMPF_V2");
}

// ---- 256 partitions ---------------------------------------------------------

TEST(QmpVisteon, PartitionIndexesUpTo255) {
    SchemeFixture fx;
    std::vector<Part> parts;
    for (uint32_t j = 0; j < 256; ++j) parts.push_back({j * 8, j * 8 + 7, 7});
    LayoutSet(fx, parts, 256);
    fx.Construct(265);
    fx.BadBlocksSet(3, {2040, 2041});  // the last partition has one spare block
    fx.BadBlocksSet(0, {8 * 100 + 3});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 255 on SKT 1 \n"));
    EXPECT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Physical(0, 803), 804u);
    EXPECT_EQ(fx.Physical(0, 806), 807u);
    EXPECT_EQ(fx.Physical(0, 808), 808u);
    EXPECT_EQ(fx.Physical(3, 2040), 2042u);
}

TEST(QmpVisteon, ThreePartitionsInUse) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}, 256);
    fx.Construct(265);
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Union({Range(8, 9), Range(18, 19), Range(28, 2047)}));
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 256u);
}

// ---- Debug lines -----------------------------------------------------------

TEST(QmpBrcm, DebugLinesAroundTheEngine) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Construct(231);
    fx.Release();
    const std::string dbg = fx.DebugOutput();
    const size_t construct = dbg.find("BBMgr_QMP_BRCM_ECC construct\n");
    const size_t init = dbg.find("BBMgr_QMP_BRCM_ECC Initialize()\n");
    const size_t destruct = dbg.find("BBMgr_QMP_BRCM_ECC Destruct()\n");
    const size_t dtor = dbg.find("BBMgr_QualcommMPF: dtor\n");
    ASSERT_NE(construct, std::string::npos);
    EXPECT_LT(construct, init);
    EXPECT_LT(init, destruct);
    EXPECT_LT(destruct, dtor);
    EXPECT_NE(dtor, std::string::npos);
}

}  // namespace
