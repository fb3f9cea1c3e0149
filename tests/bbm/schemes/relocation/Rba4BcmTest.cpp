// "BCM Rererved Style" (193) at scheme level: the replacement walk and the
// maps of the table block and its duplicate for a table of bad-block sets,
// each socket's table page byte for byte, the 4096-byte-page table block,
// the reserve running out, and an image larger than the device refused;
// for the whole remap family, a host's "end" answer to a socket failure of
// the scheme's own checks ending the scan.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "tests/bbm/schemes/relocation/RbaTableRef.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 193;

struct Case {
    const char* what;
    std::set<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint32_t>> moved;  // logical -> physical besides identity
    rbaref::Table table;
    uint32_t collision;  // the block named by the socket's table-area failure (0: none)
};

// Worked by hand from the remap rules on 2048 blocks of 2048-byte pages:
// reserve 1984-2047, table block 1952, duplicate 1983.
const std::vector<Case>& Cases() {
    static const std::vector<Case> c = {
        {"no bad blocks", {}, {}, {{}, 0, 2047}, 0},
        {"one bad user block", {100}, {{100, 2047}}, {{{100, 2047}}, 1, 2046}, 0},
        {"a bad top block passed over", {5, 2047}, {{5, 2046}}, {{{5, 2046}}, 2, 2045}, 0},
        // The whole device is image: a moved table block lands on a user
        // block the image is programmed into, and the socket fails.
        {"a bad table block moves up", {1952}, {{1952, 1953}}, {{}, 1, 2046}, 1953},
        {"a bad duplicate moves down", {1983}, {{1983, 1982}}, {{}, 0, 2047}, 1982},
        {"both table blocks past two bad blocks each",
         {9, 1952, 1953, 1982, 1983},
         // 1952 still takes a reserve block (2046); 1953 and up take none.
         {{9, 2047}, {1952, 1954}, {1983, 1981}},
         {{{9, 2047}}, 2, 2045},
         1954},
    };
    return c;
}

}  // namespace

TEST(Rba4Bcm, ReplacementsTableBlocksAndTablePages) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Construct(kId);
        // Socket entry 1 carries the case, the others none.
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 1986u);
        const auto& reports = fx.Host().FailReports();
        if (c.collision == 0) {
            EXPECT_TRUE(reports.empty());
        } else {
            // (1953 and up get no replacement and fail the socket as well.)
            ASSERT_FALSE(reports.empty());
            for (const auto& r : reports) EXPECT_EQ(r.dutMask, 0x2);
            EXPECT_TRUE(fx.EventLogHas("Not enough blocks for bad block table area " +
                                       std::to_string(c.collision) + " on DUT3 \n"));
        }
        for (uint32_t b = 0; b < 2048; ++b) {
            uint32_t want = b;
            for (const auto& [from, to] : c.moved)
                if (from == b) want = to;
            ASSERT_EQ(fx.Physical(1, b), want) << "block " << b;
            ASSERT_EQ(fx.Physical(0, b), b) << "block " << b;
        }
        const std::vector<uint8_t> mine = rbaref::Page(c.table);
        const std::vector<uint8_t> clean = rbaref::Page({{}, 0, 2047});
        for (uint32_t block : {1952u, 1983u}) {
            SCOPED_TRACE(block);
            fx.WindowBlocks(block, 1);
            const testsupport::PageData d = fx.PageGet(block, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            EXPECT_EQ(std::vector<uint8_t>(d.data[1], d.data[1] + mine.size()), mine);
            for (int s : {0, 2, 3})
                EXPECT_EQ(std::vector<uint8_t>(d.data[s], d.data[s] + clean.size()), clean);
            // The other pages of the table blocks are the image's.
            const testsupport::PageData rest = fx.PageGet(block, 1);
            EXPECT_EQ(rest.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_TRUE(fx.PageIs(rest.ForSocket(1), block, 1));
        }
    }
}

// A page of 4096 main bytes puts the table 16 blocks below the reserve; its
// page carries eight sector codes.
TEST(Rba4Bcm, LargePagesPutTheTableSixteenBlocksBelowTheReserve) {
    SchemeFixture fx;
    fx.geometry.page_size = 4096;
    fx.geometry.spare_size = 128;
    fx.Construct(kId);
    fx.BadBlocksSet(2, {40});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(1952, 1);
    EXPECT_EQ(fx.PageGet(1952, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
    fx.WindowBlocks(1968, 1);
    const testsupport::PageData d = fx.PageGet(1968, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const std::vector<uint8_t> want = rbaref::Page({{{40, 2047}}, 1, 2046}, 4096, 128);
    EXPECT_EQ(std::vector<uint8_t>(d.data[2], d.data[2] + want.size()), want);
}

// The reserve's blocks all bad but its lowest, which is never handed out:
// image block 10 gets no replacement and its socket fails instead of
// sending the data elsewhere; the other sockets are untouched.
TEST(Rba4Bcm, AnImageBlockWithoutReplacementFailsItsSocket) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 12;
    fx.geometry.blk_bad_max = 64;
    fx.Construct(kId);
    std::set<uint32_t> bad = {10};
    for (uint32_t b = 1985; b < 2048; ++b) bad.insert(b);
    fx.BadBlocksSet(0, bad);
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas("No good block left to replace bad block 10 on DUT4 \n"))
        << fx.DebugOutput();
    EXPECT_EQ(fx.Physical(0, 10), 10u);
    EXPECT_EQ(fx.Physical(1, 10), 10u);
    fx.WindowBlocks(1952, 1);
    const testsupport::PageData d = fx.PageGet(1952, 0);
    // Its pair still lists it, with replacement 0.
    const std::vector<uint8_t> want = rbaref::Page({{{10, 0}}, 63, 1984});
    EXPECT_EQ(std::vector<uint8_t>(d.data[0], d.data[0] + want.size()), want);
}

// A moved table block or duplicate fails its socket only when the image is
// programmed into the block it lands on; the maps stay as they are.
TEST(Rba4Bcm, AMovedTableBlockFailsItsSocketOnlyOverProgrammedImage) {
    struct MoveCase {
        std::set<uint32_t> bad;
        uint32_t imgBlocks;
        uint32_t collision;  // 0: none
    };
    const MoveCase cases[] = {
        {{1952}, 1954, 1953},        // the image reaches 1953
        {{1952}, 1953, 0},           // the image ends at the table block
        {{1983}, 1983, 1982},        // the image reaches 1982
        {{1983}, 1982, 0},           // the image ends below 1982
        {{1952, 1983}, 1953, 0},     // both moved, neither over the image
        {{1952, 1953}, 1955, 1954},  // past two blocks onto the image (1953 fails too)
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE("image of " + std::to_string(c.imgBlocks) + " blocks, first bad " +
                     std::to_string(*c.bad.begin()));
        SchemeFixture fx;
        fx.geometry.img_blocks = c.imgBlocks;
        fx.Construct(kId);
        fx.BadBlocksSet(2, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        const uint32_t table = c.bad.count(1952) ? (c.bad.count(1953) ? 1954u : 1953u) : 1952u;
        EXPECT_EQ(fx.Physical(2, 1952), table);
        EXPECT_EQ(fx.Physical(2, 1983), c.bad.count(1983) ? 1982u : 1983u);
        const auto& reports = fx.Host().FailReports();
        if (c.collision == 0) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_FALSE(reports.empty());
        for (const auto& r : reports) EXPECT_EQ(r.dutMask, 0x4);
        EXPECT_TRUE(fx.EventLogHas("Not enough blocks for bad block table area " +
                                   std::to_string(c.collision) + " on DUT2 \n"));
    }
}

TEST(Rba4Bcm, AnImageLargerThanTheDeviceIsRefused) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 2049;
    const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Image blks exceed device blks");
}

// A socket failure found by the scheme's own checks after the standard ones
// (no block left to replace a bad block, a bad table block, a bad block 0)
// ends the scan when the host answers that report with "end", and only then.
TEST(RbaFamily, TheHostsEndAnswerToTheSchemesOwnFailureEndsTheScan) {
    struct FailCase {
        const char* what;
        uint32_t id;
        uint32_t devBlocks;
        uint32_t badMax;
        uint32_t imgBlocks;
        std::set<uint32_t> bad;
        size_t endAt;  // the report the host answers with "end" (1 = first)
        const char* text;
    };
    std::set<uint32_t> reserveGone = {10};
    for (uint32_t b = 1985; b < 2048; ++b) reserveGone.insert(b);
    std::set<uint32_t> hyundaiFull;
    for (uint32_t b = 1; b <= 40; ++b) hyundaiFull.insert(b);
    const FailCase cases[] = {
        {"193, no block left", 193, 2048, 64, 60, reserveGone, 1,
         "No good block left to replace bad block 10 on DUT4 \n"},
        {"193, moved table block over the image",
         193,
         2048,
         40,
         1954,
         {1952},
         1,
         "Not enough blocks for bad block table area 1953 on DUT4 \n"},
        {"218, no block left", 218, 2048, 40, 60, hyundaiFull, 1,
         "No good block left to replace bad block 40 on DUT4 \n"},
        {"218, bad table block",
         218,
         2048,
         40,
         60,
         {2047},
         1,
         "Not enough blocks for bad block table area 2046 on DUT4 \n"},
        // The standard check reports block 0 first; the host goes on there.
        {"275, bad block 0", 275, 2048, 40, 60, {0}, 2, "0 block is bad block on DUT4 \n"},
        {"280, bad block 0", 280, 4096, 40, 60, {0}, 2, "0 block is bad block on DUT4 \n"},
    };
    for (const FailCase& c : cases) {
        for (bool end : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (end ? ", host ends" : ", host goes on"));
            SchemeFixture fx;
            fx.geometry.dev_blocks = c.devBlocks;
            fx.geometry.img_blocks = c.imgBlocks;
            fx.geometry.blk_bad_max = c.badMax;
            fx.Construct(c.id);
            fx.BadBlocksSet(0, c.bad);
            sim::SimHost& host = fx.Host();
            const size_t endAt = end ? c.endAt : 0;
            host.FailPolicySet([&host, endAt](const sim::SimHost::FailReport&) -> uint8_t {
                return host.FailReports().size() == endAt ? 0 : 1;
            });
            EXPECT_EQ(fx.Scan(), end ? 1 : 0);
            EXPECT_TRUE(fx.EventLogHas(c.text)) << fx.DebugOutput();
            ASSERT_GE(host.FailReports().size(), c.endAt);
            EXPECT_EQ(host.FailReports()[c.endAt - 1].dutMask, 0x1);
        }
    }
}
