// The multi-partition engine ("Qualcomm Multiple Partition style", id 26):
// placement per partition and socket, block flags, the per-partition limit,
// layout checks and the special bad-block-mark list.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using namespace qmptest;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 26;

// Four partitions with gaps between them and spare blocks at their ends.
const std::vector<Part> kFour = {
    {0, 19, 16},        // 4 spare
    {24, 99, 70},       // 6 spare, gap 20..23 (with the spare 16..19)
    {100, 899, 790},    // 10 spare
    {1000, 1999, 900},  // 100 spare; tail 1900..2047
};

// Bad blocks in different partitions of different sockets.
const std::set<uint32_t> kBad[4] = {
    {2, 3, 50, 1000},        // entry 0: partitions 1, 2, 4
    {24, 25, 26, 500, 899},  // entry 1: start of partition 2, partition 3 (last block)
    {},                      // entry 2: none
    {21, 101, 1999, 2040},   // entry 3: in a gap, partition 3, end of 4, tail
};

TEST(QmpEngine, ImageLandsPartitionByPartitionEachSkippingItsOwnBadBlocks) {
    SchemeFixture fx;
    LayoutSet(fx, kFour);
    fx.Construct(kId);
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, kBad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());

    // A few placements worked by hand.
    EXPECT_EQ(fx.Physical(0, 2), 4u);  // 2, 3 bad in partition 1
    EXPECT_EQ(fx.Physical(0, 15), 17u);
    EXPECT_EQ(fx.Physical(0, 24), 24u);  // partition 2 is not shifted by partition 1
    EXPECT_EQ(fx.Physical(0, 50), 51u);
    EXPECT_EQ(fx.Physical(1, 24), 27u);    // three adjacent bad blocks at Start
    EXPECT_EQ(fx.Physical(1, 100), 100u);  // partition 3 unaffected by partition 2's bad blocks
    EXPECT_EQ(fx.Physical(1, 500), 501u);
    EXPECT_EQ(fx.Physical(2, 1000), 1000u);
    EXPECT_EQ(fx.Physical(3, 20), kUnused);  // in a gap: not mapped
    EXPECT_EQ(fx.Physical(3, 1000), 1000u);  // 1999 bad only moves the spare blocks
    EXPECT_EQ(fx.Physical(0, 1000), 1001u);

    // Every logical block of every socket, against the model.
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint32_t> placed = fx.Placement(s);
        ASSERT_EQ(placed.size(), 2048u);
        std::set<uint32_t> used;
        for (uint32_t k = 0; k < 2048; ++k) {
            ASSERT_EQ(placed[k], ModelPhysical(kFour, kBad[s], k)) << "logical " << k;
            if (!ModelIsData(kFour, k)) continue;
            // Data blocks stay inside their partition, on good blocks, each on its own.
            EXPECT_EQ(kBad[s].count(placed[k]), 0u);
            EXPECT_TRUE(used.insert(placed[k]).second);
        }
    }
    // The page data of a data block is its own logical block's image data,
    // whatever physical block it lands on.
    for (const Part& p : kFour) {
        for (uint32_t k : {p.start, p.start + 1, p.start + p.length - 1}) {
            SCOPED_TRACE(k);
            fx.WindowBlocks(k, 1);
            for (uint32_t page : {0u, 63u}) {
                const testsupport::PageData d = fx.PageGet(k, page);
                for (int s = 0; s < 4; ++s) EXPECT_TRUE(fx.PageIs(d.ForSocket(s), k, page));
            }
        }
    }
}

TEST(QmpEngine, DataBlocksMapInsideTheirPartitionSpareBlocksMayRunPastIt) {
    SchemeFixture fx;
    LayoutSet(fx, {{10, 99, 80}});
    fx.Construct(kId);
    fx.BadBlocksSet(0, {12, 13, 100, 101});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 12), 14u);
    EXPECT_EQ(fx.Physical(0, 89), 91u);  // last data block
    EXPECT_EQ(fx.Physical(0, 97), 99u);
    EXPECT_EQ(fx.Physical(0, 98), 102u);  // spare logical blocks behind End, skipping 100, 101
    EXPECT_EQ(fx.Physical(0, 99), 103u);
    EXPECT_EQ(fx.Physical(1, 99), 99u);
    EXPECT_EQ(fx.Physical(0, 9), kUnused);
    EXPECT_EQ(fx.Physical(0, 100), kUnused);
}

struct FlagCase {
    const char* name;
    std::vector<Part> parts;
    std::set<uint32_t> off;  // blocks whose program flag becomes 0
};

TEST(QmpEngine, GapsSpareBlocksAndTailsGetHostFlagZero) {
    const std::vector<FlagCase> cases = {
        {"whole device", {{0, 2047, 2000}}, Range(2000, 2047)},
        {"whole device, all data", {{0, 2047, 2048}}, {}},
        {"two partitions",
         {{5, 49, 40}, {60, 199, 100}},
         Union({Range(0, 4), Range(45, 59), Range(160, 2047)})},
        {"adjacent, no spare", {{0, 9, 10}, {10, 19, 10}}, Range(20, 2047)},
        {"no partition in use", {}, {}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        LayoutSet(fx, c.parts);
        fx.Construct(kId);
        EXPECT_EQ(FlaggedOff(fx.Host(), 2048), c.off);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 16u);
    }
}

TEST(QmpEngine, AllSixteenPartitionsFlagTheTailBehindTheLastOne) {
    std::vector<Part> parts;
    std::set<uint32_t> off;
    for (uint32_t j = 0; j < 16; ++j) {
        parts.push_back({j * 100 + 3, j * 100 + 99, 90});  // 3 below, 7 spare
        off = Union({off, Range(j * 100, j * 100 + 2), Range(j * 100 + 93, j * 100 + 99)});
    }
    off = Union({off, Range(1600, 2047)});
    SchemeFixture fx;
    LayoutSet(fx, parts);
    fx.Construct(kId);
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), off);
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 16u);
}

struct LimitCase {
    const char* name;
    int socket;
    std::set<uint32_t> bad;
    std::vector<std::string> lines;  // limit lines posted
};

TEST(QmpEngine, APartitionWithMoreBadBlocksThanSpareRoomFailsThatSocket) {
    // Partition 1: 4 spare blocks; partition 3: 2 spare blocks.
    const std::vector<Part> parts = {{0, 19, 16}, {20, 39, 20}, {40, 59, 18}};
    const std::vector<LimitCase> cases = {
        {"exactly the spare room", 0, {1, 5, 7, 19, 41, 59}, {}},
        {"one too many in partition 1",
         0,
         {1, 5, 7, 18, 19},
         {"Not enough blocks in partition 0 on SKT 4 \n"}},
        {"partition 3 on entry 3",
         3,
         {40, 41, 42},
         {"Not enough blocks in partition 2 on SKT 1 \n"}},
        {"every partition of one socket",
         2,
         {1, 2, 3, 4, 5, 25, 50, 51, 52},
         {"Not enough blocks in partition 0 on SKT 2 \n",
          "Not enough blocks in partition 1 on SKT 2 \n",
          "Not enough blocks in partition 2 on SKT 2 \n"}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        LayoutSet(fx, parts);
        fx.Construct(kId);
        fx.BadBlocksSet(c.socket, c.bad);
        EXPECT_EQ(fx.Scan(), 0);
        std::vector<std::string> lines;
        for (const std::string& e : fx.EventLog())
            if (e.rfind("Not enough", 0) == 0) lines.push_back(e);
        EXPECT_EQ(lines, c.lines);
        const auto& reports = fx.Host().FailReports();
        ASSERT_EQ(reports.size(), c.lines.size());
        for (const auto& r : reports) {
            EXPECT_EQ(r.op, 6u);
            EXPECT_EQ(r.dutMask, 1u << c.socket);
            EXPECT_EQ(r.address, 0u);
            EXPECT_EQ(r.data, 1u);
        }
        // The map of the failed socket is built all the same.
        EXPECT_EQ(fx.Physical(c.socket, 20), ModelPhysical(parts, c.bad, 20));
        EXPECT_EQ(fx.Physical(c.socket, 40), ModelPhysical(parts, c.bad, 40));
    }
}

TEST(QmpEngine, LimitFailureDoesNotStopTheOtherSocketsEvenWhenTheHostSaysEnd) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 9, 9}});
    fx.Construct(kId);
    fx.Host().FailAnswerSet(0);
    fx.BadBlocksSet(1, {1, 2});
    fx.BadBlocksSet(2, {3, 4});
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Host().FailReports().size(), 2u);
    EXPECT_EQ(fx.Physical(3, 5), 5u);
    EXPECT_EQ(fx.Physical(2, 3), 5u);
}

TEST(QmpEngine, BaseChecksAnsweredWithEndBuildNoMap) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Construct(kId);
    fx.Host().FailAnswerSet(0);
    fx.BadBlocksSet(0, {0});  // block 0 bad fails the socket in the base checks
    EXPECT_NE(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt4"));
    for (int s = 0; s < 4; ++s) EXPECT_EQ(fx.Physical(s, 5), kUnused);

    // When the host lets it go on, every socket is mapped, the failed one too.
    fx.Host().FailAnswerSet(1);
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 5), 6u);
    EXPECT_EQ(fx.Physical(1, 5), 5u);
}

struct BadLayout {
    const char* name;
    std::vector<Part> parts;
    const char* message;
};

TEST(QmpEngine, IllFormedLayoutsAreRefusedBeforeAnythingIsWritten) {
    const std::vector<BadLayout> cases = {
        {"length above the partition size",
         {{0, 9, 11}},
         "Partition layout refused: partition 1 Length 11 exceeds its size End - Start + 1 = 10"},
        {"end before start",
         {{0, 9, 10}, {30, 20, 0}},
         "Partition layout refused: partition 2 ends (End 20) before its Start 30"},
        {"overlapping ranges",
         {{0, 99, 50}, {90, 199, 100}},
         "Partition layout refused: partition 2 (Start 90) overlaps partition 1 (Start 0, End 99)"},
        {"descending order",
         {{100, 199, 50}, {0, 99, 50}},
         "Partition layout refused: partition 2 (Start 0) overlaps partition 1 (Start 100, End "
         "199)"},
        {"data beyond the device",
         {{0, 9, 10}, {2040, 0xFFFFFFFF, 9}},
         "Partition layout refused: the data of partition 2 (Start 2040, Length 9) end beyond the "
         "device's 2048 blocks"},
        {"start far beyond the device",
         {{0x80000000u, 0xFFFFFFFF, 1}},
         "Partition layout refused: the data of partition 1 (Start 2147483648, Length 1) end "
         "beyond the device's 2048 blocks"},
        {"in use after one not in use",
         {{0, 9, 10}, {kUnused, kUnused, 0}, {20, 29, 10}},
         "Partition layout refused: partition 3 is in use after partition 2, which is not in use"},
        {"first not in use",
         {{kUnused, kUnused, 0}, {20, 29, 10}},
         "Partition layout refused: partition 2 is in use after partition 1, which is not in use"},
    };
    for (const BadLayout& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        LayoutSet(fx, c.parts);
        const uint64_t memBefore = fx.Host().MemBlocksInUse();
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "BBMgr_QualcommMPF");
        EXPECT_EQ(e.message, c.message);
        EXPECT_TRUE(FlaggedOff(fx.Host(), 2048).empty());
        for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(fx.Host().FlagGet(1, b), 1) << b;
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), memBefore);
    }
}

TEST(QmpEngine, SettingErrorsOfInitialize) {
    {
        SCOPED_TRACE("a missing setting of a partition not in use");
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Host().SettingRemove("QMP Partition 7 End");
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missing parameter: QMP Partition 7 End");
    }
    {
        SCOPED_TRACE("End beyond the device");
        SchemeFixture fx;
        LayoutSet(fx, {{0, 2049, 90}});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Partition End Address exceeds device size.");
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
    // An End equal to the device size, or all ones, passes; the flags are
    // set, and the scan stops at the walk's check.
    for (const uint32_t end : {2048u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("End " + std::to_string(end) + " passes, the scan stops");
        SchemeFixture fx;
        LayoutSet(fx, {{0, end, 90}});
        fx.Construct(kId);
        EXPECT_EQ(FlaggedOff(fx.Host(), 2048), Range(90, 2047));
        const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.file, "BBMgr_QualcommMPF");
        EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
    }
    {
        SCOPED_TRACE("page size not supported");
        SchemeFixture fx;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        LayoutSet(fx, {{0, 99, 90}});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Page Size is not supported");
    }
    {
        SCOPED_TRACE("no host memory for the maps");
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Host().MemFailAfterSet(1);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "No enough memory for the block maps");
    }
}

TEST(QmpEngine, TranslationBeforeTheFirstScanNamesNoBlock) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Construct(kId);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2048u);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(fx.Physical(s, 0), kUnused);
}

TEST(QmpEngine, InactiveSocketsAreMappedToo) {
    SchemeFixture fx;
    LayoutSet(fx, {{4, 99, 90}});
    fx.ActiveDUTMaskSet(0x5);  // entries 0 and 2
    fx.Construct(kId);
    fx.BadBlocksSet(0, {4});
    fx.BadBlocksSet(1, {5});  // not scanned: the socket takes no part
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Translate(4), (std::array<uint32_t, 4>{5, 4, 4, 4}));
    EXPECT_EQ(fx.Translate(3), (std::array<uint32_t, 4>{kUnused, kUnused, kUnused, kUnused}));
}

TEST(QmpEngine, ANewScanReplacesTheMaps) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Construct(kId);
    fx.BadBlocksSet(0, {1});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 1), 2u);
    fx.BadBlocksSet(0, {});
    fx.BadBlocksSet(1, {1});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 1), 1u);
    EXPECT_EQ(fx.Physical(1, 1), 2u);
}

TEST(QmpEngine, HostMemoryIsGivenBack) {
    SchemeFixture fx;
    const uint64_t before = fx.Host().MemBlocksInUse();
    LayoutSet(fx, {{0, 99, 90}});
    fx.Construct(kId);
    EXPECT_EQ(fx.Host().MemBlocksInUse(), before + 5);  // four maps and the mark list
    fx.Release();
    EXPECT_EQ(fx.Host().MemBlocksInUse(), before);
    EXPECT_NE(fx.DebugOutput().find("BBMgr_QualcommMPF: dtor\n"), std::string::npos);
}

// ---- The special bad-block-mark list ----------------------------------------

struct MarkCase {
    const char* name;
    uint8_t width;
    uint32_t page, spare;  // words
    uint32_t valid, offset, masks;
    uint32_t length;                              // entries, the end code last
    std::vector<std::pair<uint32_t, int>> codes;  // nonzero entries before the end code
};

std::vector<std::pair<uint32_t, int>> Codes(const SPECIAL_BBMARK_TABLE* list, uint32_t len) {
    std::vector<std::pair<uint32_t, int>> codes;
    for (uint32_t i = 0; i + 1 < len; ++i)
        if (list[i] != 0) codes.push_back({i, list[i]});
    return codes;
}

TEST(QmpEngine, SpecialMarkListFromTheSettings) {
    const std::vector<MarkCase> cases = {
        {"8-bit 512+16", 8, 512, 16, 0, 0, 0, 16, {{0, 3}, {5, 3}}},
        {"8-bit 512+16, masks ignored", 8, 512, 16, 1, 9, 2, 16, {{0, 3}, {5, 3}, {9, 3}}},
        {"8-bit 2048+64", 8, 2048, 64, 0, 10, 0, 64, {{0, 3}}},
        {"8-bit 2048+64 offset 10", 8, 2048, 64, 1, 10, 0, 64, {{0, 3}, {10, 3}}},
        {"8-bit 4096+224 offset 222", 8, 4096, 224, 1, 222, 0, 224, {{0, 3}, {222, 3}}},
        {"8-bit 8192+448", 8, 8192, 448, 0, 0, 0, 448, {{0, 3}}},
        {"16-bit 1024+32 words", 16, 1024, 32, 0, 3, 2, 64, {{0, 1}}},
        {"16-bit 1024+32 offset 3 high byte", 16, 1024, 32, 1, 3, 2, 64, {{0, 5}, {3, 5}}},
        {"16-bit 1024+32 offset 3 low byte", 16, 1024, 32, 1, 3, 1, 64, {{0, 3}, {3, 3}}},
        {"16-bit 1024+32 offset 3 word", 16, 1024, 32, 1, 3, 7, 64, {{0, 1}, {3, 1}}},
        {"16-bit 256+8 words", 16, 256, 8, 0, 0, 0, 16, {{0, 1}, {5, 1}}},
        {"16-bit 256+8 offset 7 low byte", 16, 256, 8, 1, 7, 1, 16, {{0, 3}, {5, 3}, {7, 3}}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        fx.Set("Bad Block Mark Masks", c.masks);
        fx.Construct(kId);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const SPECIAL_BBMARK_TABLE* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[c.length - 1], SPBBMARK_END);
        EXPECT_EQ(Codes(list, c.length), c.codes);
        EXPECT_EQ(fx.SchemeAs<BBMgr_QualcommMPF>()->MarkListLength(), c.length);
    }
}

TEST(QmpEngine, MarkOffsetOnOrPastTheEndCodeIsRefused) {
    const struct {
        uint32_t offset;
        bool refused;
    } cases[] = {{62, false}, {63, true}, {64, true}, {100000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", c.offset);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        if (c.refused) {
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message, "Bad Block Marker Offset " + std::to_string(c.offset) +
                                     " lies outside the special bad block mark list of 64 "
                                     "entries");
        } else {
            EXPECT_EQ(e.code, 0u);
        }
    }
    // Without "Special BB Mark Valid" the offset is not used.
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}});
    fx.Set("Bad Block Marker Offset", 500);
    EXPECT_EQ(RaisedBy([&] { fx.Construct(kId); }).code, 0u);
}

TEST(QmpEngine, MarkListIsBuiltOnceAndNoMemoryMeansNoList) {
    {
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", 10);
        fx.Construct(kId);
        const SPECIAL_BBMARK_TABLE* first = fx.Scheme()->GetSpecialBBmark();
        fx.Set("Bad Block Marker Offset", 20);
        fx.Scheme()->Initialize();
        EXPECT_EQ(fx.Scheme()->GetSpecialBBmark(), first);
        EXPECT_EQ(first[10], SPBBMARK_LOWBYTE);
        EXPECT_EQ(first[20], SPBBMARK_IGNORE);
    }
    {
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Host().MemFailAfterSet(4);  // the four maps, then nothing
        fx.Construct(kId);
        EXPECT_EQ(fx.Scheme()->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(fx.Scheme()->GetBadBlockMarkOffset(), 0u);
    }
}

}  // namespace
