// The generic multi-partition engine ("Generic Multiple Partition", id 116)
// and its two subclasses ("X-Loader Skip", 114; "NFC MPF", 129): partitions
// in any order, all blocks flagged off and the data blocks set back on, the
// range and layout checks, the limit line and the mark lists.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "lm/LM_Phapi.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using namespace qmptest;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

const uint32_t kIds[] = {116, 114, 129};

// Whether text is the build line: "Generic Multiple Partition was built on "
// and a compile date and time such as "Feb 27 2019 13:05:59".
bool IsBuildLine(const std::string& text) {
    const std::string head = "Generic Multiple Partition was built on ";
    const std::string shape =
        "Aaa _9 9999 99:99:99";  // A upper, a lower, 9 digit, _ digit or blank
    if (text.rfind(head, 0) != 0 || text.size() != head.size() + shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[head.size() + i]);
        const char want = shape[i];
        const bool ok = want == 'A'   ? std::isupper(c) != 0
                        : want == 'a' ? std::islower(c) != 0
                        : want == '9' ? std::isdigit(c) != 0
                        : want == '_' ? (std::isdigit(c) != 0 || c == ' ')
                                      : c == static_cast<unsigned char>(want);
        if (!ok) return false;
    }
    return true;
}

// Partitions out of order, with partitions not in use between them; the last
// one ends at the last device block.
const std::vector<Part> kMixed = {
    {kUnused, kUnused, 0}, {600, 799, 180},  // 20 spare
    {kUnused, kUnused, 0}, {100, 199, 90},   // 10 spare
    {3, 49, 45},                             // 2 spare
    {1500, 2047, 500},                       // 48 spare
};

const std::set<uint32_t> kBad[4] = {
    {1, 3, 120, 700, 2047},       // entry 0: below partition 5, its Start, 4, 2, 6
    {100, 101, 102, 600, 1999},   // entry 1: run at Start of 4, Start of 2, 6
    {},                           // entry 2: none
    {50, 60, 799, 1500, 48, 49},  // entry 3: gaps, last block of 2, Start of 6, spare of 5
};

TEST(GenericMpf, PartitionsInAnyOrderEachSkipTheirOwnBadBlocks) {
    const std::set<uint32_t> dataOn =
        Union({Range(600, 779), Range(100, 189), Range(3, 47), Range(1500, 1999)});
    for (uint32_t id : kIds) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        LayoutSet(fx, kMixed);
        fx.Construct(id);
        // Every block but the data blocks is off, with one update.
        std::set<uint32_t> on;
        for (uint32_t b = 0; b < 2048; ++b)
            if (fx.Host().FlagCommittedGet(1, b) == 1) on.insert(b);
        EXPECT_EQ(on, dataOn);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 1u);

        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, kBad[s]);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.Host().FailReports().empty());

        EXPECT_EQ(fx.Physical(0, 3), 4u);      // Start itself bad
        EXPECT_EQ(fx.Physical(1, 100), 103u);  // three bad at Start
        EXPECT_EQ(fx.Physical(1, 600), 601u);
        EXPECT_EQ(fx.Physical(3, 600), 600u);  // 799 bad moves only spare blocks
        EXPECT_EQ(fx.Physical(3, 1500), 1501u);
        EXPECT_EQ(fx.Physical(0, 2047),
                  2048u);  // spare block of the last partition: past the device
        EXPECT_EQ(fx.Physical(3, 50), kUnused);  // in a gap
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            const std::vector<uint32_t> placed = fx.Placement(s);
            ASSERT_EQ(placed.size(), 2048u);
            std::set<uint32_t> used;
            for (uint32_t k = 0; k < 2048; ++k) {
                ASSERT_EQ(placed[k], ModelPhysical(kMixed, kBad[s], k)) << "logical " << k;
                if (!ModelIsData(kMixed, k)) continue;
                EXPECT_EQ(kBad[s].count(placed[k]), 0u);
                EXPECT_TRUE(used.insert(placed[k]).second);
            }
        }
        // The page data are the logical block's own image data.
        for (uint32_t k : {3u, 189u, 600u, 1999u}) {
            fx.WindowBlocks(k, 1);
            const testsupport::PageData d = fx.PageGet(k, 63);
            EXPECT_TRUE(fx.PageIs(d.ForSocket(2), k, 63));
        }
    }
}

// One partition of blocks 10 to 99 with 80 data blocks: the blocks outside
// it are flagged off, two bad blocks move the data behind them, and blocks
// outside the partition name no block.
TEST(GenericMpf, OnePartitionFlagsOffTheRestAndSkipsItsBadBlocks) {
    SchemeFixture fx;
    LayoutSet(fx, {{10, 99, 80}});
    fx.Construct(116);
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Union({Range(0, 9), Range(90, 2047)}));
    fx.BadBlocksSet(0, {12, 13});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 12), 14u);
    EXPECT_EQ(fx.Physical(0, 99), 101u);
    for (uint32_t k : {0u, 9u, 100u, 2047u}) EXPECT_EQ(fx.Physical(0, k), kUnused) << k;
}

TEST(GenericMpf, DataBlocksAreSetBackOnWhateverTheHostHadGiven) {
    // The host leaves blocks 150 and up out (the image ends there): the engine
    // puts the data blocks back all the same.
    SchemeFixture fx;
    fx.geometry.img_blocks = 150;
    LayoutSet(fx, {{100, 199, 90}});
    fx.Construct(116);
    for (uint32_t b : {100u, 149u, 150u, 189u}) EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), 1) << b;
    for (uint32_t b : {99u, 190u}) EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), 0) << b;
}

struct LimitCase {
    const char* name;
    int socket;
    std::set<uint32_t> bad;
    std::vector<std::string> lines;
};

TEST(GenericMpf, APartitionThatCannotAbsorbItsBadBlocksFailsOnlyThatSocket) {
    // Partition 1: 4 spare blocks; partition 2 (placed below it): none.
    const std::vector<Part> parts = {{40, 59, 16}, {30, 39, 10}};
    const std::vector<LimitCase> cases = {
        {"exactly the spare room", 0, {40, 45, 50, 59, 20}, {}},
        {"one more", 0, {40, 45, 50, 58, 59}, {"Not enough blocks in partition 0 on DUT4 \n"}},
        {"partition without spare, entry 2",
         2,
         {39},
         {"Not enough blocks in partition 1 on DUT2 \n"}},
        {"both, entry 3",
         3,
         {30, 41, 42, 43, 44, 45},
         {"Not enough blocks in partition 0 on DUT1 \n",
          "Not enough blocks in partition 1 on DUT1 \n"}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        LayoutSet(fx, parts);
        fx.Construct(116);
        fx.BadBlocksSet(c.socket, c.bad);
        fx.BadBlocksSet((c.socket + 1) % 4, {41, 42});  // a neighbour within its spare room
        EXPECT_EQ(fx.Scan(), 0);
        std::vector<std::string> lines;
        for (const std::string& e : fx.EventLog())
            if (e.rfind("Not enough", 0) == 0) lines.push_back(e);
        EXPECT_EQ(lines, c.lines);
        ASSERT_EQ(fx.Host().FailReports().size(), c.lines.size());
        for (const auto& r : fx.Host().FailReports()) {
            EXPECT_EQ(r.op, 6u);
            EXPECT_EQ(r.dutMask, 1u << c.socket);
            EXPECT_EQ(r.data, 1u);
        }
        // The failed socket is mapped all the same.
        EXPECT_EQ(fx.Physical(c.socket, 30), ModelPhysical(parts, c.bad, 30));
        EXPECT_EQ(fx.Physical(c.socket, 40), ModelPhysical(parts, c.bad, 40));
    }
}

struct BadLayout {
    const char* name;
    std::vector<Part> parts;
    const char* message;
};

TEST(GenericMpf, IllFormedLayoutsAreRefusedBeforeAnythingIsWritten) {
    const std::vector<BadLayout> cases = {
        {"End beyond the device, partition not in use",
         {{0, 9, 10}, {kUnused, 2049, 0}},
         "Partition End Address exceeds device size."},
        {"Start beyond the device",
         {{2049, kUnused, 0}},
         "Partition Start Address is invalid value."},
        {"Start negative",
         {{0x80000000u, kUnused, 1}},
         "Partition Start Address is invalid value."},
        {"data past the device", {{2040, 2047, 9}}, "Partition Length is invalid value."},
        {"data end negative", {{0, 99, 0x80000000u}}, "Partition Length is invalid value."},
        {"Length beyond End",
         {{10, 99, 91}},
         "Partition layout refused: partition 1 Length 91 exceeds its size End - Start + 1 = 90"},
        {"Length wrapping to a small sum",
         {{10, 99, 0xFFFFFFFFu}},
         "Partition layout refused: partition 1 Length 4294967295 exceeds its size End - Start "
         "+ 1 = 90"},
        {"End before Start",
         {{100, 50, 0}},
         "Partition layout refused: partition 1 ends (End 50) before its Start 100"},
        {"overlap across a partition not in use",
         {{500, 599, 50}, {kUnused, kUnused, 0}, {550, 700, 10}},
         "Partition layout refused: partition 3 (Start 550, End 700) overlaps partition 1 (Start "
         "500, End 599)"},
        {"overlap in descending order",
         {{500, 599, 50}, {0, 500, 10}},
         "Partition layout refused: partition 2 (Start 0, End 500) overlaps partition 1 (Start "
         "500, End 599)"},
    };
    for (uint32_t id : kIds) {
        for (const BadLayout& c : cases) {
            SCOPED_TRACE(std::to_string(id) + " " + c.name);
            SchemeFixture fx;
            LayoutSet(fx, c.parts);
            const uint64_t memBefore = fx.Host().MemBlocksInUse();
            const ProgAPIError e = RaisedBy([&] { fx.Construct(id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.file, "BBMgr_GenericMPF");
            EXPECT_EQ(e.message, c.message);
            EXPECT_TRUE(NothingWritten(fx, 2048, memBefore));
        }
    }
}

TEST(GenericMpf, LayoutsAtTheEdgesThatPass) {
    {
        SCOPED_TRACE("data ending at the last device block");
        SchemeFixture fx;
        LayoutSet(fx, {{2040, 2047, 8}});
        fx.Construct(116);
        EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Range(0, 2039));
    }
    {
        SCOPED_TRACE("not in use whatever its End and Length");
        SchemeFixture fx;
        LayoutSet(fx, {{kUnused, kUnused, 77}, {0, 9, 10}});
        fx.Construct(116);
        EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Range(10, 2047));
    }
    {
        SCOPED_TRACE("Start at the device size with Length 0 passes; the scan stops at End");
        SchemeFixture fx;
        LayoutSet(fx, {{2048, 2048, 0}});
        fx.Construct(116);
        EXPECT_EQ(FlaggedOff(fx.Host(), 2048).size(), 2048u);
        const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
    }
    {
        SCOPED_TRACE("a missing setting");
        SchemeFixture fx;
        LayoutSet(fx, {{0, 9, 10}});
        fx.Host().SettingRemove("QMP Partition 16 Length");
        const ProgAPIError e = RaisedBy([&] { fx.Construct(116); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missing parameter: QMP Partition 16 Length");
    }
}

struct MarkCase {
    uint32_t id;
    uint8_t width;
    uint32_t page, spare;
    std::vector<std::pair<uint32_t, int>> codes;  // nonzero entries before the end code
    uint32_t end;
    bool applied;  // HasSpecialBBmark
};

TEST(GenericMpf, MarkListsAndWhenTheyApply) {
    const std::vector<MarkCase> cases = {
        {116, 8, 2048, 64, {{0, 3}, {5, 3}}, 6, false},
        {116, 8, 512, 16, {{0, 3}, {5, 3}}, 6, true},
        {116, 16, 1024, 32, {{0, 1}, {5, 1}}, 6, false},
        {116, 16, 256, 8, {{0, 1}, {5, 1}}, 6, true},
        {114, 8, 2048, 64, {{0, 3}, {5, 3}}, 6, false},
        {114, 8, 512, 16, {{0, 3}, {5, 3}}, 6, true},
        {129, 8, 2048, 64, {{0, 3}, {53, 3}}, 54, true},
        {129, 8, 512, 16, {{0, 3}, {53, 3}}, 54, true},
        {129, 16, 1024, 32, {{0, 1}, {5, 1}}, 6, true},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.width) + "-bit " +
                     std::to_string(c.page));
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        LayoutSet(fx, {{0, 99, 90}});
        // The mark settings of the other engines play no part here.
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", 2);
        fx.Set("Bad Block Mark Masks", 2);
        fx.Construct(c.id);
        EXPECT_FALSE(fx.Host().SettingAsked("Special BB Mark Valid"));
        EXPECT_FALSE(fx.Host().SettingAsked("Bad Block Marker Offset"));
        EXPECT_EQ(fx.Scheme()->HasSpecialBBmark(), c.applied);
        EXPECT_EQ(fx.Scheme()->FillBadBlocksWithZeros(), c.id == 129);
        EXPECT_EQ(fx.Scheme()->GetBadBlockMarkOffset(), 0u);
        const SPECIAL_BBMARK_TABLE* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        std::vector<std::pair<uint32_t, int>> codes;
        uint32_t end = 0;
        while (list[end] != SPBBMARK_END) {
            if (list[end] != 0) codes.push_back({end, list[end]});
            ASSERT_LT(++end, 64u);
        }
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(GenericMpf, NoMemoryForTheListMeansNoListExceptForTheOwnListOfNfc) {
    for (uint32_t id : kIds) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Host().MemFailAfterSet(4);  // the maps, then nothing
        fx.Construct(id);
        EXPECT_EQ(fx.Scheme()->GetSpecialBBmark() == nullptr, id != 129);
    }
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Host().MemFailAfterSet(1);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(116); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "No enough memory for the block maps");
}

TEST(GenericMpf, ABusOfAnotherWidthFailsNfcAlreadyAtConstruction) {
    for (uint32_t id : kIds) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.data_width = 32;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Set(BadBlockMgr::m_spec_func_BB_type, id);
        // The aligned buffer is left as it was when construction fails.
        void* probe = LM_Phapi::AlignedBufGet(16);
        LM_Phapi::AlignedBufFree(probe);
        const ProgAPIError e = RaisedBy([&] { fx.ConstructOnly(); });
        if (id == 129) {
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.file, "BBMgr_NFC_ECC_Multiple_Partition");
            EXPECT_EQ(e.message, "device data width specified niether 16 nor 8!?");
            void* again = LM_Phapi::AlignedBufGet(16);
            EXPECT_EQ(again, probe);
            LM_Phapi::AlignedBufFree(again);
            continue;
        }
        EXPECT_EQ(e.code, 0u);
        const ProgAPIError init = RaisedBy([&] { fx.Scheme()->Initialize(); });
        EXPECT_EQ(init.code, host_error::kSetting);
        EXPECT_EQ(init.file, "BBMgr_GenericMPF");
        EXPECT_EQ(init.message, "device data width specified niether 16 nor 8!?");
    }
}

TEST(GenericMpf, TheThreeSchemesShareTheEngineTextsAndGiveTheirMemoryBack) {
    const char* names[] = {"Generic Multiple Partition", "X-Loader Skip", "NFC MPF"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kIds[i]);
        SchemeFixture fx;
        LayoutSet(fx, {{0, 19, 16}});
        const uint64_t before = fx.Host().MemBlocksInUse();
        fx.Construct(kIds[i]);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + names[i]));
        int builtLines = 0;
        for (const std::string& e : fx.EventLog()) builtLines += IsBuildLine(e);
        EXPECT_EQ(builtLines, 1);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), before + 5);  // four maps and the list
        fx.BadBlocksSet(1, {1, 2, 3, 4, 5});
        fx.Scan();
        EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 0 on DUT3 \n"));
        fx.Release();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), before);
        const std::string dbg = fx.DebugOutput();
        const size_t dtor = dbg.find("BBMgr_GenericMPF: dtor\n");
        ASSERT_NE(dtor, std::string::npos);
        EXPECT_LT(dtor, dbg.find("BBMgr_Qualcomm: dtor\n"));
        EXPECT_EQ(dbg.find("XLoader"), std::string::npos);
        EXPECT_EQ(dbg.find("NFC"), std::string::npos);
    }
}

}  // namespace
