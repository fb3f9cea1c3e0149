// The zoned schemes "1000 Logical Block Skip" (21) and "1000 Logical Block
// Skip 2.0" (54): zones of 1024 blocks with 1000 logical blocks each.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "sim/host/SimHost.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// The n-th block of zone z's blocks [1024 z, end) that is not bad.
uint32_t NthGoodInZone(const std::set<uint32_t>& bad, uint32_t zone, uint32_t n) {
    for (uint32_t b = zone * 1024;; ++b) {
        if (bad.count(b)) continue;
        if (n-- == 0) return b;
    }
}

// Zone and index within the zone of a logical block.
struct Slot {
    uint32_t zone, index;
};
Slot SlotOf(uint32_t id, uint32_t logical) {
    if (id == 54) return {logical / 1000, logical % 1000};
    if (logical <= 1000) return {0, logical};
    return {(logical - 1) / 1000, (logical - 1) % 1000};
}

std::set<uint32_t> Range(uint32_t first, uint32_t count) {
    std::set<uint32_t> s;
    for (uint32_t i = 0; i < count; ++i) s.insert(first + i);
    return s;
}

}  // namespace

TEST(ZoneSkip1000, PlacementKeepsEveryLogicalBlockInItsZone) {
    const std::set<uint32_t> bad[4] = {{}, {5}, {1030, 1031, 1500}, {700, 1023, 1024, 2047}};
    for (uint32_t id : {21u, 54u}) {
        SCOPED_TRACE("id " + std::to_string(id));
        SchemeFixture fx;
        fx.Construct(id);
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
        ASSERT_EQ(fx.Scan(), 0);
        ASSERT_EQ(fx.Scheme()->NumBlocksProgGet(), id == 21 ? 2001u : 2000u);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), fx.Scheme()->NumBlocksProgGet());
        for (int s = 0; s < 4; ++s) {
            const std::vector<uint32_t> got = fx.Placement(s);
            for (uint32_t l = 0; l < got.size(); ++l) {
                const Slot slot = SlotOf(id, l);
                ASSERT_EQ(got[l], NthGoodInZone(bad[s], slot.zone, slot.index))
                    << "socket entry " << s << " logical " << l;
            }
        }
    }
}

// Logical blocks at zone starts and ends, with and without a bad block in
// their zone, land where each zone's own skip walk puts them; a socket
// without bad blocks keeps the zone slots.
TEST(ZoneSkip1000, PlacementsAtZoneEdgesAndAroundBadBlocks) {
    struct Case {
        uint32_t id;
        std::set<uint32_t> bad;  // socket entry 1
        uint32_t logical, physical;
    };
    const Case cases[] = {
        {21, {}, 0, 0},        {21, {}, 1000, 1000},     {21, {}, 1001, 1024},
        {21, {}, 2000, 2023},  {21, {5}, 5, 6},          {21, {5}, 1000, 1001},
        {21, {5}, 1001, 1024}, {21, {5}, 4, 4},          {54, {}, 999, 999},
        {54, {}, 1000, 1024},  {54, {1030}, 1006, 1031}, {54, {1030}, 1005, 1029},
        {54, {5}, 1000, 1024}, {54, {1024}, 1000, 1025},
    };
    for (const auto& c : cases) {
        SchemeFixture fx;
        fx.Construct(c.id);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(1, c.logical), c.physical)
            << "id " << c.id << " logical " << c.logical;
        EXPECT_EQ(fx.Physical(0, c.logical),
                  SlotOf(c.id, c.logical).zone * 1024 + SlotOf(c.id, c.logical).index)
            << "socket entry 0 has no bad blocks";
    }
}

TEST(ZoneSkip1000, PerZoneLimit) {
    // 21 allows 22 bad blocks per zone; 54 fails a zone with more than the
    // 24 spare blocks it has, which would push its last logical blocks onto
    // the next zone's.
    struct Case {
        uint32_t id;
        uint32_t zone, count;
        bool fails;
    };
    const Case cases[] = {
        {21, 1, 22, false}, {21, 1, 23, true}, {21, 0, 23, true},  {54, 1, 24, false},
        {54, 1, 25, true},  {54, 0, 25, true}, {54, 0, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " zone " + std::to_string(c.zone) + " count " +
                     std::to_string(c.count));
        SchemeFixture fx;
        fx.Construct(c.id);
        fx.BadBlocksSet(1, Range(c.zone * 1024 + 100, c.count));
        fx.BadBlocksSet(3, Range(c.zone * 1024 + 200, 10));
        EXPECT_EQ(fx.Scan(), 0);
        const auto& reports = fx.Host().FailReports();
        const std::string text = "Too many bad blocks in DUT2 (Zone " + std::to_string(c.zone) +
                                 ": " + std::to_string(c.count) + " blks)";
        if (c.fails) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].dutMask, 0x2);
            EXPECT_EQ(reports[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(reports[0].address, 0u);
            EXPECT_EQ(reports[0].data, 1u);
            EXPECT_TRUE(fx.EventLogHas(text));
        } else {
            EXPECT_TRUE(reports.empty());
            // Every logical block of the zone still finds its own block.
            const uint32_t first =
                c.id == 21 ? (c.zone == 0 ? 0 : 1000 * c.zone + 1) : 1000 * c.zone;
            const uint32_t count = (c.id == 21 && c.zone == 0) ? 1001 : 1000;
            EXPECT_LT(fx.Physical(1, first + count - 1), (c.zone + 1) * 1024);
        }
    }
}

TEST(ZoneSkip1000, OneFailurePerSocketAndTheHostsAnswer) {
    for (uint32_t id : {21u, 54u}) {
        SchemeFixture fx;
        fx.Construct(id);
        fx.BadBlocksSet(0, Range(10, 30));    // zone 0 over the limit
        fx.BadBlocksSet(2, Range(1030, 30));  // zone 1 over the limit
        fx.Host().FailAnswerSet(0);           // the host ends the operation
        EXPECT_EQ(fx.Scan(), 1) << id;
        const auto& reports = fx.Host().FailReports();
        ASSERT_EQ(reports.size(), 2u) << id;
        EXPECT_EQ(reports[0].dutMask, 0x1);
        EXPECT_EQ(reports[1].dutMask, 0x4);
        EXPECT_TRUE(fx.EventLogHas("Too many bad blocks in DUT1 (Zone 0: 30 blks)"));
        EXPECT_TRUE(fx.EventLogHas("Too many bad blocks in DUT3 (Zone 1: 30 blks)"));
    }
    // The standard checks come first: a bad block 0 fails the socket there
    // and the host's "end" stops before the zone check.
    SchemeFixture fx;
    fx.Construct(21);
    fx.BadBlocksSet(0, {0});
    fx.BadBlocksSet(1, Range(10, 30));
    fx.Host().FailAnswerSet(0);
    EXPECT_EQ(fx.Scan(), 1);
    EXPECT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt4"));
}

TEST(ZoneSkip1000, DeviceSizes) {
    for (uint32_t id : {21u, 54u}) {
        SCOPED_TRACE("id " + std::to_string(id));
        {
            SchemeFixture fx;
            fx.geometry.dev_blocks = 1023;
            fx.geometry.img_blocks = 1023;
            const ProgAPIError e = RaisedBy([&] { fx.Construct(id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message,
                      "Device does not contain the correct number of blocks for this method");
        }
        // 1500 blocks: one whole zone; the rest of the device still takes
        // logical blocks, without a zone limit.
        SchemeFixture fx;
        fx.geometry.dev_blocks = 1500;
        fx.geometry.img_blocks = 1500;
        fx.Construct(id);
        EXPECT_EQ(fx.Scan(), 0);
        const uint32_t n = fx.Scheme()->NumBlocksProgGet();
        EXPECT_EQ(n, id == 21 ? 1477u : 1476u);
        EXPECT_EQ(fx.Physical(0, id == 21 ? 1001 : 1000), 1024u);
        EXPECT_EQ(fx.Physical(0, n - 1), 1499u);
        fx.BadBlocksSet(2, Range(1100, 23));
        EXPECT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.Host().FailReports().empty());
        EXPECT_EQ(fx.Physical(2, id == 21 ? 1001 : 1000), 1024u);
        // The partial zone's bad blocks push its last blocks past the device.
        const ProgAPIError e = RaisedBy([&] { fx.Physical(2, n - 1); });
        EXPECT_EQ(e.code, host_error::kOutsideImage);
        EXPECT_EQ(e.file,
                  id == 21 ? "BBMgr_1000_Logical_Block_Skip" : "BBMgr_1000_Logical_Block_Skip_2");
    }
}

TEST(ZoneSkip1000, MarkOffsetSetting) {
    struct Case {
        uint32_t id;
        bool set;
        uint32_t value, page_size;
        uint32_t offset;  // 0xFFFFFFFF: error 553 at construction
    };
    const Case cases[] = {
        {21, false, 0, 2048, 0}, {21, true, 1, 2048, 53},        {21, true, 2, 2048, 0},
        {21, true, 0, 2048, 0},  {21, true, 1, 512, 0xFFFFFFFF}, {54, true, 1, 2048, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " value " + std::to_string(c.value));
        SchemeFixture fx;
        fx.geometry.page_size = c.page_size;
        fx.geometry.img_blocks = 10;
        fx.geometry.pages_per_blk = 2;
        if (c.set) fx.Set("Bad Block Marker Offset", c.value);
        if (c.offset == 0xFFFFFFFF) {
            const ProgAPIError e = RaisedBy([&] { fx.Construct(c.id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(e.file, "BBMgr_1000_Logical_Block_Skip");
            // The refused object left the aligned buffer: another scheme fits.
            fx.Set("Bad Block Marker Offset", 0);
            EXPECT_NE(fx.Construct(c.id), nullptr);
        } else {
            fx.Construct(c.id);
            EXPECT_EQ(fx.MarkOffset(), c.offset);
        }
    }
}

TEST(ZoneSkip1000, DebugLines) {
    const std::pair<uint32_t, const char*> cases[] = {{21, "BBMgr_1000_Logical_Block_Skip: dtor\n"},
                                                      {54, "BBMgr_2_1000_LogBlock_Skip: dtor\n"}};
    for (auto [id, line] : cases) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        fx.geometry.pages_per_blk = 2;
        fx.Construct(id);
        fx.Release();
        const std::string out = fx.DebugOutput();
        EXPECT_NE(out.find(std::string(line) + "BadBlockMgr: dtor\n"), std::string::npos) << out;
    }
}
