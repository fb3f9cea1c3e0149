// The Visteon UBI partitions through the scheme fixture: strict partitions
// below "MTD1 Start block" that fail a socket without room, UBI partitions
// after it that drop the blocks that do not fit, the blocks kept out of the
// program, the special mark list, and settings refused before anything is
// selected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/schemes/ftl/BBMgr_Visteon_UBI.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"
#include "alg/include/ResultCodes.h"

using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
const std::vector<e2e::Partition> kTwo = {{0, 99, 90}, {100, 2047, 1800}};

void Partitions(SchemeFixture& fx, const std::vector<e2e::Partition>& parts) {
    for (uint32_t j = 0; j < 256; ++j) {
        const e2e::Partition p = j < parts.size() ? parts[j] : e2e::Partition();
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", p.start);
        fx.Set(base + "End", p.end);
        fx.Set(base + "Length", p.length);
    }
}

std::set<uint32_t> Range(uint32_t from, uint32_t to) {
    std::set<uint32_t> s;
    for (uint32_t b = from; b < to; ++b) s.insert(b);
    return s;
}

}  // namespace

TEST(VisteonUbi, Registration) {
    zonecheck::ExpectRegistration(276, "BBM_Visteon_UBI", "BBMgr_Visteon_UBI");
}

TEST(VisteonUbi, BlocksOutsideThePartitionsDataAreNotProgrammed) {
    SchemeFixture fx;
    Partitions(fx, kTwo);
    fx.Set("MTD1 Start block", 100);
    fx.Construct(276);
    for (uint32_t b = 0; b < 2048; ++b) {
        const bool data = b < 90 || (b >= 100 && b < 1900);
        ASSERT_EQ(fx.Host().FlagGet(1, b), data ? 1 : 0) << b;
    }
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2048u);
}

TEST(VisteonUbi, StrictPartitionsFailTheSocketUbiPartitionsDropWhatDoesNotFit) {
    struct Case {
        const char* what;
        bool mtd1Given;
        uint32_t mtd1;
        bool socketFails;
    } cases[] = {
        {"partition 1 strict, partition 2 UBI", true, 100, true},
        {"no strict partition", true, 0, false},
        {"no MTD1 setting: every partition strict", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.blk_bad_max = 250;
        Partitions(fx, kTwo);
        if (c.mtd1Given) fx.Set("MTD1 Start block", c.mtd1);
        fx.Construct(276);
        fx.BadBlocksSet(1, Range(10, 22));    // 12 bad blocks in [0, 99]
        fx.BadBlocksSet(2, Range(200, 400));  // 200 in [100, 2047]
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.EventLogHas("Not enough blocks in partition 0 on SKT 3 \n"),
                  c.socketFails || !c.mtd1Given);
        EXPECT_EQ(fx.EventLogHas("Not enough blocks in partition 1 on SKT 2 \n"), !c.mtd1Given);
        EXPECT_EQ(fx.Physical(1, 87), 99u);
        EXPECT_EQ(fx.Physical(1, 88), kNone);
        EXPECT_EQ(fx.Physical(1, 89), kNone);
        EXPECT_EQ(fx.Physical(2, 1847), 2047u);
        EXPECT_EQ(fx.Physical(2, 1848), kNone);
        EXPECT_EQ(fx.Physical(2, 1899), kNone);
        EXPECT_EQ(fx.Physical(0, 1899), 1899u);
        fx.WindowBlocks(1848, 1);
        const testsupport::PageData d = fx.PageGet(1848, 0);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_EQ(d.ForSocket(2), nullptr);
        EXPECT_TRUE(fx.PageIs(d.ForSocket(0), 1848, 0));
    }
}

TEST(VisteonUbi, SpecialMarkList) {
    struct Case {
        const char* what;
        uint8_t width;
        uint32_t pageSize, spareSize;
        uint32_t valid, offset, masks;
        std::vector<int16_t> want;
    };
    std::vector<int16_t> eight(64, 0);
    eight[0] = 3;
    eight[63] = 15;
    std::vector<int16_t> eightWith5 = eight;
    eightWith5[5] = 3;
    std::vector<int16_t> sixteen(16, 0);
    sixteen[0] = sixteen[3] = sixteen[5] = 5;
    sixteen[15] = 15;
    const Case cases[] = {
        {"8-bit, no mark settings", 8, 2048, 64, 0, 0, 0, eight},
        {"8-bit, offset 5", 8, 2048, 64, 1, 5, 0, eightWith5},
        {"16-bit small page, offset 3, first byte", 16, 256, 8, 1, 3, 2, sixteen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.pageSize;
        fx.geometry.spare_size = c.spareSize;
        fx.geometry.img_blocks = 0;
        Partitions(fx, {{0, 99, 90}});
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        fx.Set("Bad Block Mark Masks", c.masks);
        fx.Construct(276);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const int16_t* list = fx.Scheme()->GetSpecialBBmark();
        EXPECT_EQ(std::vector<int16_t>(list, list + c.want.size()), c.want);
    }
}

TEST(VisteonUbi, SettingsThatCannotBeHonouredAreRefused) {
    struct Case {
        const char* what;
        std::vector<e2e::Partition> parts;
        uint32_t offset;
        const char* text;
    };
    const Case cases[] = {
        {"an end past the device",
         {{0, 99, 90}, {100, 199, 90}, {200, 5000, 10}},
         0,
         "Partition End Address exceeds device size."},
        {"a partition after an unused one",
         {{0, 99, 90}, {}, {200, 299, 10}},
         0,
         "Unexpected setting for BB: QMP Partition 3 Start (partition 2 is not used)"},
        {"overlapping partitions",
         {{0, 99, 90}, {99, 199, 90}},
         0,
         "Unexpected setting for BB: QMP Partition 2 Start (99 is not after partition 1's end 99)"},
        {"more data than blocks",
         {{0, 99, 101}},
         0,
         "Unexpected setting for BB: QMP Partition 1 Length (101 blocks from 0 to 99)"},
        {"a mark offset on the list's end",
         {{0, 99, 90}},
         63,
         "Unexpected setting for BB: Bad Block Marker Offset 63 lies outside the mark list of 64 "
         "entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Partitions(fx, c.parts);
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", c.offset);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(276); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
    // An end of exactly the device's size passes Initialize and stops the map.
    SchemeFixture fx;
    Partitions(fx, {{0, 2048, 90}});
    fx.Construct(276);
    const ProgAPIError e = testsupport::ErrorOf([&] { fx.Scan(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
}

TEST(VisteonUbi, DestructorGivesEverythingBack) {
    SchemeFixture fx;
    Partitions(fx, kTwo);
    fx.Construct(276);
    fx.Scan();
    fx.Release();
    EXPECT_NE(fx.DebugOutput().find("BBMgr_Visteon_UBI: dtor\nBBMgr_Qualcomm: dtor\n"),
              std::string::npos);
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
}
