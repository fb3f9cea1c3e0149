// The 16-partition skip engine and its family, whole jobs on the simulated
// devices: where each partition's data land in each socket, which blocks
// stay out of programming, how a partition without room for its bad blocks
// fails its socket, and how an ill-formed layout is refused before anything
// reaches a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "alg/include/ResultCodes.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kQmp16 = 26;
constexpr uint32_t kImageBlocks = 48;

// Four partitions with gaps between them and a tail behind the last one:
// data 0-5, 12-16, 22-29 and 36-41; spare blocks 6-9, 17-21, 30-33, 42-45;
// 10-11 and 34-35 lie between partitions, 46-47 behind the last.
const std::vector<Partition> kFour = {{0, 9, 6}, {12, 21, 5}, {22, 33, 8}, {36, 45, 6}};

// Bad blocks in different partitions of different sockets: at a Start, a
// run of three at a Start, in spare blocks, in a gap, right behind an End,
// and inside the data.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {2, 14},                 // socket 1: partitions 1 and 2
    {22, 23, 24, 40},        // socket 2: three at partition 3's Start, one in partition 4
    {},                      // socket 3: none
    {5, 9, 11, 12, 34, 36},  // socket 4: data, spare, gap, Start, gap, Start
}};

Job PartitionJob(uint32_t scheme, const std::vector<Partition>& parts,
                 const std::string& prefix = "QMP", uint32_t count = 16) {
    Job job;
    job.Set("Bad block handling type", scheme);
    e2e::PartitionSettingsSet(job, prefix, 1, count, parts);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// The read gives the image back for every data block of the partitions.
void ExpectReadBack(const JobResult& r, const Job& job, const std::vector<Partition>& parts) {
    ASSERT_EQ(r.readData.size(), job.image.size());
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        if (!e2e::IsDataBlock(parts, b)) continue;
        const size_t at = size_t(b) * e2e::kBlockBytes;
        ASSERT_TRUE(std::equal(job.image.begin() + at, job.image.begin() + at + e2e::kBlockBytes,
                               r.readData.begin() + at))
            << "image block " << b << " read back";
    }
}

}  // namespace

TEST(QmpJob, EachPartitionLandsOnItsOwnGoodBlocksInEverySocket) {
    struct Case {
        const char* what;
        uint32_t scheme;
        const char* prefix;
        uint32_t partitions;
    };
    // The engine and schemes of its family that place data the same way.
    const Case cases[] = {
        {"the engine", kQmp16, "QMP", 16},
        {"a registration of the engine under another id", 292, "QMP", 16},
        {"a copy without a limit of its own", 327, "QMP", 16},
        {"a copy without a mark list", 311, "QMP", 16},
        {"the Harman list and texts", 190, "QMP", 16},
        {"the Harman scheme with valid page counts, none read for four partitions", 221, "QMP", 16},
        {"the list by main area", 217, "QMP", 16},
        {"a copy without the 8192-byte case", 154, "QMP", 16},
        {"a copy that forms its setting names", 295, "QMP", 16},
        {"the copy with the debug lines", 231, "QMP", 16},
        {"256 partitions", 265, "QMP", 256},
        {"the mixed on-die ECC copy", 259, "QMP", 16},
        {"the MLC copy", 153, "QMP", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (id " + std::to_string(c.scheme) + ")");
        Job job = PartitionJob(c.scheme, kFour, c.prefix, c.partitions);
        JobRun run(job);
        const JobResult& r = run.Run();
        for (int s = 1; s <= kSockets; ++s)
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]) << "socket " << s;
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            const std::vector<uint32_t>& bad = kBad[s - 1];
            e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(kFour, bad), job.image);
        }
        // Gaps, spare blocks and the tail are out of programming; the data
        // blocks keep the flag the host gave them.
        e2e::ExpectProgramFlags(run, [](uint32_t b) { return e2e::IsDataBlock(kFour, b); });
        ExpectReadBack(r, job, kFour);
        EXPECT_TRUE(r.failReports.empty());
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

// The scheme's special mark list decides what the power-up scan finds. These
// devices mark a bad block with 0x00 at spare byte 0 only; a list that also
// names another spare position (any of them erased: the page is unmarked)
// finds none of them.
TEST(QmpJob, TheSchemesMarkListDecidesWhichFactoryMarksThePowerUpScanFinds) {
    struct Case {
        const char* what;
        uint32_t scheme;
        const char* prefix;
        uint32_t markValid, markOffset;  // "Special BB Mark Valid", "Bad Block Marker Offset"
        bool found;
    };
    const Case cases[] = {
        {"the engine's list: spare byte 0", kQmp16, "QMP", 0, 0, true},
        {"the engine's list with the mark offset on byte 0 again", kQmp16, "QMP", 1, 0, true},
        {"the engine's list with a second position", kQmp16, "QMP", 1, 10, false},
        {"the Harman list with a second position", 190, "QMP", 1, 62, false},
        {"the MLC copy's list", 153, "QMP", 0, 0, true},
        {"no list: the scan's own mark position", 311, "QMP", 1, 10, true},
        {"the Marvell file-system list: bytes 0 and 5", 105, "QMP", 0, 0, false},
        {"the Infinion list on large pages: bytes 0, 52 and 53", 136, "IMP", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = PartitionJob(c.scheme, kFour, c.prefix);
        job.Set("Special BB Mark Valid", c.markValid);
        job.Set("Bad Block Marker Offset", c.markOffset);
        job.ops = {OpKind::IdCheck};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, c.found ? kBad[s - 1] : std::vector<uint32_t>{})
                << "socket " << s;
        }
    }
}

// The Marvell partition list names spare byte 90 of a device with 64 spare
// bytes. The power-up scan must judge only the positions the spare area has:
// a factory mark at spare byte 0 still makes the block bad.
TEST(QmpJob, AMarkListLongerThanTheSpareAreaStillFindsTheFactoryMarks) {
    Job job = PartitionJob(283, kFour, "MMP");
    job.ops = {OpKind::IdCheck};
    JobRun run(job);
    const JobResult& r = run.Run();
    for (int s = 1; s <= kSockets; ++s)
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]) << "socket " << s;
}

TEST(QmpJob, TheTailBehindPartition16StaysOutOfProgrammingExceptInTheMarvellFileSystemScheme) {
    // All 16 partitions in use, three blocks each with two of data:
    // partition j holds blocks 3j .. 3j + 2, data 3j and 3j + 1.
    std::vector<Partition> all;
    for (uint32_t j = 0; j < 16; ++j) all.push_back({3 * j, 3 * j + 2, 2});
    struct Case {
        const char* what;
        uint32_t scheme;
        bool tailProgrammed;  // block 47, behind partition 16's data, inside the image
        bool flagsTakenOver;  // BlockFlagsUpdate after each partition's step
        std::array<std::vector<uint32_t>, kSockets> bad;
    };
    // The Marvell list also asks for spare byte 5, which these devices'
    // factory marks leave erased: its scan finds no bad block on them.
    const Case cases[] = {
        {"the engine flags the tail", kQmp16, false, true, {{{}, {46}, {4, 45}, {}}}},
        {"the Marvell file system leaves it to the host and updates nothing",
         105,
         true,
         false,
         {{{}, {}, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = PartitionJob(c.scheme, all);
        job.factoryBad = c.bad;
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            const std::vector<uint32_t>& bad = job.factoryBad[s - 1];
            auto place = e2e::ExpectedPlacement(all, bad);
            // Logical block 47 is partition 16's third block: the third good
            // block from 45 on.
            if (c.tailProgrammed) place[e2e::NthGoodFrom(bad, 45, 2)] = 47;
            e2e::ExpectDeviceHolds(run, s, place, job.image);
        }
        sim::SimHost& host = run.Plat().Host();
        for (uint32_t b = 0; b < kImageBlocks; ++b) {
            const bool gap = !e2e::IsDataBlock(all, b) && b != 47;
            EXPECT_EQ(host.FlagGet(1, b), gap ? 0 : (b == 47 ? int(c.tailProgrammed) : 1)) << b;
            EXPECT_EQ(host.FlagCommittedGet(1, b), c.flagsTakenOver ? host.FlagGet(1, b) : 1) << b;
        }
        EXPECT_EQ(host.FlagsUpdateCount(), c.flagsTakenOver ? 16u : 0u);
    }
}

TEST(QmpJob, APartitionWithMoreBadBlocksThanSpareRoomFailsOnlyThatSocket) {
    struct Case {
        const char* what;
        uint32_t scheme;
        int socket;
        std::vector<uint32_t> bad;  // of that socket
        uint8_t hostAnswer;         // to the failure report: 1 go on, 0 end
        const char* line;           // nullptr: the socket passes
    };
    const Case cases[] = {
        {"exactly the spare room of partition 2: data run up to its End",
         kQmp16,
         3,
         {12, 13, 15, 20, 21},
         1,
         nullptr},
        {"one more than partition 2 can take",
         kQmp16,
         3,
         {12, 13, 15, 17, 20, 21},
         1,
         "Not enough blocks in partition 1 on SKT 3 \n"},
        {"the host asks to end: the job ends after the power-up",
         kQmp16,
         3,
         {12, 13, 15, 17, 20, 21},
         0,
         "Not enough blocks in partition 1 on SKT 3 \n"},
        {"partition 1 of a socket shown as DUT",
         190,
         2,
         {1, 2, 3, 4, 5},
         1,
         "Not enough blocks in partition 0 on DUT2 \n"},
        {"partition 4 of the MLC copy",
         153,
         4,
         {36, 37, 38, 44, 45},
         1,
         "Not enough blocks in partition 3 on DUT4 \n"},
        {"partition 3 of the scheme that keeps block 0",
         340,
         1,
         {0, 22, 23, 24, 25, 26},
         1,
         "Not enough\tblocks in partition\t2 on SKT 1 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = PartitionJob(c.scheme, kFour);
        job.factoryBad[c.socket - 1] = c.bad;
        job.failReportAnswer = c.hostAnswer;
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        ASSERT_EQ(e2e::OpErrors(r).find("error"), std::string::npos) << e2e::OpErrors(r);
        if (c.line == nullptr) {
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::Describe(r);
            EXPECT_TRUE(r.failReports.empty());
        } else {
            EXPECT_TRUE(e2e::Contains(r.eventLog, c.line)) << e2e::Describe(r);
            ASSERT_EQ(r.failReports.size(), 1u) << e2e::Describe(r);
            const FailReportRecord& rep = r.failReports[0];
            EXPECT_EQ(rep.op, 6u);
            EXPECT_EQ(rep.sockets, std::vector<int>{c.socket});
            EXPECT_EQ(rep.address, 0u);
            EXPECT_EQ(rep.data, 1u);
            EXPECT_EQ(r.ExitStatus(), 1);
        }
        // The scheme maps the other sockets all the same, but the host that
        // answered "end" runs no further operation: no socket got the image.
        if (c.hostAnswer == 0) {
            EXPECT_TRUE(r.endedByHost);
            EXPECT_EQ(r.Op("program"), nullptr);
            for (int s = 1; s <= kSockets; ++s) {
                EXPECT_FALSE(r.sockets[s - 1].passed) << "socket " << s;
                e2e::ExpectDeviceUntouched(run, s);
            }
            continue;
        }
        EXPECT_FALSE(r.endedByHost);
        for (int s = 1; s <= kSockets; ++s) {
            const bool failed = c.line != nullptr && s == c.socket;
            EXPECT_EQ(r.sockets[s - 1].passed, !failed) << "socket " << s;
            // A socket failed at power-up takes no part in programming.
            if (failed) {
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            std::vector<uint32_t> bad = job.factoryBad[s - 1];
            // Block 0 of the scheme that keeps it is good.
            if (c.scheme == 340) bad.erase(std::remove(bad.begin(), bad.end(), 0u), bad.end());
            e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(kFour, bad), job.image);
        }
    }
}

TEST(QmpJob, AnIllFormedLayoutIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint32_t scheme;
        std::vector<Partition> parts;
        const char* message;  // its beginning
    };
    const Case cases[] = {
        {"partition 2 starts inside partition 1",
         kQmp16,
         {{0, 9, 6}, {8, 21, 5}},
         "Partition layout refused: partition 2 (Start 8) overlaps partition 1"},
        {"partition 2 starts below partition 1",
         kQmp16,
         {{12, 21, 5}, {0, 9, 6}},
         "Partition layout refused: partition 2 (Start 0) overlaps partition 1"},
        {"an End beyond the device",
         kQmp16,
         {{0, 9, 6}, {12, 2049, 5}},
         "Partition End Address exceeds device size."},
        {"data running past the last device block",
         kQmp16,
         {{0, 9, 6}, {2045, 2048, 4}},
         "Partition layout refused: the data of partition 2 (Start 2045, Length 4) end beyond"},
        {"a Length above the partition's size",
         kQmp16,
         {{0, 9, 6}, {12, 21, 11}},
         "Partition layout refused: partition 2 Length 11 exceeds its size End - Start + 1 = 10"},
        {"an End before the Start",
         kQmp16,
         {{0, 9, 6}, {21, 12, 0}},
         "Partition layout refused: partition 2 ends (End 12) before its Start 21"},
        {"a partition in use behind one that is not",
         kQmp16,
         {{0, 9, 6}, {}, {22, 33, 8}},
         "Partition layout refused: partition 3 is in use after partition 2"},
        {"an overlap in a copy of the engine",
         190,
         {{0, 9, 6}, {9, 21, 5}},
         "Partition layout refused: partition 2 (Start 9) overlaps partition 1"},
        {"a Length above the size in the scheme that keeps block 0",
         340,
         {{0, 9, 11}},
         "Partition layout refused: partition 1 Length 11 exceeds"},
        {"an overlap in the main-area mark scheme",
         219,
         {{0, 30, 6}, {12, 40, 5}},
         "Partition layout refused: partition 2 (Start 12) overlaps partition 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = PartitionJob(c.scheme, c.parts);
        JobRun run(job);
        const JobResult& r = run.Run();
        const OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr) << r.failure;
        ASSERT_TRUE(init->raised) << e2e::Describe(r);
        EXPECT_EQ(init->error.code, host_error::kSetting);
        EXPECT_EQ(init->error.message.rfind(c.message, 0), 0u) << init->error.message;
        EXPECT_EQ(r.Op("PowerUp"), nullptr);
        EXPECT_EQ(r.Op("program"), nullptr);
        EXPECT_EQ(r.ExitStatus(), 2);
        e2e::ExpectNothingWritten(run, kImageBlocks);
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

namespace {

// Mark bytes in the main area, as the page check of the main-area mark
// scheme sees them: reads of the page return `bits` bits flipped (64: a few
// dozen bytes of the main area; one per byte of the page: every byte).
Fault MainAreaMark(int socket, uint32_t block, uint32_t page, uint32_t bits = 64) {
    Fault f;
    f.kind = Fault::BitFlips;
    f.socket = socket;
    f.block = block;
    f.page = page;
    f.count = bits;
    return f;
}

constexpr uint32_t kMainAreaMarkScheme = 219;

}  // namespace

TEST(QmpJob, TheMainAreaMarkSchemesPageCheckDecidesWhichBlocksAreBad) {
    struct Case {
        const char* what;
        uint32_t detection;  // "bad block detection"
        std::vector<std::pair<std::string, uint32_t>> location;
        std::array<std::vector<uint32_t>, kSockets> found;
        const char* pagesLine;
    };
    // Socket 1 has a factory mark in the spare area of block 7; sockets 2
    // and 4 have main-area bytes that differ from 0xFF on page 1 of blocks
    // 33 and 15, socket 3 on page 0 of block 20. The page check decides
    // which main-area marks count; the device's own factory mark keeps
    // block 7 bad beside it whatever pages the check looks at.
    const Case cases[] = {
        {"page 1, the whole main area",
         1,
         {{"BBM location Page within Block", 1},
          {"BBM location Pages", 1},
          {"BBM bytes in Main Area", 2048}},
         {{{7}, {33}, {}, {15}}},
         "In page #1 to #1, (0 based) of each block\n"},
        {"pages 0 and 1, the whole main area",
         1,
         {{"BBM location Pages", 2}, {"BBM bytes in Main Area", 2048}},
         {{{7}, {33}, {20}, {15}}},
         "In page #0 to #1, (0 based) of each block\n"},
        {"pages 2 to 5: none of the main-area marks",
         1,
         {{"BBM location Page within Block", 2},
          {"BBM location Pages", 4},
          {"BBM bytes in Main Area", 2048}},
         {{{7}, {}, {}, {}}},
         "In page #2 to #5, (0 based) of each block\n"},
        {"no page at all",
         1,
         {{"BBM location Pages", 0}, {"BBM bytes in Main Area", 2048}},
         {{{7}, {}, {}, {}}},
         nullptr},
        {"the standard scan when detection is off: the spare-area mark only",
         0,
         {{"BBM location Pages", 2}, {"BBM bytes in Main Area", 2048}},
         {{{7}, {}, {}, {}}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = PartitionJob(kMainAreaMarkScheme, {{0, 19, 12}, {24, 47, 16}});
        job.Set("bad block detection", c.detection);
        for (const auto& kv : c.location) job.Set(kv.first, kv.second);
        job.factoryBad = {{{7}, {}, {}, {}}};
        job.faults = {MainAreaMark(2, 33, 1), MainAreaMark(4, 15, 1), MainAreaMark(3, 20, 0)};
        job.ops = {OpKind::IdCheck};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s)
            EXPECT_EQ(r.sockets[s - 1].detectedBad, c.found[s - 1]) << "socket " << s;
        if (c.pagesLine != nullptr) {
            EXPECT_TRUE(e2e::Contains(r.eventLog, c.pagesLine)) << e2e::Describe(r);
            EXPECT_TRUE(e2e::Contains(r.eventLog, "BBM Use BBMARK_PAGECHECK BB mark style"));
        }
    }
}

TEST(QmpJob, BlocksTheMainAreaPageCheckFindsAreSkippedInTheirSocketOnly) {
    const std::vector<Partition> parts = {{0, 19, 12}, {24, 47, 16}};
    Job job = PartitionJob(kMainAreaMarkScheme, parts);
    // The mark: bytes 16 to 31 of page 1, erased in the image of every good
    // block (so the check at power-down finds the same blocks again).
    job.Set("bad block detection", 1);
    job.Set("BBM location Page within Block", 1);
    job.Set("BBM location Pages", 1);
    job.Set("BBM location in Main Area", 16);
    job.Set("BBM bytes in Main Area", 16);
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        auto at = job.image.begin() + b * e2e::kBlockBytes + e2e::kPageBytes + 16;
        std::fill(at, at + 16, 0xFF);
    }
    job.factoryBad = {};
    job.faults = {MainAreaMark(2, 33, 1, e2e::kPageBytes), MainAreaMark(4, 3, 1, e2e::kPageBytes)};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    const std::array<std::vector<uint32_t>, kSockets> found = {{{}, {33}, {}, {3}}};
    for (int s = 1; s <= kSockets; ++s) {
        EXPECT_EQ(r.sockets[s - 1].detectedBad, found[s - 1]) << "socket " << s;
        e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(parts, found[s - 1]), job.image);
    }
    e2e::ExpectProgramFlags(run, [&](uint32_t b) { return e2e::IsDataBlock(parts, b); });
    EXPECT_TRUE(
        e2e::Contains(r.eventLog,
                      "BB location in Main Area: #16(byte or word, depends on device, 0 based), "
                      "takes #16 bytes"));
}

TEST(QmpJob, TheSchemeThatKeepsBlock0ProgramsItWhereTheEngineFailsTheSocket) {
    struct Case {
        const char* what;
        uint32_t scheme;
        bool keepsBlock0;
    };
    const Case cases[] = {
        {"block 0 kept", 340, true},
        {"the engine: a bad block 0 fails the socket", kQmp16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = PartitionJob(c.scheme, kFour);
        // Sockets 1 and 2 have a marked block 0; the erase clears it.
        job.factoryBad = {{{0, 5}, {0}, {}, {14}}};
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        ASSERT_EQ(e2e::OpErrors(r).find("error"), std::string::npos) << e2e::OpErrors(r);
        for (int s = 1; s <= kSockets; ++s) {
            std::vector<uint32_t> bad = job.factoryBad[s - 1];
            const bool marked0 = !bad.empty() && bad[0] == 0;
            if (c.keepsBlock0 && marked0) bad.erase(bad.begin());
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad) << "socket " << s;
            if (!c.keepsBlock0 && marked0) {
                EXPECT_FALSE(r.sockets[s - 1].passed) << "socket " << s;
                EXPECT_TRUE(e2e::Contains(r.eventLog, "Block 0 is bad on Skt" + std::to_string(s)));
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s << "\n" << e2e::Describe(r);
            e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(kFour, bad), job.image);
        }
        if (c.keepsBlock0) {
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::Describe(r);
            EXPECT_TRUE(r.failReports.empty());
            EXPECT_FALSE(e2e::Contains(r.eventLog, "Block 0"));
            ExpectReadBack(r, job, kFour);
        } else {
            EXPECT_EQ(r.failReports.size(), 2u);
            EXPECT_EQ(r.ExitStatus(), 1);
        }
    }
}

TEST(QmpJob, ValidPageCountsLeaveTheLastPagesOfAPartitionsDataUnprogrammed) {
    // Six partitions: partitions 5 and 6 have valid page counts.
    const std::vector<Partition> six = {{0, 5, 4},   {6, 11, 4},  {12, 17, 4},
                                        {18, 23, 4}, {24, 31, 3}, {32, 39, 5}};
    struct Skip {
        uint32_t imageBlock;  // the last data block of the partition
        uint32_t firstPage;   // pages from here on get no data
    };
    // Partition 5: 138 valid pages over 3 blocks, so its last block keeps
    // pages 0 to 10. Partition 6: 300 over 5 blocks, pages 0 to 44.
    const Skip skips[] = {{26, 11}, {36, 45}};
    Job job = PartitionJob(221, six);
    job.Set("QMP Partition 5 validpagecnt", 138);
    job.Set("QMP Partition 6 validpagecnt", 300);
    job.factoryBad = {{{25}, {}, {24, 30, 33}, {2, 36}}};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    // What the devices should hold: the image with those pages erased.
    std::vector<uint8_t> expected = job.image;
    for (const Skip& k : skips) {
        auto at =
            expected.begin() + k.imageBlock * e2e::kBlockBytes + k.firstPage * e2e::kPageBytes;
        std::fill(at, expected.begin() + (k.imageBlock + 1) * e2e::kBlockBytes, 0xFF);
    }
    for (int s = 1; s <= kSockets; ++s) {
        const auto place = e2e::ExpectedPlacement(six, job.factoryBad[s - 1]);
        e2e::ExpectDeviceHolds(run, s, place, expected);
        std::map<uint32_t, uint32_t> deviceOf;
        for (const auto& kv : place) deviceOf[kv.second] = kv.first;
        for (const Skip& k : skips) {
            const uint32_t row = deviceOf.at(k.imageBlock) * e2e::kPagesPerBlock;
            EXPECT_TRUE(run.Device(s).PageWritten(row + k.firstPage - 1)) << "socket " << s;
            for (uint32_t p = k.firstPage; p < e2e::kPagesPerBlock; ++p)
                ASSERT_FALSE(run.Device(s).PageWritten(row + p)) << "socket " << s << " page " << p;
        }
    }
    e2e::ExpectProgramFlags(run, [&](uint32_t b) { return e2e::IsDataBlock(six, b); });
}

TEST(QmpJob, TheAcceleratedFpgaPlacesThePartitionsTheSameWay) {
    for (uint32_t scheme : {kQmp16, 190u, 340u}) {
        SCOPED_TRACE("id " + std::to_string(scheme));
        Job job = PartitionJob(scheme, kFour);
        job.fpgaGiven = true;
        job.fpgaVersion = 0xF116;  // the state machine's page path
        job.fpgaRevision = 4;
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_FALSE(e2e::Contains(r.eventLog, "Using standard FPGA")) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s)
            e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(kFour, kBad[s - 1]), job.image);
        e2e::ExpectProgramFlags(run, [](uint32_t b) { return e2e::IsDataBlock(kFour, b); });
        ExpectReadBack(r, job, kFour);
    }
}

TEST(QmpJob, AnEndAtTheDeviceSizeStopsThePowerUpBeforeAnyProgramming) {
    // End 2048 on a 2048-block device passes the settings check; the map
    // walk stops the power-up with its internal check.
    for (uint32_t scheme : {kQmp16, 190u, 340u}) {
        SCOPED_TRACE("id " + std::to_string(scheme));
        Job job = PartitionJob(scheme, {{0, 9, 6}, {2040, 2048, 4}});
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_NE(r.Op("Initialize"), nullptr) << r.failure;
        EXPECT_FALSE(r.Op("Initialize")->raised) << r.Op("Initialize")->error.Text();
        const OpResult* up = r.Op("PowerUp");
        ASSERT_NE(up, nullptr);
        ASSERT_TRUE(up->raised) << e2e::Describe(r);
        EXPECT_EQ(up->error.code, 32u);
        EXPECT_EQ(up->error.message, "assert failed: endPart<m_dev_blocks");
        EXPECT_EQ(r.Op("program"), nullptr);
        EXPECT_EQ(r.ExitStatus(), 2);
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(run.Device(s).Stats().programs, 0u) << "socket " << s;
            EXPECT_EQ(run.Device(s).Stats().erases, 0u) << "socket " << s;
        }
    }
}

// Image blocks that carry data in a partition's gap, among its spare blocks
// or behind the last partition are not programmed; the event log names them
// (erased ones need no word).
TEST(QmpJob, ImageDataTheLayoutLeavesOutIsNamedInTheEventLog) {
    for (uint32_t scheme : {kQmp16, 116u, 265u}) {
        SCOPED_TRACE("id " + std::to_string(scheme));
        for (bool gapsErased : {false, true}) {
            Job job = PartitionJob(scheme, kFour, "QMP", scheme == 265 ? 256 : 16);
            if (gapsErased)
                for (uint32_t b = 0; b < kImageBlocks; ++b)
                    if (!e2e::IsDataBlock(kFour, b))
                        std::fill(job.image.begin() + b * e2e::kBlockBytes,
                                  job.image.begin() + (b + 1) * e2e::kBlockBytes, 0xFF);
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            EXPECT_EQ(e2e::Contains(r.eventLog,
                                    "Image data left out: blocks 6-11,17-21,30-35,42-47 "
                                    "(outside every partition's data)\n"),
                      !gapsErased)
                << e2e::Describe(r);
            EXPECT_EQ(e2e::Contains(r.eventLog, "Image data left out"), !gapsErased);
        }
    }
}
