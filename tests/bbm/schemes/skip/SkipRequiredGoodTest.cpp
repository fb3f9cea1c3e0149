// The required-good skip schemes: a socket with a bad block inside the area
// is failed while the bad blocks are reported, the others go on; the block is
// not listed for that socket.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/bbm/schemes/skip/SkipExpect.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

const uint32_t kRGB = 94;
const uint32_t kInventec = 88;
const char* const kStart = "Required good block area: Start block";
const char* const kCount = "Required good block area: Number of blocks";

struct AreaCase {
    uint32_t id;
    const char* cls;
    uint32_t start, count;  // the area the scheme works with
};

// RGB with its area from the settings, Inventec with blocks 0 to 9 whatever
// the settings say.
const AreaCase kAreaCases[] = {
    {kRGB, "BBMgr_Skip_RGB", 100, 20},
    {kInventec, "BBMgr_Skip_Inventec", 0, 10},
};

void SetUpScheme(SchemeFixture& fx, const AreaCase& c) {
    if (c.id == kRGB) {
        fx.Set(kStart, 100);
        fx.Set(kCount, 20);
    }
    fx.Construct(c.id);
}

}  // namespace

// Bad blocks at the area's edges, per socket: inside fails the socket with
// one report (operation 6, its own mask, address block x 4096 + 2048, data 0)
// and leaves the block unlisted; the blocks just outside are listed and
// skipped; sockets without such a block pass.
TEST(SkipRequiredGood, BadBlockInTheAreaFailsOnlyItsSocket) {
    for (const AreaCase& c : kAreaCases) {
        SchemeFixture fx;
        SetUpScheme(fx, c);
        const uint32_t last = c.start + c.count - 1;
        const uint32_t after = c.start + c.count;
        // Entry 0: the area's last block; entry 1: its first and the block
        // after it; entry 2: only the block after; entry 3: one far away.
        fx.BadBlocksSet(0, {last});
        fx.BadBlocksSet(1, {c.start, after});
        fx.BadBlocksSet(2, {after});
        fx.BadBlocksSet(3, {500});
        EXPECT_EQ(fx.Scan(), 0);
        const auto& reports = fx.Host().FailReports();
        ASSERT_EQ(reports.size(), 2u) << c.cls;
        EXPECT_EQ(reports[0].dutMask, 1u << 1);
        EXPECT_EQ(reports[0].address, c.start * 4096u + 2048u);
        EXPECT_EQ(reports[1].dutMask, 1u << 0);
        EXPECT_EQ(reports[1].address, last * 4096u + 2048u);
        for (const auto& r : reports) {
            EXPECT_EQ(r.op, AlgorithmTypes::READ);
            EXPECT_EQ(r.data, 0u);
        }
        // Not listed: the failed sockets place as if the area block were good.
        EXPECT_EQ(fx.Placement(0, after + 1), skipexpect::Placement({}, after + 1, 2048)) << c.cls;
        EXPECT_EQ(fx.Placement(1, after + 2), skipexpect::Placement({after}, after + 2, 2048));
        EXPECT_EQ(fx.Placement(2, after + 2), skipexpect::Placement({after}, after + 2, 2048));
        EXPECT_EQ(fx.Placement(3, 510), skipexpect::Placement({500}, 510, 2048));
        char line[160];
        std::snprintf(line, sizeof line,
                      "%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not "
                      "allowed\n",
                      c.cls, int(last), int(c.start), int(last));
        EXPECT_NE(fx.DebugOutput().find(line), std::string::npos) << line;
        // Every reported block counts in the report; only the listed ones show.
        char report[64];
        std::snprintf(report, sizeof report, "Skt3 bad blocks= < 2> found(only  1 listed) %d,",
                      int(after));
        EXPECT_TRUE(fx.EventLogHas(report)) << report;
    }
}

// One block bad in two sockets inside the area: one report per socket; the
// host's answer 0 to a report makes the result nonzero.
TEST(SkipRequiredGood, ReportsPerSocketAndPassesOnTheHostsAnswer) {
    for (const AreaCase& c : kAreaCases) {
        for (uint8_t answer : {uint8_t(1), uint8_t(0)}) {
            SchemeFixture fx;
            SetUpScheme(fx, c);
            fx.Host().FailAnswerSet(answer);
            BadBlockMgr* scheme = fx.Scheme();
            scheme->NewDevicesNotify();
            EXPECT_EQ(scheme->ReportBadBlock(0x5, c.start + 1), answer == 0 ? 1 : 0) << c.cls;
            ASSERT_EQ(fx.Host().FailReports().size(), 2u);
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x1u);
            EXPECT_EQ(fx.Host().FailReports()[1].dutMask, 0x4u);
            EXPECT_EQ(scheme->ReportBadBlock(0x5, c.start + c.count), 0);
            EXPECT_EQ(fx.Host().FailReports().size(), 2u);
        }
    }
}

// Before Initialize the report is refused.
TEST(SkipRequiredGood, ReportBeforeInitializeIsRefused) {
    for (const AreaCase& c : kAreaCases) {
        SchemeFixture fx;
        fx.Set("Bad block handling type", c.id);
        BadBlockMgr* scheme = fx.ConstructOnly();
        const ProgAPIError e = RaisedBy([&] { scheme->ReportBadBlock(1, 5); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.message, "not intialized");
    }
}

// The RGB area 100 + 20: bad block 119 in entry 2 fails
// it alone at 489472; 120 is listed and skipped.
TEST(SkipRequiredGood, RGBAreasLastBlockBadFailsOnlyItsSocket) {
    SchemeFixture fx;
    fx.Set(kStart, 100);
    fx.Set(kCount, 20);
    fx.Construct(kRGB);
    fx.BadBlocksSet(2, {119, 120});
    fx.Scan();
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 4u);
    EXPECT_EQ(fx.Host().FailReports()[0].address, 489472u);
    EXPECT_EQ(fx.Physical(2, 119), 119u);
    EXPECT_EQ(fx.Physical(2, 120), 121u);
    EXPECT_NE(
        fx.DebugOutput().find("RequiredGood Block start=#100, Number of Required good block=#20\n"),
        std::string::npos);
    EXPECT_NE(fx.DebugOutput().find("BBMgr_PalmMP::Initialize ()\n"), std::string::npos);
}

// Inventec's area does not follow the settings (the base's own check of the
// settings still applies to listed blocks).
TEST(SkipRequiredGood, InventecAreaIsFixed) {
    SchemeFixture fx;
    fx.Set(kStart, 1000);
    fx.Set(kCount, 1);
    fx.Construct(kInventec);
    fx.BadBlocksSet(0, {9});
    fx.BadBlocksSet(1, {10});
    fx.BadBlocksSet(2, {500});
    fx.Scan();
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u);
    EXPECT_EQ(fx.Physical(1, 10), 11u);
    // Its Initialize writes the required-good scheme's first line, but reads
    // no area settings and so writes no area line.
    EXPECT_NE(fx.DebugOutput().find("BBMgr_PalmMP::Initialize ()\n"), std::string::npos);
    EXPECT_EQ(fx.DebugOutput().find("RequiredGood Block start="), std::string::npos);
}

// RGB requires both settings (the base reads them as optional); both schemes
// accept only a 64-word spare area.
TEST(SkipRequiredGood, InitializeRefusals) {
    struct Case {
        uint32_t id;
        bool start, count;
        uint32_t spare;
        const char* message;
        const char* file;
    } cases[] = {
        {kRGB, false, true, 64, "Missed Special Feature 'Required good block area: Start block'",
         "BBMgr_Skip_RGB"},
        {kRGB, true, false, 64,
         "Missed Special Feature 'Required good block area: Number of blocks'", "BBMgr_Skip_RGB"},
        {kRGB, true, true, 16, "Only Large page devices supportted by this BBM now",
         "BBMgr_Skip_RGB"},
        {kInventec, false, false, 128, "Only Large page devices supportted by this BBM now",
         "BBMgr_Skip_Inventec"},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.spare_size = c.spare;
        if (c.start) fx.Set(kStart, 3);
        if (c.count) fx.Set(kCount, 3);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(c.id); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.file, c.file);
    }
}

// The mark lists (built but not applied: HasSpecialBBmark is false), by bus
// width; m_spare_size entries ending with the end code.
TEST(SkipRequiredGood, MarkLists) {
    struct Case {
        uint32_t id;
        uint8_t width;
        std::set<uint32_t> positions;
        int16_t code;
    } cases[] = {
        {kRGB, 8, {5}, SPBBMARK_LOWBYTE},
        {kRGB, 16, {0}, SPBBMARK_WORD},
        {kInventec, 8, {5, 21, 37, 53}, SPBBMARK_LOWBYTE_MUST},
        {kInventec, 16, {0}, SPBBMARK_WORD},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.width == 8 ? 2048 : 1024;
        fx.Set(kStart, 0);
        fx.Set(kCount, 0);
        fx.Construct(c.id);
        EXPECT_FALSE(fx.Scheme()->HasSpecialBBmark());
        const int16_t* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        for (uint32_t i = 0; i < 63; ++i)
            EXPECT_EQ(list[i], c.positions.count(i) ? c.code : 0) << c.id << " entry " << i;
        EXPECT_EQ(list[63], SPBBMARK_END);
        fx.Release();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
    SchemeFixture fx;
    fx.geometry.data_width = 32;
    fx.Set(kStart, 0);
    fx.Set(kCount, 0);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kRGB); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "device data width specified niether 16 nor 8!?");
}
