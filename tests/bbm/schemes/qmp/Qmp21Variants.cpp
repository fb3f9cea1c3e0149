// The v2.1 variants: "Qualcomm Multi PartFormat 2.1" (306, logged values,
// Length top bit, data one block before the offset), "QMP v2.1 with Max Bad
// Blocks" (316, per-partition maxima, active sockets only) and "QMP v21 En
// with BB Limitation" (298, bad-block budget areas).
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using namespace qmptest;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kW = 64 * (2048 + 64);
// Added to a Length to show that scheme 306 drops this bit before it uses the value.
constexpr uint32_t kTopBit = 0x80000000u;

struct Outcome {
    std::set<uint32_t> off;
    std::array<std::vector<uint32_t>, 4> placed;
    std::vector<uint8_t> failedMasks;
    // Starts after Construct, so values logged while the settings are read do not appear, and
    // lines beginning with "Skt" are left out.
    std::vector<std::string> lines;  // event-log lines of the scan
};

// Builds scheme id on the fixture's settings, scans with the bad blocks.
Outcome Play(SchemeFixture& fx, uint32_t id, const std::set<uint32_t> (&bad)[4]) {
    fx.Construct(id);
    Outcome o;
    o.off = FlaggedOff(fx.Host(), fx.geometry.dev_blocks);
    // Remembers the log length once Construct is done. Scheme 306 logs its settings there and 115
    // does not, so without this cut their lines could not be compared.
    const size_t logged = fx.EventLog().size();
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    EXPECT_EQ(fx.Scan(), 0);
    for (int s = 0; s < 4; ++s) o.placed[size_t(s)] = fx.Placement(s);
    for (const auto& r : fx.Host().FailReports()) o.failedMasks.push_back(r.dutMask);
    // A copy, taken after the scan, so the index saved above still points at the first line the
    // scan wrote.
    const std::vector<std::string> log = fx.EventLog();
    for (size_t i = logged; i < log.size(); ++i)
        if (log[i].rfind("Skt", 0) != 0) o.lines.push_back(log[i]);
    return o;
}

// Partition 0 has 40 blocks for 30 data blocks and partition 2 has 260 for 250, so each has 10
// spare. The unused one between them checks that numbering goes on past a gap: the limit line must
// name partition 2, not 1.
const std::vector<Part> kParts = {{0, 39, 30}, {kUnused, kUnused, 0}, {40, 299, 250}};
// Entry 1 has eleven bad blocks, 41 to 51, against the 10 spare ones of partition 2, so it alone
// fails. Entry 0 spends three spare blocks of partition 0, one on its End, and entry 3 has both
// the Start and the End of partition 2 bad.
const std::set<uint32_t> kBad[4] = {
    {3, 4, 39}, {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51}, {}, {40, 299}};

// ---- Qualcomm Multi PartFormat 2.1 (306) ----------------------------------------------

TEST(Qmp21MultiFormat, DataBeginOneBlockBeforeTheOffset) {
    // 306 with an offset of two blocks places as 115 with one.
    Outcome v21, multi;
    {
        SchemeFixture fx;
        LayoutSetFrom0(fx, kParts, 3);
        fx.Set("QMP Data Offset", kW);
        v21 = Play(fx, 115, kBad);
    }
    std::vector<std::string> log;
    {
        SchemeFixture fx;
        LayoutSetFrom0(fx, kParts, 3);
        // Scheme 306 takes one block off the offset, so 2 * kW here and kW for 115 both begin the
        // data at image block Start + 1.
        fx.Set("QMP Data Offset", 2 * kW);
        multi = Play(fx, 306, kBad);
        // The whole log is needed here, because the settings were logged in Construct and Play
        // leaves those lines out.
        log = fx.EventLog();
    }
    EXPECT_EQ(multi.off, v21.off);
    EXPECT_EQ(multi.placed, v21.placed);
    EXPECT_EQ(multi.failedMasks, v21.failedMasks);
    EXPECT_EQ(multi.lines, v21.lines);
    EXPECT_EQ(multi.lines, std::vector<std::string>{"Not enough blocks in partition 2 on DUT3 \n"});
    // The values, in the order they were read.
    std::vector<std::string> values;
    // Picks the setting lines by their prefixes, which drops the scheme name and the lines of the
    // scan but keeps the order.
    for (const std::string& e : log)
        if (e.rfind("m_", 0) == 0 || e.rfind("QMP Partition", 0) == 0) values.push_back(e);
    // The count and the offset are logged in decimal, 2 * 135168 = 270336, and the lengths in
    // hexadecimal: 30 is 0x1e and 250 is 0xfa. A partition not in use has its Length logged too.
    EXPECT_EQ(values, (std::vector<std::string>{
                          "m_num_partitions = 3\n", "m_data_offset = 270336\n",
                          "QMP Partition 0 Length = 0x1e\n", "QMP Partition 1 Length = 0x0\n",
                          "QMP Partition 2 Length = 0xfa\n"}));
}

TEST(Qmp21MultiFormat, TheTopBitOfEachLengthIsIgnored) {
    SchemeFixture fx;
    // Without the top bit the lengths are 16 and 0. Left in, 0x80000010 would exceed the 100
    // blocks of the partition.
    LayoutSetFrom0(fx, {{100, 199, 16 + kTopBit}, {200, 299, kTopBit}}, 2);
    fx.Set("QMP Data Offset", kW);  // the data begin at image block Start
    fx.Construct(306);
    EXPECT_TRUE(fx.EventLogHas("QMP Partition 0 Length = 0x10\n"));
    EXPECT_TRUE(fx.EventLogHas("QMP Partition 1 Length = 0x0\n"));
    // The sixteen data blocks are 100 to 115. The second partition has Length 0 and keeps no
    // block, so everything from 116 on is off.
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Union({Range(0, 99), Range(116, 2047)}));
    fx.BadBlocksSet(0, {100});
    ASSERT_EQ(fx.Scan(), 0);
    // Block 100 is bad and the data begin at Start itself, so the first data block moves to 101,
    // one of the 84 spare blocks.
    EXPECT_EQ(fx.Physical(0, 100), 101u);
    EXPECT_TRUE(fx.Host().FailReports().empty());
}

TEST(Qmp21MultiFormat, AnOffsetBelowOneBlockIsRefusedAfterTheValuesAreLogged) {
    // Two different checks. Offset 0 is a whole number of blocks and gets as far as the test for
    // at least one block, while kW - 1 is refused for not being a whole number, so that check
    // comes first.
    const struct {
        uint32_t offset;
        const char* message;
    } cases[] = {
        {0,
         "QMP Data Offset 0 is less than one block (135168 words): the data begin one block "
         "before the offset."},
        {kW - 1, "This algorithm only supports data beginning at a block offset."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        SchemeFixture fx;
        LayoutSetFrom0(fx, {{0, 99, 90}}, 1);
        fx.Set("QMP Data Offset", c.offset);
        const uint64_t memBefore = fx.Host().MemBlocksInUse();
        const ProgAPIError e = RaisedBy([&] { fx.Construct(306); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "BBMgr_QualcommMultiFormat_21");
        EXPECT_EQ(e.message, c.message);
        // Both values must be in the log although Construct raised an error, so that the log shows
        // the setting that was refused.
        EXPECT_TRUE(fx.EventLogHas("m_num_partitions = 1\n"));
        EXPECT_TRUE(fx.EventLogHas("m_data_offset = " + std::to_string(c.offset) + "\n"));
        EXPECT_TRUE(NothingWritten(fx, 2048, memBefore));
    }
    // The count is logged before it is checked.
    SchemeFixture fx;
    // No partition is stored at all: the count of 0 is refused before any partition setting is
    // needed.
    fx.Set("QMP Max Partitions", 0);
    fx.Set("QMP Data Offset", kW);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(306); });
    EXPECT_EQ(e.message, "Image Error: Number of Partitions set to 0.");
    EXPECT_TRUE(fx.EventLogHas("m_num_partitions = 0\n"));
}

// ---- QMP v2.1 with Max Bad Blocks (316) --------------------------------------------------

struct MaxCase {
    const char* name;
    // The highest number of bad blocks a socket may have in the partition; one more fails it, even
    // if spare blocks are left.
    uint32_t attribute;  // of partition 0, [0, 99] with 10 spare blocks
    std::set<uint32_t> bad;
    bool fails;
};

TEST(Qmp21MaxBB, APartitionFailsASocketAboveItsAttributeOrItsSpareRoom) {
    // The lower of the two limits decides. With attribute 2 the third bad block fails the socket
    // although 10 are spare; with attribute 50 the tenth still fits and the eleventh does not.
    // Block 150 lies in partition 1 and does not count against partition 0.
    const std::vector<MaxCase> cases = {
        {"attribute 0, no bad block", 0, {}, false},
        {"attribute 0, one bad block with spare room left", 0, {50}, true},
        {"bad block outside the partition", 0, {150}, false},
        {"exactly the attribute", 2, {1, 2}, false},
        {"one above the attribute", 2, {1, 2, 3}, true},
        {"attribute above the spare room", 50, Range(1, 10), false},
        {"beyond the spare room", 50, Range(1, 11), true},
    };
    for (const MaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        LayoutSetFrom0(fx, {{0, 99, 90}, {100, 199, 90}}, 2);
        fx.Set("QMP Partition 0 Attribute", c.attribute);
        // Far above the 10 spare blocks of partition 1, so its attribute can't be the cause of a
        // failure in any row.
        fx.Set("QMP Partition 1 Attribute", 100);
        fx.Set("QMP Data Offset", 0);
        fx.Construct(316);
        fx.BadBlocksSet(1, c.bad);
        fx.BadBlocksSet(2, {101, 102});  // within both limits of partition 1
        ASSERT_EQ(fx.Scan(), 0);
        std::vector<std::string> lines;
        for (const std::string& e : fx.EventLog())
            if (e.rfind("Not enough", 0) == 0) lines.push_back(e);
        // This scheme prints "Skt" where the engine prints "DUT"; the number is again 4 minus the
        // entry, so entry 1 is Skt3.
        EXPECT_EQ(lines, c.fails ? std::vector<std::string>{"Not enough blocks in partition 0 on "
                                                            "Skt3 \n"}
                                 : std::vector<std::string>{});
        // A socket that breaks both limits, as in the last row with 11 bad blocks, would still get
        // one report, not two. Here 11 is above the spare room but below the attribute.
        ASSERT_EQ(fx.Host().FailReports().size(), c.fails ? 1u : 0u);
        if (c.fails) {
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2u);
        }
        // Checked for failing rows too: the socket is reported, but its map still skips the bad
        // blocks. With blocks 1 to 3 bad, logical block 1 goes to 4.
        EXPECT_EQ(fx.Physical(1, 1), ModelPhysical({{0, 99, 90}}, c.bad, 1));
    }
}

TEST(Qmp21MaxBB, EachAttributeIsRequiredAndReadRightAfterItsLength) {
    SchemeFixture fx;
    LayoutSetFrom0(fx, {{0, 99, 90}, {100, 199, 90}}, 2);
    // Partition 1 gets no attribute, and there is no default: the missing setting is an error that
    // names the partition.
    fx.Set("QMP Partition 0 Attribute", 5);
    fx.Set("QMP Data Offset", 0);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(316); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.file, "BBMgr_QualcommMPF_21_MaxBB");
    EXPECT_EQ(e.message, "Missing parameter: QMP Partition 1 Attribute");
    std::vector<std::string> asked;
    // The request for the missing attribute is recorded as well, so it ends the list. The prefix
    // leaves out the count and the data offset.
    for (const std::string& n : fx.Host().SettingsAsked())
        if (n.rfind("QMP Partition", 0) == 0) asked.push_back(n);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"QMP Partition 0 Start", "QMP Partition 0 End",
                                        "QMP Partition 0 Length", "QMP Partition 0 Attribute",
                                        "QMP Partition 1 Start", "QMP Partition 1 End",
                                        "QMP Partition 1 Length", "QMP Partition 1 Attribute"}));
}

TEST(Qmp21MaxBB, OnlyActiveSocketsAreMapped) {
    SchemeFixture fx;
    LayoutSetFrom0(fx, {{0, 99, 90}}, 1);
    fx.Set("QMP Partition 0 Attribute", 3);
    fx.Set("QMP Data Offset", 0);
    // Bit s of the mask switches socket entry s, the same numbering as in the failure masks.
    fx.ActiveDUTMaskSet(0x3);  // entries 0 and 1 (sockets 4 and 3)
    fx.Construct(316);
    fx.BadBlocksSet(0, {5});
    ASSERT_EQ(fx.Scan(), 0);
    // Entry 0 skips its bad block 5. Entries 2 and 3 were inactive in this first scan, so their
    // maps have no place for the block yet.
    EXPECT_EQ(fx.Translate(5), (std::array<uint32_t, 4>{6, 5, kUnused, kUnused}));

    // Sockets 1 and 2 only: the maps of entries 0 and 1 are neither cleared
    // nor rebuilt, and their bad blocks are not judged.
    fx.ActiveDUTMaskSet(0xC);
    // Six bad blocks exceed the attribute 3, so judging entry 0 would bring a report, and
    // rebuilding its map would move logical block 5 from 6 to 11.
    fx.BadBlocksSet(0, {1, 2, 3, 4, 5, 6});
    fx.BadBlocksSet(3, {7});
    ASSERT_EQ(fx.Scan(), 0);
    // Entry 0 still answers 6 from the first scan, while entries 2 and 3 now have maps of their
    // own.
    EXPECT_EQ(fx.Translate(5), (std::array<uint32_t, 4>{6, 5, 5, 5}));
    EXPECT_EQ(fx.Translate(7), (std::array<uint32_t, 4>{8, 7, 7, 8}));
    EXPECT_TRUE(fx.Host().FailReports().empty());
}

// ---- QMP v21 En with BB Limitation (298) -------------------------------------------------

void AreaSet(SchemeFixture& fx, uint32_t n, uint32_t start, uint32_t end, uint32_t max) {
    // Areas are numbered from 1 and partitions from 0: area 1 goes with partition 0. The setting
    // names must match to the letter, as the scheme looks them up by name.
    const std::string base = "BBL Partition " + std::to_string(n) + " ";
    fx.Set(base + "Start", start);
    fx.Set(base + "End", end);
    fx.Set(base + "Maximum Num of BB Allowed", max);
}

TEST(Qmp21BBLimitation, WithoutBudgetAreasItIsTheEngine) {
    Outcome v21, limited;
    {
        SchemeFixture fx;
        LayoutSetFrom0(fx, kParts, 3);
        fx.Set("QMP Data Offset", kW);
        v21 = Play(fx, 115, kBad);
    }
    {
        SchemeFixture fx;
        LayoutSetFrom0(fx, kParts, 3);
        fx.Set("QMP Data Offset", kW);
        // No area is stored, yet all goes well: an area that is missing from the settings sets no
        // budget and raises no error.
        limited = Play(fx, 298, kBad);
        // The last area is asked for although the layout has three partitions, so the reading of
        // areas does not depend on the partition count.
        EXPECT_TRUE(fx.Host().SettingAsked("BBL Partition 16 Maximum Num of BB Allowed"));
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find("BBMgr_QMP_v21_En_with_BB_Limitation: dtor\n"),
                  std::string::npos);
    }
    EXPECT_EQ(limited.off, v21.off);
    EXPECT_EQ(limited.placed, v21.placed);
    EXPECT_EQ(limited.failedMasks, v21.failedMasks);
    EXPECT_EQ(limited.lines, v21.lines);
}

struct AreaCase {
    const char* name;
    std::vector<Part> parts;  // numbered from 0
    std::set<uint32_t> bad;   // of socket entry 2
    std::vector<std::string> lines;
};

TEST(Qmp21BBLimitation, ABudgetAreaWithTooManyBadBlocksFailsTheSocket) {
    // The text is compared whole, including the two spaces before the area number and the space
    // before the line break.
    const std::string area1 =
        "Actual numbers of BB are over max number of BB allowed in the Special Area  1 on DUT2 \n";
    // Area 1 allows one bad block in [0, 9]. Blocks 3 and 7 make two. Adding 50 to 58 makes eleven
    // in partition 0, one above its 10 spare blocks, so both limits are reported, the area first.
    // In the last row the same two bad blocks pass, because area 1 is tied to partition 0, which
    // is not in use.
    const std::vector<AreaCase> cases = {
        {"within the budget", {{0, 99, 90}}, {3}, {}},
        {"over the budget", {{0, 99, 90}}, {3, 7}, {area1}},
        {"over the budget and the partition's room",
         {{0, 99, 90}},
         Union({{3, 7}, Range(50, 58)}),
         {area1, "Not enough blocks in partition 0 on DUT2 \n"}},
        {"partition 0 not in use: area 1 is not examined",
         {{kUnused, kUnused, 0}, {0, 99, 90}},
         {3, 7},
         {}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        LayoutSetFrom0(fx, c.parts, uint32_t(c.parts.size()));
        fx.Set("QMP Data Offset", 0);
        AreaSet(fx, 1, 0, 9, 1);
        fx.Construct(298);
        fx.BadBlocksSet(2, c.bad);
        // One bad block is within the budget, so entry 1 must get no report. The mask check at the
        // end would show one.
        fx.BadBlocksSet(1, {3});
        ASSERT_EQ(fx.Scan(), 0);
        std::vector<std::string> lines;
        for (const std::string& e : fx.EventLog())
            if (e.rfind("Actual", 0) == 0 || e.rfind("Not enough", 0) == 0) lines.push_back(e);
        EXPECT_EQ(lines, c.lines);
        // One report for each line: a socket over both limits is reported twice with the same
        // mask.
        ASSERT_EQ(fx.Host().FailReports().size(), c.lines.size());
        for (const auto& r : fx.Host().FailReports()) EXPECT_EQ(r.dutMask, 0x4u);
    }
}

TEST(Qmp21BBLimitation, AreasBeyondThePartitionCountAreReadAndCheckedButNeverExamined) {
    {
        SchemeFixture fx;
        LayoutSetFrom0(fx, {{0, 99, 90}, {100, 199, 90}}, 2);
        fx.Set("QMP Data Offset", 0);
        // A budget of 0 over the whole device: the two bad blocks set below would break it if area
        // 3 were examined. With two partitions, only areas 1 and 2 can be.
        AreaSet(fx, 3, 0, 2047, 0);
        fx.Construct(298);
        fx.BadBlocksSet(0, {5, 150});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.Host().FailReports().empty());
    }
    {
        SchemeFixture fx;
        LayoutSetFrom0(fx, {{0, 99, 90}}, 1);
        fx.Set("QMP Data Offset", 0);
        // End 2049 is above the 2048 blocks. It is refused even though area 16 would have no
        // partition to go with in this layout.
        AreaSet(fx, 16, 0, 2049, 0);
        const uint64_t memBefore = fx.Host().MemBlocksInUse();
        const ProgAPIError e = RaisedBy([&] { fx.Construct(298); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "BBMgr_QMP_v21_En_with_BB_Limitation");
        EXPECT_EQ(e.message, "BBL Partition End Address exceeds device size.");
        // The areas are read and checked before the engine reads its own settings, so a bad area
        // stops the construction ahead of the partition count.
        EXPECT_FALSE(fx.Host().SettingAsked("QMP Max Partitions"));
        EXPECT_TRUE(NothingWritten(fx, 2048, memBefore));
    }
}

// ---- What the three share ---------------------------------------------------------------

TEST(Qmp21Variants, NamesTextsAndTheEngineChecks) {
    const struct {
        uint32_t id;
        const char* name;
        const char* cls;
        const char* limit;  // the limit line of partition 0 on socket entry 0
    } rows[] = {
        {306, "Qualcomm Multi PartFormat 2.1", "BBMgr_QualcommMultiFormat_21",
         "Not enough blocks in partition 0 on DUT4 \n"},
        {316, "QMP v2.1 with Max Bad Blocks", "BBMgr_QualcommMPF_21_MaxBB",
         "Not enough blocks in partition 0 on Skt4 \n"},
        {298, "QMP v21 En with BB Limitation", "BBMgr_QMP_v21_En_with_BB_Limitation",
         "Not enough blocks in partition 0 on DUT4 \n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        {
            SchemeFixture fx;
            LayoutSetFrom0(fx, {{0, 9, 8}}, 1);
            // Needed by 316, which requires it. At 100 it leaves the room of the partition as the
            // limit that fails.
            fx.Set("QMP Partition 0 Attribute", 100);
            // One whole block suits all three schemes; 306 would refuse an offset of 0.
            fx.Set("QMP Data Offset", kW);
            const uint64_t before = fx.Host().MemBlocksInUse();
            fx.Construct(r.id);
            EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + r.name));
            EXPECT_TRUE(fx.Scheme()->HasSpecialBBmark());
            ASSERT_NE(fx.Scheme()->GetSpecialBBmark(), nullptr);
            EXPECT_EQ(fx.Scheme()->GetSpecialBBmark()[63], SPBBMARK_END);
            // Three bad blocks in [0, 9], which has 2 spare for its 8 data blocks, fail entry 0 in
            // each scheme.
            fx.BadBlocksSet(0, {1, 2, 3});
            ASSERT_EQ(fx.Scan(), 0);
            EXPECT_TRUE(fx.EventLogHas(r.limit));
            fx.Release();
            EXPECT_EQ(fx.Host().MemBlocksInUse(), before);
            EXPECT_NE(fx.DebugOutput().find(std::string(r.cls) + ": dtor\n"), std::string::npos);
            // Each class writes its own name when it is destroyed, and the engine's line must not
            // appear beside it.
            EXPECT_EQ(fx.DebugOutput().find("BBMgr_QualcommMPF_21: dtor"), std::string::npos);
        }
        {
            SchemeFixture fx;
            LayoutSetFrom0(fx, {{0, 99, 50}, {50, 149, 50}}, 2);
            // Both attributes are present so that 316 gets past reading the settings and reaches
            // the layout check.
            fx.Set("QMP Partition 0 Attribute", 1);
            fx.Set("QMP Partition 1 Attribute", 1);
            fx.Set("QMP Data Offset", kW);
            const ProgAPIError e = RaisedBy([&] { fx.Construct(r.id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.file, r.cls);
            // Blocks 50 to 99 belong to both ranges. Comparing the beginning is enough to show
            // that the engine's layout check ran and named the later partition.
            EXPECT_EQ(e.message.rfind("Partition layout refused: partition 1", 0), 0u) << e.message;
        }
        {
            SchemeFixture fx;
            // No partition is stored, so a scheme that read one before checking the count would
            // report a missing parameter instead of this message.
            fx.Set("QMP Max Partitions", 0xFFFFFFFFu);
            fx.Set("QMP Data Offset", kW);
            const ProgAPIError e = RaisedBy([&] { fx.Construct(r.id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message,
                      "Image Error: Number of Partitions 4294967295 exceeds the 2048 blocks of "
                      "the device.");
        }
    }
}

}  // namespace
