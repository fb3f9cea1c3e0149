// The v2.1 multi-partition engine ("Qualcomm Multiple Partition v2.1", id 115,
// and its registrations 266 and 293): a configured number of partitions with
// settings numbered from 0, the data offset, the signed limit test, the
// setting checks and the 64-entry mark list.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/qmp/BBMgr_MPFBase.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using namespace qmptest;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 115;
// Words of one block of the default device with its spare areas.
constexpr uint32_t kW = 64 * (2048 + 64);

// Keeps the order of the log, so a caller can compare the whole vector and catch an extra or a
// repeated line. Calling rfind with position 0 tests the prefix alone, so a line that has the
// words further in is left out.
std::vector<std::string> LimitLines(const SchemeFixture& fx) {
    std::vector<std::string> lines;
    for (const std::string& e : fx.EventLog())
        if (e.rfind("Not enough", 0) == 0) lines.push_back(e);
    return lines;
}

// What a scheme did with one layout and one set of bad blocks.
struct Outcome {
    // Read right after Construct and before the bad blocks are given, so it shows what the
    // settings alone did to the flags.
    std::set<uint32_t> off;                       // taken-over program flags 0
    std::array<std::vector<uint32_t>, 4> placed;  // every logical block per socket
    // One entry per report, in report order; bit s of a mask stands for socket entry s.
    std::vector<uint8_t> failedMasks;             // socket masks of the failure reports
    uint32_t updates = 0;
};

// Expects the layout settings to be in the fixture already, since Construct reads them. The scan
// must return 0 even for a bad-block set that overfills a partition: such a failure shows up in
// the failure reports and the event log, not in the return value.
Outcome RunScheme(SchemeFixture& fx, uint32_t id, const std::set<uint32_t> (&bad)[4]) {
    fx.Construct(id);
    Outcome o;
    o.off = FlaggedOff(fx.Host(), fx.geometry.dev_blocks);
    o.updates = fx.Host().FlagsUpdateCount();
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    EXPECT_EQ(fx.Scan(), 0);
    for (int s = 0; s < 4; ++s) o.placed[size_t(s)] = fx.Placement(s);
    for (const auto& r : fx.Host().FailReports()) o.failedMasks.push_back(r.dutMask);
    return o;
}

// Runs the same layout and bad blocks through scheme 26 and through this engine, each on a fixture
// of its own, and compares flags, maps and failure masks. Offset 0 is what makes the two
// comparable, because any other offset moves the data of this engine.
TEST(Qmp21Engine, WithoutOffsetItPlacesAsTheSixteenPartitionEngine) {
    // Partitions 1 to 3 of a 16-partition job are partitions 0 to 2 here.
    const std::vector<Part> parts = {{4, 99, 90}, {100, 899, 790}, {1000, 1999, 900}};
    // No partition overflows here. The first one has 96 blocks for 90 data blocks, so 6 spare, and
    // socket entry 0 uses 2 of them (4 and 5); block 2 lies before its Start. On entry 1 the five
    // bad blocks take half of the second partition's 10 spare blocks, and they sit at both ends of
    // its range.
    const std::set<uint32_t> bad[4] = {
        {2, 4, 5, 120, 1000}, {100, 101, 102, 898, 899}, {}, {1, 1001, 1999, 2040}};
    // Seven bad blocks against the 6 spare ones of [4, 99], on socket entry 2 alone: one more than
    // fits.
    const std::set<uint32_t> tooMany[4] = {{}, {}, Range(10, 16), {}};
    for (const auto* b : {&bad, &tooMany}) {
        Outcome qmp16, v21;
        std::vector<std::string> lines16, lines21;
        {
            SchemeFixture fx;
            LayoutSet(fx, parts);
            qmp16 = RunScheme(fx, 26, *b);
            lines16 = LimitLines(fx);
        }
        {
            SchemeFixture fx;
            LayoutSetFrom0(fx, parts, 3);
            fx.Set("QMP Data Offset", 0);
            v21 = RunScheme(fx, kId, *b);
            lines21 = LimitLines(fx);
        }
        EXPECT_EQ(v21.off, qmp16.off);
        EXPECT_EQ(v21.placed, qmp16.placed);
        EXPECT_EQ(v21.failedMasks, qmp16.failedMasks);
        // The constructor hands over its program flags in a single update, however many partitions
        // the layout has.
        EXPECT_EQ(v21.updates, 1u);
        // Has to be an ASSERT: the lines below index element 0 of both vectors, which is valid
        // only if the sizes agree.
        ASSERT_EQ(lines21.size(), lines16.size());
        if (!lines21.empty()) {
            // The two engines word the socket differently, so the texts can't be compared with
            // each other. Both print 4 minus the entry number, and for entry 2 that is 2 again.
            EXPECT_EQ(lines16[0], "Not enough blocks in partition 0 on SKT 2 \n");
            EXPECT_EQ(lines21[0], "Not enough blocks in partition 0 on DUT2 \n");
        }
    }
}

// Goes past sixteen partitions, so a fixed limit of 16 would show as settings not asked for, as a
// wrong count, or as blocks of the last partitions left unmapped.
TEST(Qmp21Engine, TheConfiguredCountOfPartitionsIsReadAndMapped) {
    // Twenty partitions of 100 blocks, numbered 0 to 19.
    std::vector<Part> parts;
    for (uint32_t i = 0; i < 20; ++i) parts.push_back({i * 100, i * 100 + 99, 95});
    SchemeFixture fx;
    LayoutSetFrom0(fx, parts, 20);
    fx.Set("QMP Data Offset", 0);
    fx.Set("QMP Partition 20 Start", 0);  // beyond the count: never read
    fx.Construct(kId);
    EXPECT_TRUE(fx.Host().SettingAsked("QMP Partition 0 Start"));
    EXPECT_TRUE(fx.Host().SettingAsked("QMP Partition 19 Length"));
    EXPECT_FALSE(fx.Host().SettingAsked("QMP Partition 20 Start"));
    EXPECT_EQ(fx.SchemeAs<BBMgr_MPFBase>()->PartitionCount(), 20u);
    // All three lie in partition 19, [1900, 1999], which has 5 spare blocks. Its first good block
    // is 1902, so logical 1900 moves by two, and its last data block, 1994, lands on 1996.
    const std::set<uint32_t> bad = {1900, 1901, 1999};
    fx.BadBlocksSet(1, bad);
    ASSERT_EQ(fx.Scan(), 0);
    for (uint32_t k : {0u, 1899u, 1900u, 1994u, 1999u, 2000u, 2047u})
        EXPECT_EQ(fx.Physical(1, k), ModelPhysical(parts, bad, k)) << k;
    EXPECT_EQ(fx.Physical(1, 1900), 1902u);
    // Block 2000 follows the last partition's End, so no walk reaches it and its map entry keeps
    // the unused value.
    EXPECT_EQ(fx.Physical(1, 2000), kUnused);
    std::set<uint32_t> off = Range(2000, 2047);
    // Each partition holds 95 data blocks out of 100, so its last five go off: 95 to 99, 195 to
    // 199, and so on up to 1995 to 1999.
    for (uint32_t i = 0; i < 20; ++i) off = Union({off, Range(i * 100 + 95, i * 100 + 99)});
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), off);
}

TEST(Qmp21Engine, TheDataOffsetShiftsImageBlocksOntoTheDevice) {
    {
        SCOPED_TRACE("two blocks, one partition, bad block 5");
        SchemeFixture fx;
        LayoutSetFrom0(fx, {{0, 99, 90}}, 1);
        // The setting counts words including the spare areas, so two blocks are 2 * 135168 =
        // 270336.
        fx.Set("QMP Data Offset", 2 * kW);
        fx.Construct(kId);
        // The flags follow image blocks: 90 data blocks from Start + 2 are blocks 2 to 91. Nothing
        // is bad yet, and the flags do not depend on bad blocks.
        EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Union({Range(0, 1), Range(92, 2047)}));
        fx.BadBlocksSet(0, {5});
        ASSERT_EQ(fx.Scan(), 0);
        // The walk starts at Start minus the offset, 0 - 2, which is 0xFFFFFFFE as an unsigned
        // number. Image blocks 0 and 1 lie ahead of the data and are flagged off, so these wrapped
        // values belong to no block that is programmed. The second one equals kUnused.
        EXPECT_EQ(fx.Physical(0, 0), 0xFFFFFFFEu);
        EXPECT_EQ(fx.Physical(0, 1), 0xFFFFFFFFu);
        // Image blocks 2 to 6 land on device blocks 0 to 4. Image block 7 would land on 5, which
        // is bad, so from there on the distance shrinks from two blocks to one.
        for (uint32_t k = 2; k <= 6; ++k) EXPECT_EQ(fx.Physical(0, k), k - 2) << k;
        for (uint32_t k = 7; k <= 99; ++k) ASSERT_EQ(fx.Physical(0, k), k - 1) << k;
        EXPECT_EQ(fx.Physical(0, 100), kUnused);
        // Entry 1 has no bad block, so the last data block keeps the full distance: 91 - 2 = 89.
        // The bad block of entry 0 has no effect here.
        EXPECT_EQ(fx.Physical(1, 91), 89u);
        // The page data of image block 2 are its own, placed on device block 0.
        fx.WindowBlocks(2, 1);
        // Placement changes where a block goes, not what it holds: the page read for image block 2
        // carries the content of block 2, page 0.
        EXPECT_TRUE(fx.PageIs(fx.PageGet(2, 0).ForSocket(0), 2, 0));
    }
    {
        SCOPED_TRACE("one block: image block Start + 1 goes to device block Start");
        SchemeFixture fx;
        LayoutSetFrom0(fx, {{10, 99, 80}}, 1);
        fx.Set("QMP Data Offset", kW);
        fx.Construct(kId);
        // The 80 data blocks are image blocks 11 to 90, so block 10, though it is the partition's
        // Start, is flagged off.
        EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Union({Range(0, 10), Range(91, 2047)}));
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(3, 11), 10u);
        EXPECT_EQ(fx.Physical(3, 90), 89u);
    }
}

TEST(Qmp21Engine, TheShiftedWalkSkipsOnlyBadBlocksFromStartOn) {
    // With an offset the walk of the second partition starts below its Start:
    // a bad block there belongs to the first partition and is not skipped, so
    // the data still begin at Start.
    SchemeFixture fx;
    LayoutSetFrom0(fx, {{0, 49, 40}, {50, 149, 90}}, 2);
    fx.Set("QMP Data Offset", 2 * kW);
    fx.Construct(kId);
    // With two blocks of offset the data are image blocks 2 to 41 and 52 to 141. The gap 42 to 51
    // joins the spare blocks of the first partition to the shifted beginning of the second.
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Union({Range(0, 1), Range(42, 51), Range(142, 2047)}));
    fx.BadBlocksSet(0, {49, 52});
    ASSERT_EQ(fx.Scan(), 0);
    // The walk for Start 50 begins at device block 48. Image block 51 is given 49 although that
    // block is bad, which does no harm since 50 and 51 are flagged off. Data block 52 then falls
    // on 50, the partition's Start, and the skip of bad block 52 sends image block 54 to 53. Were
    // 49 skipped as well, the data would begin at 51 and lose a spare block.
    const std::vector<uint32_t> want = {48, 49, 50, 51, 53, 54};
    for (uint32_t k = 50; k < 56; ++k) EXPECT_EQ(fx.Physical(0, k), want[k - 50]) << k;
    // Every data block of the second partition is on a good block of its own
    // at or above Start.
    std::set<uint32_t> used;
    // Walks the 90 data blocks of the second partition. The set catches two image blocks sent to
    // the same device block, which the range checks alone would let through.
    for (uint32_t k = 52; k <= 141; ++k) {
        const uint32_t p = fx.Physical(0, k);
        EXPECT_GE(p, 50u);
        EXPECT_LE(p, 149u);
        EXPECT_NE(p, 52u);
        EXPECT_TRUE(used.insert(p).second);
    }
}

TEST(Qmp21Engine, BlocksAreNeverSetBackOn) {
    SchemeFixture fx;
    // The image ends at block 149, but the layout gives the partition data blocks 100 to 189.
    // Blocks 150 to 189 must stay off: the engine may clear a flag, but must not set one for a
    // block outside the image.
    fx.geometry.img_blocks = 150;
    LayoutSetFrom0(fx, {{100, 199, 90}}, 1);
    fx.Set("QMP Data Offset", 0);
    fx.Construct(kId);
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Union({Range(0, 99), Range(150, 2047)}));
}

TEST(Qmp21Engine, APartitionNotInUseKeepsNoBlockWhateverItsLength) {
    // Its Start of all ones would wrap onto the first blocks of the image.
    for (uint32_t offsetBlocks : {0u, 1u}) {
        SCOPED_TRACE(offsetBlocks);
        SchemeFixture fx;
        // Length 5 is there on purpose. With offset 1, Start 0xFFFFFFFF + 1 wraps to 0, and a
        // length taken at face value would keep blocks 0 to 4 on.
        LayoutSetFrom0(fx, {{kUnused, kUnused, 5}, {20, 99, 70}}, 2);
        fx.Set("QMP Data Offset", offsetBlocks * kW);
        fx.Construct(kId);
        const uint32_t first = 20 + offsetBlocks;
        EXPECT_EQ(FlaggedOff(fx.Host(), 2048),
                  Union({Range(0, first - 1), Range(first + 70, 2047)}));
        ASSERT_EQ(fx.Scan(), 0);
        // Image block 0 belongs to no partition in use, so it has no place on the device, with or
        // without the offset.
        EXPECT_EQ(fx.Physical(0, 0), kUnused);
    }
}

struct LimitCase {
    const char* name;
    uint32_t offsetBlocks;
    int socket;
    // Device blocks, not image blocks, so the offset does not shift them.
    std::set<uint32_t> bad;
    bool fails;
};

TEST(Qmp21Engine, APartitionThatCannotHoldItsDataFailsOnlyThatSocket) {
    // Partition 1: [20, 39] with 14 data blocks: 6 spare blocks whatever the offset.
    const std::vector<LimitCase> cases = {
        {"no offset, exactly the spare room", 0, 0, {20, 21, 25, 30, 38, 39}, false},
        {"no offset, one more", 0, 0, {20, 21, 25, 30, 37, 38, 39}, true},
        {"offset 2, exactly the spare room", 2, 2, {20, 22, 24, 26, 28, 30}, false},
        {"offset 2, one more", 2, 3, {20, 22, 24, 26, 28, 30, 32}, true},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        LayoutSetFrom0(fx, {{0, 19, 10}, {20, 39, 14}}, 2);
        fx.Set("QMP Data Offset", c.offsetBlocks * kW);
        fx.Construct(kId);
        fx.BadBlocksSet(c.socket, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        // The log numbers sockets downwards: entry 0 is DUT4 and entry 3 is DUT1. The failure mask
        // below counts upwards from bit 0, so the two must not be mixed up.
        const std::string line =
            "Not enough blocks in partition 1 on DUT" + std::to_string(4 - c.socket) + " \n";
        EXPECT_EQ(LimitLines(fx),
                  c.fails ? std::vector<std::string>{line} : std::vector<std::string>{});
        ASSERT_EQ(fx.Host().FailReports().size(), c.fails ? 1u : 0u);
        if (c.fails) {
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << c.socket);
            continue;
        }
        // The data land on good blocks inside the partition.
        const uint32_t d = c.offsetBlocks;
        // The data blocks as image block numbers: 20 to 33 without offset, 22 to 35 with two
        // blocks of it. The bounds tested inside are device blocks and stay the same.
        for (uint32_t k = 20 + d; k < 20 + d + 14; ++k) {
            const uint32_t p = fx.Physical(c.socket, k);
            EXPECT_TRUE(p >= 20 && p <= 39 && !c.bad.count(p)) << k << " -> " << p;
        }
    }
}

struct SettingCase {
    const char* name;
    uint32_t count;
    uint32_t offset;
    std::vector<Part> parts;
    const char* message;
    // Removed after the layout has been stored, so every other setting of the row is still present
    // and the error can name just this one.
    const char* missing = nullptr;  // a setting taken away
};

TEST(Qmp21Engine, IllFormedSettingsAreRefusedBeforeAnythingIsWritten) {
    // The rows sit on the edges of the checks. Length 101 is one more than the 100 blocks of [0,
    // 99], and Length 99 plus an offset of 2 makes 101 as well. End 2049 is refused, while 2048
    // passes here and is stopped later by the scan. Ranges that share a single block, such as 99
    // or 300, already overlap, in whichever order they are listed, and a partition not in use
    // between them is passed over.
    const std::vector<SettingCase> cases = {
        {"no partitions", 0, 0, {}, "Image Error: Number of Partitions set to 0."},
        {"a huge count",
         0xFFFFFFFFu,
         0,
         {},
         "Image Error: Number of Partitions 4294967295 exceeds the 2048 blocks of the device."},
        {"one more than the device's blocks",
         2049,
         0,
         {},
         "Image Error: Number of Partitions 2049 exceeds the 2048 blocks of the device."},
        {"count missing",
         1,
         0,
         {{0, 99, 90}},
         "Missing parameter: QMP Max Partitions",
         "QMP Max Partitions"},
        {"offset missing",
         1,
         0,
         {{0, 99, 90}},
         "Missing parameter: QMP Data Offset",
         "QMP Data Offset"},
        {"offset not a whole block",
         1,
         kW + 1,
         {{0, 99, 90}},
         "This algorithm only supports data beginning at a block offset."},
        {"offset of the whole device",
         1,
         2048 * kW,
         {{0, 99, 90}},
         "QMP Data Offset of 2048 blocks leaves no block of the 2048-block device for the "
         "partitions."},
        {"first partition's Start missing",
         2,
         0,
         {{0, 99, 90}},
         "Missing parameter: QMP Partition 0 Start",
         "QMP Partition 0 Start"},
        {"End beyond the device",
         2,
         0,
         {{0, 99, 90}, {100, 2049, 10}},
         "Partition End Address exceeds device size."},
        {"Length beyond End",
         1,
         0,
         {{0, 99, 101}},
         "Partition layout refused: partition 0 Length 101 exceeds its size End - Start + 1 = "
         "100"},
        {"Length and offset beyond End",
         1,
         2 * kW,
         {{0, 99, 99}},
         "Partition layout refused: partition 0 Length 99 and the data offset of 2 blocks "
         "exceed its size End - Start + 1 = 100"},
        {"End before Start",
         1,
         0,
         {{200, 100, 0}},
         "Partition layout refused: partition 0 ends (End 100) before its Start 200"},
        {"overlapping ranges",
         3,
         0,
         {{0, 99, 50}, {kUnused, kUnused, 0}, {99, 199, 50}},
         "Partition layout refused: partition 2 (Start 99, End 199) overlaps partition 0 "
         "(Start 0, End 99)"},
        {"overlap in descending order",
         2,
         0,
         {{300, 399, 50}, {250, 300, 50}},
         "Partition layout refused: partition 1 (Start 250, End 300) overlaps partition 0 "
         "(Start 300, End 399)"},
    };
    for (const uint32_t id : {115u, 266u, 293u}) {
        for (const SettingCase& c : cases) {
            SCOPED_TRACE(std::to_string(id) + " " + c.name);
            SchemeFixture fx;
            // The fixture is given no partition count for the oversized rows; the next line stores
            // the real one, such as 4294967295, over it.
            LayoutSetFrom0(fx, c.parts, c.count < 16 ? c.count : 0);
            fx.Set("QMP Max Partitions", c.count);
            fx.Set("QMP Data Offset", c.offset);
            if (c.missing != nullptr) fx.Host().SettingRemove(c.missing);
            // Taken after the settings are stored and before Construct, so the later comparison
            // covers what the constructor took and nothing else.
            const uint64_t memBefore = fx.Host().MemBlocksInUse();
            const ProgAPIError e = RaisedBy([&] { fx.Construct(id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.file, "BBMgr_QualcommMPF_21");
            EXPECT_EQ(e.message, c.message);
            EXPECT_TRUE(NothingWritten(fx, 2048, memBefore));
            if (c.count > 2048) {
                // The count has to be refused before the first partition is read. Otherwise a
                // count of 4294967295 would drive the reading loop.
                EXPECT_FALSE(fx.Host().SettingAsked("QMP Partition 0 Start"));
            }
        }
    }
}

// The list has 64 entries and the end code holds entry 63, so 62 is the last entry a mark may use.
// On a 16-bit device the position counts bytes and is halved: 125 / 2 = 62 is accepted, 126 / 2 =
// 63 is not. The count may equal the number of blocks but not exceed it.
TEST(Qmp21Engine, CountsAndPositionsAtTheirLimits) {
    struct Case {
        const char* name;
        uint8_t width;
        uint32_t count;       // on a device of 64 blocks
        uint32_t position;    // "BB Mark position"
        const char* message;  // null: accepted
    } cases[] = {
        {"as many partitions as blocks", 8, 64, 62, nullptr},
        {"one more", 8, 65, 0,
         "Image Error: Number of Partitions 65 exceeds the 64 blocks of the device."},
        {"position on the end code", 8, 1, 63,
         "BB Mark position 63 lies outside the special bad block mark list of 64 entries"},
        {"16-bit: last word before the end code", 16, 1, 125, nullptr},
        {"16-bit: the end code's word", 16, 1, 126,
         "BB Mark position 126 lies outside the special bad block mark list of 64 entries"},
        {"16-bit: far beyond", 16, 1, 100000,
         "BB Mark position 100000 lies outside the special bad block mark list of 64 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        fx.geometry.dev_blocks = 64;
        fx.geometry.img_blocks = 64;
        fx.geometry.blk_bad_max = 4;
        fx.geometry.data_width = c.width;
        // Sizes are in words, so the 16-bit device gets half the numbers for the same number of
        // bytes.
        fx.geometry.page_size = c.width == 8 ? 2048 : 1024;
        fx.geometry.spare_size = c.width == 8 ? 64 : 32;
        LayoutSetFrom0(fx, {{0, 9, 8}}, c.count);
        fx.Set("QMP Data Offset", 0);
        fx.Set("BB Mark position", c.position);
        const uint64_t memBefore = fx.Host().MemBlocksInUse();
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        if (c.message == nullptr) {
            // RaisedBy gives back code 0 when the call raised nothing; the message is printed to
            // show which check refused the row if it did.
            EXPECT_EQ(e.code, 0u) << e.message;
            continue;
        }
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_TRUE(NothingWritten(fx, 64, memBefore));
    }
}

TEST(Qmp21Engine, StartsAndEndsThatPassInitializeStopTheScan) {
    // Construct accepts all four rows and the scan asserts. The second row breaks both rules and
    // reports End, so End is tested first; the comparison is unsigned, since 0xFFFFFFFF read as -1
    // would be below the block count.
    const struct {
        Part part;
        const char* message;
    } cases[] = {
        {{0, 2048, 10}, "assert failed: endPart<m_dev_blocks"},
        {{0x80000000u, 0xFFFFFFFFu, 0}, "assert failed: endPart<m_dev_blocks"},
        // A Start negative as a signed number, with an End inside the device.
        {{0x80000000u, 100, 0}, "assert failed: logBlock>=0"},
        {{0xFFFFFFFEu, 2047, 5}, "assert failed: logBlock>=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeFixture fx;
        LayoutSetFrom0(fx, {c.part}, 1);
        fx.Set("QMP Data Offset", 0);
        fx.Construct(kId);
        // The only partition covers no block of the device.
        if (int32_t(c.part.start) < 0) {
            EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Range(0, 2047));
        }
        const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.file, "BBMgr_QualcommMPF_21");
        EXPECT_EQ(e.message, c.message);
    }
}

struct MarkCase {
    const char* name;
    uint8_t width;
    uint32_t page, spare;
    int position;  // -1: no setting
    // The entries expected to be non-zero as pairs of index and value, in rising order of index;
    // the end code is not among them.
    std::vector<std::pair<uint32_t, int>> codes;
};

TEST(Qmp21Engine, MarkListOfSixtyFourEntries) {
    // A configured position adds a mark to the one the page size gives, entry 0 or, for 512-byte
    // pages, entry 5. It does not replace it. If both fall on the same entry, as in the last row,
    // one mark remains. The 16-bit position 11 is halved and rounded down to entry 5.
    const std::vector<MarkCase> cases = {
        {"8-bit 2048, no setting", 8, 2048, 64, -1, {{0, 3}}},
        {"8-bit 2048, position 10", 8, 2048, 64, 10, {{0, 3}, {10, 3}}},
        {"8-bit 512, no setting", 8, 512, 16, -1, {{5, 3}}},
        {"8-bit 512, position 0", 8, 512, 16, 0, {{0, 3}, {5, 3}}},
        {"16-bit, no setting", 16, 1024, 32, -1, {{0, 1}}},
        {"16-bit, position 11 bytes", 16, 1024, 32, 11, {{0, 1}, {5, 1}}},
        {"16-bit 256 words, position 0", 16, 256, 8, 0, {{0, 1}}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        LayoutSetFrom0(fx, {{0, 99, 90}}, 1);
        fx.Set("QMP Data Offset", 0);
        // Set to 1 so that an engine reading it would find it; the list has to exist without it
        // ever being asked for.
        fx.Set("Special BB Mark Valid", 1);  // not this engine's setting
        if (c.position >= 0) fx.Set("BB Mark position", uint32_t(c.position));
        fx.Construct(kId);
        EXPECT_FALSE(fx.Host().SettingAsked("Special BB Mark Valid"));
        EXPECT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const SPECIAL_BBMARK_TABLE* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[63], SPBBMARK_END);
        std::vector<std::pair<uint32_t, int>> codes;
        // Stops before entry 63, which was checked above, so that the end code is not collected as
        // a mark.
        for (uint32_t i = 0; i < 63; ++i)
            if (list[i] != 0) codes.push_back({i, list[i]});
        EXPECT_EQ(codes, c.codes);
    }
    SchemeFixture fx;
    LayoutSetFrom0(fx, {{0, 99, 90}}, 1);
    fx.Set("QMP Data Offset", 0);
    // The fifth allocation, the mark list, fails. Construct must still return normally and leave a
    // null list pointer, so a user of the list has to test it.
    fx.Host().MemFailAfterSet(4);  // the maps, then nothing
    fx.Construct(kId);
    EXPECT_EQ(fx.Scheme()->GetSpecialBBmark(), nullptr);
}

TEST(Qmp21Engine, TheThreeRegistrationsAreOneScheme) {
    const struct {
        uint32_t id;
        const char* name;
    } regs[] = {{115, "Qualcomm Multiple Partition v2.1"},
                {266, "QMP v2.1 Enhance"},
                {293, "QMP with Partial OOB Region"}};
    // Partition 0 has 20 blocks for 17 data blocks, so 3 spare. Entry 3 has four bad blocks there
    // and fails, entry 0 fits with two, and block 50 takes one of the 30 spare blocks of partition
    // 1.
    const std::set<uint32_t> bad[4] = {{7, 8}, {}, {50}, {1, 2, 3, 4}};
    Outcome first;
    for (const auto& r : regs) {
        SCOPED_TRACE(r.id);
        SchemeFixture fx;
        LayoutSetFrom0(fx, {{0, 19, 17}, {20, 199, 150}}, 2);
        fx.Set("QMP Data Offset", kW);
        const uint64_t before = fx.Host().MemBlocksInUse();
        const Outcome o = RunScheme(fx, r.id, bad);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + r.name));
        // Four socket maps and the mark list. Release must give back all five, which the count
        // after it confirms.
        EXPECT_EQ(fx.Host().MemBlocksInUse(), before + 5);
        EXPECT_EQ(LimitLines(fx),
                  std::vector<std::string>{"Not enough blocks in partition 0 on DUT1 \n"});
        // Id 115 must stay the first row: its result is the reference for the rows after it, and
        // for itself the comparison is trivially true.
        if (r.id == 115) first = o;
        EXPECT_EQ(o.off, first.off);
        EXPECT_EQ(o.placed, first.placed);
        EXPECT_EQ(o.failedMasks, first.failedMasks);
        fx.Release();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), before);
        EXPECT_NE(fx.DebugOutput().find("BBMgr_QualcommMPF_21: dtor\n"), std::string::npos);
    }
}

}  // namespace
