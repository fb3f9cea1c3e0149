// The 256-partition schemes at the scheme level: the attribute schemes'
// flags, maps, on-chip ECC answers and in-place partitions, and the
// partition-style scheme's search per translation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::Part;
using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

// Drives three 256-partition schemes through a fixture: settings are written first, Construct
// turns them into block flags or refuses them, Scan builds the block maps from the bad blocks set
// before it, and the tests then read back places, page data and log lines. The first half covers
// the two attribute schemes, 334 and 339, which need the attribute of all 256 partitions and
// reject a bad End only when scanning. The second half covers scheme 337, which accepts missing
// settings and rejects a bad End while it is being constructed.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kOmapV3 = 334;
constexpr uint32_t kEngage = 339;

// The four settings of all 256 partitions: the given ones first with their
// attributes, the rest not in use with attribute `rest`.
void AttributeLayoutSet(SchemeFixture& fx, const std::vector<Part>& parts,
                        const std::vector<uint32_t>& attributes, uint32_t rest = 0xFFFFFFFFu) {
    // Start, End and Length come from the shared helper; the attributes are added here. Setting
    // names count from 1 while j counts from 0, so attributes[0] lands in "QMP Partition 1
    // Attribute". A list shorter than the layout gives its remaining partitions `rest` too.
    qmptest::LayoutSet(fx, parts, 256);
    for (uint32_t j = 0; j < 256; ++j)
        fx.Set("QMP Partition " + std::to_string(j + 1) + " Attribute",
               j < attributes.size() ? attributes[j] : rest);
}

// Lists the blocks whose flag reads 0, in ascending order, so that the result can be compared
// directly with lists made by Range.
std::vector<uint32_t> Cleared(SchemeFixture& fx, uint32_t blocks) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < blocks; ++b)
        if (fx.Host().FlagGet(1, b) == 0) out.push_back(b);
    return out;
}

// Both ends are included: Range(90, 99) gives ten blocks. A `from` above `to` gives an empty list.
std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t b = from; b <= to; ++b) v.push_back(b);
    return v;
}

// Start, End and Length in blocks, with End as the last block of the partition. The first has 100
// blocks for 90 of data, so 10 spares; the second has 100 for 95, so 5 spares.
const std::vector<Part> kTwo = {{0, 99, 90}, {100, 199, 95}};

}  // namespace

TEST(AttributeMpf, BothSchemesFlagEverythingOutsideTheDataWithAnUpdatePerPartition) {
    for (uint32_t id : {kOmapV3, kEngage}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        AttributeLayoutSet(fx, kTwo, {2, 2});
        fx.Construct(id);
        // Data fills blocks 0 to 89 and 100 to 194. What stays flagged is the first partition's
        // tail, 90 to 99, and everything from 195 to the last device block, 2047.
        std::vector<uint32_t> want = Range(90, 99);
        for (uint32_t b = 195; b < 2048; ++b) want.push_back(b);
        EXPECT_EQ(Cleared(fx, 2048), want);
        // Two partitions are in use, yet the count is 256: an unused partition costs an update as
        // well.
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 256u);
    }
}

TEST(AttributeMpf, SkipMapsRunPastThePartitionAndATooFullSocketFailsAlone) {
    SchemeFixture fx;
    AttributeLayoutSet(fx, kTwo, {2, 2});
    fx.Construct(kEngage);
    fx.BadBlocksSet(1, {3, 4});
    std::set<uint32_t> eleven;
    // Blocks 10 to 20 are eleven bad blocks, one more than the first partition's 10 spares, so
    // this socket is reported as short. Socket entry 0 appears in the log as SKT 4.
    for (uint32_t b = 10; b < 21; ++b) eleven.insert(b);
    fx.BadBlocksSet(0, eleven);
    fx.Scan();
    EXPECT_EQ(fx.Physical(1, 2), 2u);
    EXPECT_EQ(fx.Physical(1, 3), 5u);
    EXPECT_EQ(fx.Physical(1, 97), 99u);
    // With 3 and 4 bad, the 98 good blocks of partition 0 serve logical 0 to 97. Logical 98 and 99
    // still get a place, at 100 and 101 inside the next partition, because the map does not stop
    // at the partition's end. Both lie behind the 90 blocks of data.
    EXPECT_EQ(fx.Physical(1, 98), 100u);
    EXPECT_EQ(fx.Physical(1, 99), 101u);
    EXPECT_EQ(fx.Physical(1, 200), kNone);
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 0 on SKT 4 \n"));
    EXPECT_EQ(fx.Physical(0, 10), 21u);  // the map is built all the same
}

TEST(AttributeMpf, AnEndAtTheDeviceOrAllOnesStopsTheFirstScanWithoutMarkingPastTheDevice) {
    // The device has blocks 0 to 2047, so 2048 is the smallest End that is out of range. Construct
    // accepts both values; the error comes from Scan.
    for (uint32_t end : {2048u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(end);
        SchemeFixture fx;
        AttributeLayoutSet(fx, {{0, 99, 90}, {2000, end, 10}}, {4, 4});
        fx.Construct(kOmapV3);
        // The second partition has attribute 4, so its blocks from 2000 on answer 15. Marking
        // stops at the last device block, and 2048 answers 0 even though End reaches it.
        EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(2047), 15);
        EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(2048), 0);
        const ProgAPIError e = ErrorOf([&] { fx.Scan(); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
    }
}

TEST(AttributeMpf, OmapV3AnswersOnChipEccForTheBlocksOfAnAttributeFourPartition) {
    SchemeFixture fx;
    // Attribute 0 is accepted here, while scheme 339 refuses it. The 4 given to the unused
    // partitions shows that an attribute counts only together with a partition in use: blocks 200
    // and 2047 must answer 0.
    AttributeLayoutSet(fx, kTwo, {0, 4}, 4);  // unused partitions' attributes mark nothing
    fx.Construct(kOmapV3);
    for (int b : {0, 99, 100, 150, 199, 200, 2047}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(b), b >= 100 && b <= 199 ? 15 : 0);
    }
    EXPECT_FALSE(fx.Scheme()->BBMDisturbBlankCheck());
}

TEST(AttributeMpf, EngageKeepsAnAttributeOnePartitionInPlaceAndLeavesOutBadBlocks) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 200;
    // Partition 1 gets the in-place attribute 1, and partition 2 gets all ones, which this scheme
    // takes as skip. Block 7 falls in the first and block 120 in the second, so one scan shows
    // both treatments on the same socket.
    AttributeLayoutSet(fx, kTwo, {1, 0xFFFFFFFFu});
    fx.Construct(kEngage);
    fx.BadBlocksSet(2, {7, 120});
    fx.Scan();
    EXPECT_EQ(fx.Physical(2, 6), 6u);
    EXPECT_EQ(fx.Physical(2, 7), kNone);
    EXPECT_EQ(fx.Physical(2, 8), 8u);      // in place, not moved
    EXPECT_EQ(fx.Physical(2, 120), 121u);  // the default skips
    EXPECT_EQ(fx.Physical(1, 7), 7u);
    fx.WindowBlocks(0, 200);
    const PageData in = fx.PageGet(7, 0);
    EXPECT_EQ(in.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    // Only the socket whose block 7 is bad gets no data; the other three are still programmed.
    // That is why the page comes per socket here, while page 120, where data merely moves, stays
    // shared.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(in.data[s] == nullptr, s == 2) << s;
    EXPECT_EQ(fx.PageGet(120, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.Scheme()->BBMDisturbBlankCheck());
    EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(7), 0);
    const ProgAPIError e = ErrorOf([&] { fx.PageGet(2048, 0); });
    EXPECT_EQ(e.code, host_error::kOutsideImage);
}

TEST(AttributeMpf, RefusedSettings) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<uint32_t> attributes;
        uint32_t rest;
        bool lastMissing;
        const char* message;
    };
    // Scheme 339 checks attributes whether or not the partition is in use: in the first case
    // partitions 1 and 2 are fine and the 0 of partition 3 stops the job. Scheme 334 takes 0, so
    // the last case fails only for the setting that is removed below.
    const Case cases[] = {
        {"an unused partition's attribute 0",
         kEngage,
         {1, 2},
         0,
         false,
         "Bad Block Handling Type is not Supported, only support IGNORE, SKIP.\n"},
        {"attribute 3 in use",
         kEngage,
         {3},
         0xFFFFFFFFu,
         false,
         "Bad Block Handling Type is not Supported, only support IGNORE, SKIP.\n"},
        {"the last attribute missing",
         kOmapV3,
         {},
         0,
         true,
         "Missing parameter: QMP Partition 256 Attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        AttributeLayoutSet(fx, kTwo, c.attributes, c.rest);
        if (c.lastMissing) fx.Host().SettingRemove("QMP Partition 256 Attribute");
        const ProgAPIError e = ErrorOf([&] { fx.Construct(c.id); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        // Even with valid partitions ahead of the offending one, no flag update may have happened:
        // the attributes have to be read and checked before flagging starts.
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

namespace {

constexpr uint32_t kStyle = 337;

void StylePartitionSet(SchemeFixture& fx, uint32_t n, uint32_t start, uint32_t end, uint32_t length,
                       uint32_t style) {
    const std::string base = "QMP Partition " + std::to_string(n) + " ";
    fx.Set(base + "Start", start);
    fx.Set(base + "End", end);
    fx.Set(base + "Length", length);
    fx.Set(base + "Attribute", style);
}

}  // namespace

TEST(MultiplePartitionStyle, NoSettingsLeaveEveryBlockOutAndStillPostTheClosingLines) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    fx.Construct(kStyle);
    EXPECT_EQ(Cleared(fx, 100), Range(0, 99));
    // The count follows the 100 image blocks, not the 2048 blocks of the device, and differs from
    // the attribute schemes' one update per partition.
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 100u);  // one per flagged block
    EXPECT_TRUE(fx.EventLogHas("style: 0x00, None; 0x01, skip bb; other, not supportted!\n"));
    EXPECT_TRUE(fx.EventLogHas("BB Mark Location = #2048, m_bbmarkmask = 0xFF00\n"));
    EXPECT_NE(fx.DebugOutput().find("BBMgr_MultiPartitionStyle: construct\n"), std::string::npos);
}

TEST(MultiplePartitionStyle, EachStylePlacesItsBlocks) {
    struct Case {
        uint32_t style;
        uint32_t socket1;     // where logical 3 goes on the socket with 3 and 4 bad
        bool socket1Written;  // whether that socket gets data for logical 3
    };
    // With 3 and 4 bad, style 1 moves logical 3 to block 5 and writes it there. Style 0 keeps it
    // at 3 and withholds the data; unlike scheme 339, the translation still returns the block and
    // not kNone.
    for (const Case& c : {Case{1, 5, true}, Case{0, 3, false}}) {
        SCOPED_TRACE(c.style);
        SchemeFixture fx;
        fx.geometry.img_blocks = 200;
        StylePartitionSet(fx, 1, 0, 99, 90, c.style);
        fx.Construct(kStyle);
        EXPECT_EQ(Cleared(fx, 200), Range(90, 199));
        // The log numbers partitions from 0, so the settings of partition 1 show up as
        // Partition#0. The values are in hex: 0x63 is 99 and 0x5A is 90.
        EXPECT_TRUE(
            fx.EventLogHas("Partition#0: start = 0x0, end = 0x63, length = 0x5A style = 0x" +
                           std::to_string(c.style) + "\n"));
        fx.BadBlocksSet(1, {3, 4});
        fx.Scan();
        EXPECT_EQ(fx.Physical(1, 3), c.socket1);
        EXPECT_EQ(fx.Physical(0, 3), 3u);
        fx.WindowBlocks(0, 200);
        const PageData d = fx.PageGet(3, 0);
        EXPECT_EQ(d.ForSocket(1) != nullptr, c.socket1Written);
        EXPECT_NE(d.ForSocket(0), nullptr);
        // Length 90 makes 89 the last logical block, so 90 is refused although it still lies
        // before the partition's End.
        const ProgAPIError e = ErrorOf([&] { fx.Translate(90); });
        EXPECT_EQ(e.code, host_error::kOutsideImage);
    }
}

TEST(MultiplePartitionStyle, UnusedLengthsUnknownStylesAndTheKeptBlankCheckAnswer) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    StylePartitionSet(fx, 1, 0, 9, 0, 0);              // Length 0: not in use
    StylePartitionSet(fx, 2, 10, 19, 0xFFFFFFFFu, 0);  // all ones: not in use
    StylePartitionSet(fx, 3, 20, 29, 5, 2);            // an unknown style
    StylePartitionSet(fx, 4, 30, 39, 5, 0);
    fx.Construct(kStyle);
    // Partitions 1 and 2 are unused, so 0 to 19 stay flagged. The unknown style 2 still frees its
    // data blocks 20 to 24 and is logged, but translating block 20 fails further down.
    std::vector<uint32_t> want = Range(0, 19);
    for (uint32_t b : Range(25, 29)) want.push_back(b);
    for (uint32_t b : Range(35, 99)) want.push_back(b);
    EXPECT_EQ(Cleared(fx, 100), want);
    EXPECT_TRUE(
        fx.EventLogHas("Partition#2: start = 0x14, end = 0x1D, length = 0x5 style = 0x2\n"));
    fx.Scan();
    EXPECT_EQ(ErrorOf([&] { fx.Translate(20); }).code, host_error::kOutsideImage);
    EXPECT_EQ(fx.Physical(2, 30), 30u);
    // A style-0 partition is in use: the answer is kept for the module's
    // life, whatever later scheme objects hold.
    EXPECT_TRUE(fx.Scheme()->BBMDisturbBlankCheck());
    fx.Release();
    // Without its attribute the style-0 partition can no longer account for the answer, so a true
    // result after the second Construct has to come from the first one.
    fx.Host().SettingRemove("QMP Partition 4 Attribute");
    fx.Construct(kStyle);
    EXPECT_TRUE(fx.Scheme()->BBMDisturbBlankCheck());
}

TEST(MultiplePartitionStyle, AnEndPastTheDeviceIsRefused) {
    SchemeFixture fx;
    // End 2049 is beyond the 2048-block device. The refusal comes before any block is flagged.
    StylePartitionSet(fx, 1, 0, 2049, 5, 1);
    const ProgAPIError e = ErrorOf([&] { fx.Construct(kStyle); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Partition End Address exceeds device size.");
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
}

// Every host allocation is checked: a host that runs out at any of the
// attribute schemes' requests refuses the job with 553.
TEST(AttributeMpf, AHostOutOfMemoryAtAnyRequestRefusesTheJob) {
    for (uint32_t id : {kOmapV3, kEngage}) {
        SCOPED_TRACE(id);
        bool built = false;
        // Each round uses a new fixture and moves the failure one request later. A code of 0 means
        // Construct got everything it asked for, which ends the search. The final check on `built`
        // matters: without it, 20 refusals in a row would pass without showing that the job can
        // succeed at all.
        for (int n = 0; n < 20 && !built; ++n) {
            SchemeFixture fx;
            AttributeLayoutSet(fx, kTwo, {2, 2});
            fx.Host().MemFailAfterSet(n);
            const ProgAPIError e = testsupport::RaisedBy([&] { fx.Construct(id); });
            built = e.code == 0;
            if (built) break;
            EXPECT_EQ(e.code, host_error::kSetting) << n;
            EXPECT_NE(e.message.find("memory"), std::string::npos) << n << ": " << e.message;
        }
        EXPECT_TRUE(built);
    }
}
