// The gap-flagging partition frame of the table schemes, through scheme 308
// (the frame with two table blocks of its own) and 117 (its "SMP" names):
// the gaps between the partitions' data are flagged off, the layouts whose
// gap counts would wrap are refused before any flag is set, the partitions
// skip their bad blocks and blocks outside every partition stay unmapped,
// the mark list comes from the settings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/mtdbbt/BBMgr_GapFrame.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::FlaggedOff;
using qmptest::kUnused;
using qmptest::LayoutSet;
using qmptest::Part;
using qmptest::Range;
using qmptest::Union;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kSony = 308;
constexpr uint32_t kDev = 2048;

// Sixteen partitions of 100 blocks, 90 of data each.
std::vector<Part> SixteenParts() {
    std::vector<Part> parts;
    for (uint32_t j = 0; j < 16; ++j) parts.push_back({100 * j, 100 * j + 99, 90});
    return parts;
}

}  // namespace

TEST(GapFrame, FlagsTheBlocksBetweenThePartitionsData) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::set<uint32_t> off;  // the scheme's table blocks 2046, 2047 stay on
        // The gaps below the data of partitions 1 to 3 (or, for the first
        // partition not in use, below the device end): the block each ends
        // below and its length, the table blocks counted with the last one
        // (the frame flags them off with the gap, the scheme back on).
        std::vector<std::pair<uint32_t, uint32_t>> gaps;
    };
    const Case cases[] = {
        {"two partitions",
         {{0, 99, 90}, {100, 2047, 1900}},
         Union({Range(90, 99), Range(2000, 2045)}),
         {{0, 0}, {100, 10}, {kDev, 48}}},
        {"the first partition above block 0",
         {{5, 99, 90}, {100, 2047, 1900}},
         Union({Range(0, 4), Range(95, 99), Range(2000, 2045)}),
         {{5, 5}, {100, 5}, {kDev, 48}}},
        {"partition 16 in use: its tail", SixteenParts(), {}, {{0, 0}, {100, 10}, {200, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        LayoutSet(fx, c.parts);
        fx.Construct(kSony);
        std::set<uint32_t> want = c.off;
        if (c.parts.size() == 16) {
            for (uint32_t j = 0; j < 16; ++j) {
                const auto g = Range(100 * j + 90, 100 * j + 99);
                want.insert(g.begin(), g.end());
            }
            const auto tail = Range(1600, 2045);
            want.insert(tail.begin(), tail.end());
        }
        const std::set<uint32_t> off = FlaggedOff(fx.Host(), kDev);
        EXPECT_EQ(off, want);
        for (const auto& [end, length] : c.gaps) {
            uint32_t run = 0;
            while (run < end && (off.count(end - 1 - run) || end - 1 - run >= kDev - 2)) ++run;
            EXPECT_EQ(run, length) << "the gap below block " << end;
        }
    }
}

TEST(GapFrame, LayoutsWhoseGapsWouldWrapAreRefusedBeforeAnyFlag) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        const char* text;
    };
    const Case cases[] = {
        {"a partition in use after one that is not",
         {{0, 9, 5}, {kUnused, kUnused, 0}, {20, 29, 5}},
         "Partition layout refused: partition 3 is in use after partition 2"},
        {"overlapping partitions",
         {{0, 50, 5}, {50, 99, 5}},
         "Partition layout refused: partition 2"},
        {"partitions out of order",
         {{100, 199, 5}, {0, 99, 5}},
         "Partition layout refused: partition 2"},
        {"a Length above the partition",
         {{0, 9, 11}},
         "Partition layout refused: partition 1 Length 11"},
        {"an End beyond the device",
         {{0, kDev + 1, 10}},
         "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        LayoutSet(fx, c.parts);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kSony); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message.rfind(c.text, 0), 0u) << e.message;
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(GapFrame, PartitionsSkipTheirBadBlocksAndTheRestIsUnmapped) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}, {200, 2047, 1800}});
    fx.Construct(kSony);
    fx.BadBlocksSet(1, {10, 11});
    fx.BadBlocksSet(2, Range(89, 99));  // eleven in partition 1: one more than it absorbs
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(1, 9), 9u);
    EXPECT_EQ(fx.Physical(1, 10), 12u);
    EXPECT_EQ(fx.Physical(1, 11), 13u);
    EXPECT_EQ(fx.Physical(0, 10), 10u);
    for (uint32_t k : {100u, 150u, 199u}) EXPECT_EQ(fx.Physical(1, k), kUnused) << k;
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 0 on SKT 2 \n"));
    for (const auto& r : fx.Host().FailReports()) EXPECT_EQ(r.dutMask, 0x4);
}

TEST(GapFrame, EndOnTheDeviceSizeIsCaughtByTheMapping) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, kDev, 100}});
    fx.Construct(kSony);
    const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
}

TEST(GapFrame, MarkListFromTheSettings) {
    struct Case {
        const char* what;
        uint32_t scheme;
        uint32_t pageWords, spareWords;
        uint32_t valid, offset;
        std::set<uint32_t> marked;  // entries with code 3
        uint32_t entries;
    };
    const Case cases[] = {
        {"2048-byte pages", kSony, 2048, 64, 0, 0, {0}, 64},
        {"2048-byte pages, marker at 5", kSony, 2048, 64, 1, 5, {0, 5}, 64},
        // The scheme with no table partition of its own takes small pages.
        {"512-byte pages", 313, 512, 16, 0, 0, {0, 5}, 16},
        {"8192-byte pages, which only this scheme takes", 313, 8192, 256, 1, 200, {0, 200}, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.page_size = c.pageWords;
        fx.geometry.spare_size = c.spareWords;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = 512;
        LayoutSet(fx, {{0, 511, 500}});
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        if (c.scheme == 313) {
            fx.Set("QMP Partition 1 Length", 512);
            fx.Set("Version Number", 1);
            for (uint32_t n = 1; n <= 16; ++n)
                fx.Set("QMP Partition " + std::to_string(n) + " Attribute", 0xFFFFFFFFu);
        }
        fx.Construct(c.scheme);
        const int16_t* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        for (uint32_t i = 0; i + 1 < c.entries; ++i)
            EXPECT_EQ(list[i], c.marked.count(i) ? 3 : 0) << i;
        EXPECT_EQ(list[c.entries - 1], 15);
    }
}

TEST(GapFrame, MarkerOffsetOnTheEndCodeAndOtherMainAreasAreRefused) {
    {
        SchemeFixture fx;
        LayoutSet(fx, {{0, 2047, 2000}});
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", 63);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kSony); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
    {
        SchemeFixture fx;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        LayoutSet(fx, {{0, 2047, 2000}});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kSony); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Page Size is not supported");
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(GapFrame, L5000ReadsTheSmpNames) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 2047, 2000}});
    const ProgAPIError e = RaisedBy([&] { fx.Construct(117); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Missing parameter: SMP Partition 1 Start");
}
