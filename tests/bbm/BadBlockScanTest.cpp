// What the base class does with a bad-block scan: the per-socket lists and
// their limit, the required-good area, block 0, the report in the event log
// and the failure reports to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tests/bbm/BadBlockReport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

std::set<uint32_t> Range(uint32_t first, uint32_t count) {
    std::set<uint32_t> s;
    for (uint32_t i = 0; i < count; ++i) s.insert(first + i);
    return s;
}

// The event-log entries that belong to the bad-block report.
std::vector<std::string> ReportEntries(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& e : log) {
        if (e.rfind("Skt", 0) == 0 && e.find(" bad blocks= ") != std::string::npos)
            in = true;
        else if (e.rfind("To many", 0) == 0 || e.rfind("Block 0", 0) == 0 ||
                 e.rfind("Bad block in", 0) == 0)
            in = false;
        if (in) out.push_back(e);
    }
    return out;
}

}  // namespace

// The limit: a list keeps the lowest m_blk_bad_max + 1 bad blocks; more
// listed than m_blk_bad_max fails the socket with "need" = listed + 1, after
// the report was posted, and cuts the list.
TEST(BadBlockScan, BadBlockLimit) {
    struct Case {
        uint32_t bad;            // bad blocks of socket entry 0, from block 100 on
        uint32_t listed;         // list entries after the scan
        const char* reportHead;  // first report entry starts so
        bool fails;
    } cases[] = {
        {45, 40, "Skt4 bad blocks= <45> found(only 41 listed) 100, 101,", true},
        {41, 40, "Skt4 bad blocks= <41> 100, 101,", true},
        {40, 40, "Skt4 bad blocks= <40> 100, 101,", false},
        {0, 0, "Skt4 bad blocks= < 0>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        SchemeFixture fx;
        fx.Construct(1);
        fx.BadBlocksSet(0, Range(100, c.bad));
        EXPECT_EQ(fx.Scan(), 0);
        const std::vector<std::string> log = fx.EventLog();
        const std::vector<std::string> report = ReportEntries(log);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report[0].rfind(c.reportHead, 0), 0u) << report[0];
        // Every piece of the report fits an event-log entry; together they
        // list the blocks the list held before the cut (at most 41).
        std::string all;
        for (const std::string& e : report) {
            if (e.rfind("Skt3", 0) == 0) break;
            EXPECT_LE(e.size(), 85u) << e;
            all += e;
        }
        const uint32_t shown = std::min<uint32_t>(c.bad, 41);
        for (uint32_t i = 0; i < shown; ++i)
            EXPECT_NE(all.find(" " + std::to_string(100 + i) + ","), std::string::npos) << i;
        EXPECT_EQ(all.find(" " + std::to_string(100 + shown) + ","), std::string::npos);

        const std::string limit = "To many bad blocks on Skt4, need:42 blocks";
        const auto at = std::find(log.begin(), log.end(), limit);
        const auto& reports = fx.Host().FailReports();
        if (c.fails) {
            ASSERT_NE(at, log.end());
            // The report comes first, the limit text after it.
            EXPECT_LT(std::find(log.begin(), log.end(), report[0]), at);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(reports[0].dutMask, 0x1);
            EXPECT_EQ(reports[0].address, 0u);
            EXPECT_EQ(reports[0].data, 1);
        } else {
            EXPECT_EQ(at, log.end());
            EXPECT_TRUE(reports.empty());
        }
        // The report asked again after the scan: the list as it stands.
        const bbreport::Report now = bbreport::ReportNow(fx, 0);
        EXPECT_EQ(now.found, c.bad);
        ASSERT_EQ(now.listed.size(), c.listed);
        for (uint32_t i = 0; i < c.listed; ++i) EXPECT_EQ(now.listed[i], 100 + i);
    }
}

// The report's exact texts: one per socket, Skt4 (entry 0) first, an
// inactive socket shown as disabled and never failed.
TEST(BadBlockScan, ReportTexts) {
    SchemeFixture fx;
    fx.Construct(1);
    fx.Host().EventLogClear();
    fx.ActiveDUTMaskSet(0xB);  // entry 2 (Skt2) out
    fx.BadBlocksSet(0, {5, 17, 300});
    fx.BadBlocksSet(1, {});
    fx.BadBlocksSet(2, {0, 1, 2});  // would fail if it were scanned
    fx.BadBlocksSet(3, {2047});
    EXPECT_EQ(fx.Scan(), 0);
    const std::vector<std::string> expected = {
        "Skt4 bad blocks= < 3> 5, 17, 300,",
        "Skt3 bad blocks= < 0>",
        "Skt2 bad blocks= <disabled> ",
        "Skt1 bad blocks= < 1> 2047,",
    };
    EXPECT_EQ(fx.EventLog(), expected);  // one report
    EXPECT_TRUE(fx.Host().FailReports().empty());
}

// The report of a long list fills each event-log entry up to 85 characters
// (an entry of exactly 85 is not split) and lists the blocks the list held
// before the limit cut them.
TEST(BadBlockScan, ReportPiecesFillUpTo85Characters) {
    SchemeFixture fx;
    fx.Construct(1);
    fx.BadBlocksSet(0, Range(100, 45));
    fx.Host().EventLogClear();
    fx.Scan();
    const std::vector<std::string> expected = {
        "Skt4 bad blocks= <45> found(only 41 listed) 100, 101, 102, 103, 104, 105, 106, 107,",
        " 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124,",
        " 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140,",
        "Skt3 bad blocks= < 0>",
        "Skt2 bad blocks= < 0>",
        "Skt1 bad blocks= < 0>",
        "To many bad blocks on Skt4, need:42 blocks",
    };
    EXPECT_EQ(fx.EventLog(), expected);
    EXPECT_EQ(expected[1].size(), 85u);
}

// Block 0 and the required-good area: at most one text per socket, the
// limit first, then the first offending list entry.
TEST(BadBlockScan, BlockZeroAndRequiredGoodArea) {
    struct Case {
        uint32_t start, size;
        std::set<uint32_t> bad;
        const char* text;  // null: the socket passes
    } cases[] = {
        {0, 0, {0}, "Block 0 is bad on Skt4"},
        {0, 0, {1, 2, 2047}, nullptr},  // no area: nothing else fails
        {100, 20, {99, 120}, nullptr},  // just outside on both sides
        {100, 20, {100}, "Bad block in Required good block area on Skt4"},
        {100, 20, {119}, "Bad block in Required good block area on Skt4"},
        {0, 10, {0, 5}, "Block 0 is bad on Skt4"},  // the first entry decides
        {0, 10, {5}, "Bad block in Required good block area on Skt4"},
        {2040, 8, {2047}, "Bad block in Required good block area on Skt4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.size);
        SchemeFixture fx;
        fx.Set("Required good block area: Start block", c.start);
        fx.Set("Required good block area: Number of blocks", c.size);
        fx.Construct(1);
        // The area as it landed: a first scan in which socket entry 2 has
        // bad blocks at both ends of the area (fails) and entry 3 just
        // outside it on both sides (passes).
        std::set<uint32_t> inside, outside;
        if (c.size != 0) inside = {c.start, c.start + c.size - 1};
        if (c.start != 0) outside.insert(c.start - 1);
        if (c.start + c.size < 2048) outside.insert(c.start + c.size);
        inside.erase(0);
        outside.erase(0);
        fx.BadBlocksSet(2, inside);
        fx.BadBlocksSet(3, outside);
        fx.Scan();
        EXPECT_EQ(fx.EventLogHas("Bad block in Required good block area on Skt2"), !inside.empty());
        ASSERT_EQ(fx.Host().FailReports().size(), inside.empty() ? 0u : 1u);
        if (!inside.empty()) {
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x4);
        }
        fx.Host().FailReportClear();
        fx.Host().EventLogClear();
        fx.BadBlocksSet(2, {});
        fx.BadBlocksSet(3, {});

        fx.BadBlocksSet(0, c.bad);
        fx.BadBlocksSet(1, c.bad);  // the same blocks on a second socket
        fx.Scan();
        const auto& reports = fx.Host().FailReports();
        if (c.text == nullptr) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        EXPECT_TRUE(fx.EventLogHas(c.text));
        std::string second = c.text;
        second.replace(second.size() - 1, 1, "3");
        EXPECT_TRUE(fx.EventLogHas(second));
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].dutMask, 0x1);
        EXPECT_EQ(reports[1].dutMask, 0x2);
    }
}

// Too many bad blocks on a socket whose block 0 is bad too: one text only.
TEST(BadBlockScan, OneTextPerSocket) {
    SchemeFixture fx;
    fx.Set("Required good block area: Number of blocks", 50);
    fx.Construct(1);
    fx.BadBlocksSet(3, Range(0, 45));
    fx.Scan();
    size_t texts = 0;
    for (const std::string& e : fx.EventLog())
        if (e.rfind("To many", 0) == 0 || e.rfind("Block 0", 0) == 0 ||
            e.rfind("Bad block in", 0) == 0)
            ++texts;
    EXPECT_EQ(texts, 1u);
    EXPECT_TRUE(fx.EventLogHas("To many bad blocks on Skt1, need:42 blocks"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x8);
}

// The host's answer to a failure report: 0 asks to end, and the result says so.
TEST(BadBlockScan, HostAnswerEndsThePowerUp) {
    struct Case {
        int endOn;  // the socket entry whose report the host answers with 0 (-1: none)
        int result;
    } cases[] = {{-1, 0}, {0, 1}, {2, 1}};
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.Construct(1);
        fx.Host().FailPolicySet([&](const sim::SimHost::FailReport& r) -> uint8_t {
            return c.endOn >= 0 && r.dutMask == (1u << c.endOn) ? 0 : 1;
        });
        fx.BadBlocksSet(0, {0});
        fx.BadBlocksSet(2, {0});
        EXPECT_EQ(fx.Scan(), c.result) << c.endOn;
        // Both sockets are reported whatever the first answer was.
        EXPECT_EQ(fx.Host().FailReports().size(), 2u);
    }
}

// The identity scheme checks nothing after the scan but still reports.
TEST(BadBlockScan, NoneChecksNothing) {
    SchemeFixture fx;
    fx.Set("Required good block area: Number of blocks", 100);
    fx.Construct(0);
    fx.Host().EventLogClear();
    fx.BadBlocksSet(0, Range(0, 60));
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    EXPECT_EQ(fx.EventLog().front().rfind("Skt4 bad blocks= <60> found(only 41 listed) 0, 1,", 0),
              0u);
    EXPECT_EQ(bbreport::ReportNow(fx, 0).listed.size(), 41u);  // never cut
}

// A new scan with new devices starts from empty lists.
TEST(BadBlockScan, NewDevicesReplaceTheLists) {
    SchemeFixture fx;
    fx.Construct(1);
    fx.BadBlocksSet(0, Range(10, 45));
    fx.BadBlocksSet(1, {3});
    fx.Scan();
    fx.BadBlocksSet(0, {7});
    fx.BadBlocksSet(1, {});
    fx.Scan();
    // Two scans, two reports.
    size_t reports = 0;
    for (const std::string& e : fx.EventLog()) reports += e.rfind("Skt4 bad blocks= ", 0) == 0;
    EXPECT_EQ(reports, 2u);
    EXPECT_EQ(fx.Physical(0, 7), 8u);
    EXPECT_EQ(fx.Physical(1, 3), 3u);
    const bbreport::Report r0 = bbreport::ReportNow(fx, 0);
    EXPECT_EQ(r0.found, 1u);
    EXPECT_EQ(r0.listed, std::vector<uint32_t>{7});
    const bbreport::Report r1 = bbreport::ReportNow(fx, 1);
    EXPECT_EQ(r1.found, 0u);
    EXPECT_TRUE(r1.listed.empty());
    // An entry past the list's count shows nowhere: read from the list.
    EXPECT_EQ(fx.Scheme()->m_bad_blk_list[0][1].dwBlock, 0u);  // cleared, not left over
}

// The area must lie on the device; the sum is taken without wrapping.
TEST(BadBlockScan, RequiredGoodAreaBounds) {
    struct Case {
        uint32_t start, size;
        bool accepted;
    } cases[] = {
        {2000, 48, true},           {2000, 49, false}, {2048, 0, true}, {0, 2048, true},
        {0xFFFFFFF0u, 0x20, false},  // wraps to 0x10 in 32 bits
        {0x10, 0xFFFFFFF8u, false},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.Set("Required good block area: Start block", c.start);
        fx.Set("Required good block area: Number of blocks", c.size);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(1); });
        if (c.accepted) {
            EXPECT_EQ(e.code, 0u) << c.start << "+" << c.size;
        } else {
            EXPECT_EQ(e.code, host_error::kSetting) << c.start << "+" << c.size;
            EXPECT_EQ(e.message, "NeededGoodBlock area exceeds device size.");
            EXPECT_EQ(e.file, "BadBlockMgr");
        }
    }
}

// The scan's calls refuse to run on a scheme that was never initialised.
TEST(BadBlockScan, NotInitialized) {
    SchemeFixture fx;
    fx.Set("Bad block handling type", 1);
    BadBlockMgr* m = fx.ConstructOnly();
    for (int call = 0; call < 2; ++call) {
        const ProgAPIError e = RaisedBy([&] {
            if (call == 0)
                m->ReportBadBlock(1, 5);
            else
                m->NewDevicesNotify();
        });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.message, "not intialized");
    }
}
