// The multi-partition engines with a configured number of partitions and a
// data offset, the generic engine that sets every flag and puts the data
// blocks back, and the partition scheme for MLC devices: whole jobs on the
// simulated devices, checked by reading the devices back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

// Blocks in each job's image, numbered like device blocks before any are skipped. The partitions
// in kThree end at block 37, so the image covers them; the generic engine's test uses a partition
// up to block 55 to go past it.
constexpr uint32_t kImageBlocks = 48;
// Words of a block with its spare areas: the unit of "QMP Data Offset".
constexpr uint32_t kBlockWords = 64 * (2048 + 64);

// Ids for "Bad block handling type". The first four share the settings made by V21Job but treat
// them differently: kMultiFormat logs them and takes one block off the data offset, kMaxBB holds
// each partition to its Attribute, and kBBLimit adds the "BBL Partition" areas.
constexpr uint32_t kQmp21 = 115;
constexpr uint32_t kMultiFormat = 306;
constexpr uint32_t kMaxBB = 316;
constexpr uint32_t kBBLimit = 298;
// The generic engine numbers its partitions from 1, not 0, so its jobs need the settings written
// with PartitionSettingsSet starting at 1.
constexpr uint32_t kGeneric = 116;
constexpr uint32_t kMlc = 153;

// Three partitions numbered from 0, with room for a data offset of two
// blocks: device blocks 0-9, 12-23 and 26-37.
const std::vector<Partition> kThree = {{0, 9, 6}, {12, 23, 8}, {26, 37, 6}};

// Indexed by socket number minus one, in device block numbers. The lists differ so that a map
// built for one socket and used for another shows up. Block 25 lies between partitions 1 and 2: it
// must be detected, yet it must not move any data.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {1, 13},       // socket 1: partitions 0 and 1
    {},            // socket 2: none
    {26, 27, 30},  // socket 3: two at partition 2's Start, one in its data
    {4, 12, 25},   // socket 4: in partition 0, at partition 1's Start, between partitions
}};

// Builds the common job for the schemes that number partitions from 0. Tests change settings,
// image or bad blocks on the returned job, so a later Set of the same name replaces the value
// given here. offsetWords is in words: two blocks are 2 * 135,168 = 270,336.
Job V21Job(uint32_t scheme, const std::vector<Partition>& parts, uint32_t offsetWords) {
    Job job;
    job.Set("Bad block handling type", scheme);
    job.Set("QMP Max Partitions", uint32_t(parts.size()));
    job.Set("QMP Data Offset", offsetWords);
    e2e::PartitionSettingsSet(job, "QMP", 0, uint32_t(parts.size()), parts);
    // Generous per-partition maxima and no budget area: the schemes that
    // read them place data as the engine does.
    for (uint32_t i = 0; i < parts.size(); ++i)
        job.Set("QMP Partition " + std::to_string(i) + " Attribute", 100);
    // The pattern lets a block that landed in the wrong place be told from the right one when the
    // device is read back.
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify};
    return job;
}

// The placement restricted to the image blocks the host has.
std::map<uint32_t, uint32_t> InImage(std::map<uint32_t, uint32_t> place) {
    // erase returns the iterator after the removed entry, so the step forward is made only when
    // nothing is erased; a ++it in the loop header would skip entries. The map goes from device
    // block to image block, so it is the second member that is held against the image size.
    for (auto it = place.begin(); it != place.end();) {
        if (it->second >= kImageBlocks)
            it = place.erase(it);
        else
            ++it;
    }
    return place;
}

}  // namespace

// Runs each scheme on the same layout and bad blocks and expects the same placement rule, with
// only the effective offset D differing. The offset applies within each partition: with D = 2,
// partition 0's Length of 6 makes image blocks 2 to 7 its data, and blocks 0 and 1 stay
// unprogrammed.
TEST(QmpV21Job, PartitionDataStartAtTheDataOffsetAndSkipEachSocketsOwnBadBlocks) {
    struct Case {
        const char* what;
        uint32_t scheme;
        uint32_t offsetWords;
        uint32_t offsetBlocks;  // D: the image blocks below it are never programmed
        bool lengthTopBit;      // the Length settings carry their top bit set
    };
    // offsetBlocks is the offset in effect, not always offsetWords divided by the block size: for
    // kMultiFormat three blocks are configured and two are expected, because that scheme begins
    // one block earlier.
    const Case cases[] = {
        {"no offset", kQmp21, 0, 0, false},
        {"an offset of two blocks", kQmp21, 2 * kBlockWords, 2, false},
        {"a registration of the engine", 266, 2 * kBlockWords, 2, false},
        {"the other registration", 293, kBlockWords, 1, false},
        {"the logging variant starts one block before the offset", kMultiFormat, 3 * kBlockWords, 2,
         false},
        {"the logging variant ignores the top bit of each Length", kMultiFormat, 3 * kBlockWords, 2,
         true},
        {"the per-partition maxima, none reached", kMaxBB, 2 * kBlockWords, 2, false},
        {"the budget areas, none set", kBBLimit, 2 * kBlockWords, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (id " + std::to_string(c.scheme) + ")");
        Job job = V21Job(c.scheme, kThree, c.offsetWords);
        if (c.lengthTopBit) {
            // Written after V21Job so that it replaces the plain Length. Partition 1's 8 becomes
            // 0x80000008, and the placement expected below still uses 8.
            for (uint32_t i = 0; i < kThree.size(); ++i)
                job.Set("QMP Partition " + std::to_string(i) + " Length",
                        kThree[i].length | 0x80000000u);
        }
        JobRun run(job);
        const JobResult& r = run.Run();
        // Detection covers the whole device, not just the partitions, so socket 4 must list block
        // 25 as well.
        for (int s = 1; s <= kSockets; ++s)
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]) << "socket " << s;
        // These lines are checked for both kMultiFormat cases. With the top bit set the log must
        // still show 0x8, so the bit is removed before the value is logged. The logged offset is
        // the configured one, before a block is taken off.
        if (c.scheme == kMultiFormat) {
            EXPECT_TRUE(e2e::Contains(r.eventLog, "m_num_partitions = 3\n"));
            EXPECT_TRUE(e2e::Contains(r.eventLog,
                                      "m_data_offset = " + std::to_string(c.offsetWords) + "\n"));
            EXPECT_TRUE(e2e::Contains(r.eventLog, "QMP Partition 1 Length = 0x8\n"));
        }
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            e2e::ExpectDeviceHolds(
                run, s, e2e::ExpectedPlacement(kThree, kBad[s - 1], c.offsetBlocks), job.image);
        }
        // The flags are per image block and common to all sockets, so they depend on the layout
        // and D but not on any socket's bad blocks.
        e2e::ExpectProgramFlags(run, [&](uint32_t b) {
            return b < kImageBlocks && e2e::IsDataBlock(kThree, b, c.offsetBlocks);
        });
        EXPECT_TRUE(r.failReports.empty());
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

// A limit that is exceeded is a device failure, not an operation error: the job goes on for the
// other sockets, ends with status 1 and leaves one report for each limit broken.
TEST(QmpV21Job, APartitionOverItsLimitFailsOnlyTheSocketConcerned) {
    struct Case {
        const char* what;
        uint32_t scheme;
        int socket;                 // the socket that fails (0: none)
        std::vector<uint32_t> bad;  // of that socket
        std::vector<std::pair<std::string, uint32_t>> settings;
        std::vector<std::string> lines;
    };
    // The bad blocks are chosen to break one limit at a time. Blocks 15 and 20 would fit partition
    // 1's two spares, so the Attribute of 1 alone fails them. Blocks 3 and 7 fit partition 0's
    // spares but exceed an area maximum of 1. In the last case five bad blocks exceed both the
    // area's 2 and the two spares, hence two lines.
    const Case cases[] = {
        {"partition 1's Attribute of 1, two bad blocks in it",
         kMaxBB,
         2,
         {15, 20},
         {{"QMP Partition 1 Attribute", 1}},
         {"Not enough blocks in partition 1 on Skt2 \n"}},
        {"an Attribute of 0 and one bad block among the spare blocks",
         kMaxBB,
         3,
         {37},
         {{"QMP Partition 2 Attribute", 0}},
         {"Not enough blocks in partition 2 on Skt3 \n"}},
        {"exactly the Attribute passes",
         kMaxBB,
         0,
         {15, 20},
         {{"QMP Partition 1 Attribute", 2}},
         {}},
        {"more bad blocks than the spare room with the offset",
         kQmp21,
         4,
         {1, 2, 3, 5, 6},
         {},
         {"Not enough blocks in partition 0 on DUT4 \n"}},
        {"a budget area over its maximum",
         kBBLimit,
         1,
         {3, 7},
         {{"BBL Partition 1 Start", 0},
          {"BBL Partition 1 End", 9},
          {"BBL Partition 1 Maximum Num of BB Allowed", 1}},
         {"Actual numbers of BB are over max number of BB allowed in the Special Area  1 on DUT1 "
          "\n"}},
        {"a budget area and the partition's own limit",
         kBBLimit,
         1,
         {1, 3, 5, 7, 8},
         {{"BBL Partition 1 Start", 0},
          {"BBL Partition 1 End", 9},
          {"BBL Partition 1 Maximum Num of BB Allowed", 2}},
         {"Actual numbers of BB are over max number of BB allowed in the Special Area  1 on DUT1 "
          "\n",
          "Not enough blocks in partition 0 on DUT1 \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An offset of two blocks leaves two spare blocks in partition 0,
        // two in partition 1 and four in partition 2.
        Job job = V21Job(c.scheme, kThree, 2 * kBlockWords);
        // Applied after V21Job, so a case's Attribute replaces the generous 100 set there.
        for (const auto& kv : c.settings) job.Set(kv.first, kv.second);
        // The passing case has no failing socket, but its bad blocks must still go somewhere to
        // reach the limit; socket 2 takes them.
        const int victim = c.socket != 0 ? c.socket : 2;
        job.factoryBad[victim - 1] = c.bad;
        JobRun run(job);
        const JobResult& r = run.Run();
        // Rules out the other ways to a non-zero status first, so that the status checked below
        // can only come from the limits.
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        ASSERT_EQ(e2e::OpErrors(r).find("error"), std::string::npos) << e2e::OpErrors(r);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(e2e::Contains(r.eventLog, line)) << line << "\n" << e2e::Describe(r);
        // The count ties reports to log lines and catches an extra report that the text search
        // above would miss. In the passing case it must be 0, so the loop below has nothing to
        // compare with socket 0.
        EXPECT_EQ(r.failReports.size(), c.lines.size()) << e2e::Describe(r);
        for (const auto& rep : r.failReports) {
            EXPECT_EQ(rep.op, 6u);
            EXPECT_EQ(rep.sockets, std::vector<int>{c.socket});
        }
        EXPECT_EQ(r.ExitStatus(), c.socket != 0 ? 1 : 0) << e2e::Describe(r);
        alone::ExpectFailedAlone(r, c.socket);
        for (int s = 1; s <= kSockets; ++s) {
            if (s == c.socket) {
                // The failing socket must hold no data at all, not even in the partitions that are
                // within their limits.
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            // Uses the job's own lists rather than kBad because the victim's list was replaced.
            // When exactly the Attribute is reached, this also proves that socket 2's data moved
            // past blocks 15 and 20.
            e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(kThree, job.factoryBad[s - 1], 2),
                                   job.image);
        }
    }
}

TEST(QmpV21Job, TheGenericEngineTakesEveryBlockOutAndPutsBackExactlyTheDataBlocks) {
    // Partitions in any order, one not in use between them, and the last
    // one's data reaching past the image (blocks 48-51): those flags are put
    // back too, though the host had them 0 and nothing is programmed there.
    const std::vector<Partition> parts = {{}, {30, 39, 6}, {0, 9, 5}, {}, {14, 25, 7}, {44, 55, 8}};
    struct Case {
        const char* what;
        uint32_t scheme;
    };
    const Case cases[] = {
        {"the generic engine", kGeneric},
        {"its subclass that adds nothing", 114},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.Set("Bad block handling type", c.scheme);
        // Numbering begins at 1, so the empty first entry is partition 1 and blocks 30-39 are
        // partition 2.
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, parts);
        job.image = e2e::PatternImage(kImageBlocks);
        // Each list stays within the spare room of its partitions. Socket 4 is the tightest:
        // blocks 44-55 are twelve for eight of data, which leaves four spares for three bad
        // blocks.
        job.factoryBad = {{{31, 32}, {2, 14}, {}, {45, 47, 50}}};
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        // The expected placement includes image blocks 48-51 from the last partition, which the
        // host cannot supply. InImage drops them, or the comparison would look for data beyond the
        // end of the image.
        for (int s = 1; s <= kSockets; ++s)
            e2e::ExpectDeviceHolds(
                run, s, InImage(e2e::ExpectedPlacement(parts, job.factoryBad[s - 1])), job.image);
        // Unlike the first test there is no bound at kImageBlocks: the flags of blocks 48-51 are
        // expected to be set.
        e2e::ExpectProgramFlags(run, [&](uint32_t b) { return e2e::IsDataBlock(parts, b); });
        // The changed flags reach the host in a single update for the whole job, although both a
        // program and a verify run.
        EXPECT_EQ(run.Plat().Host().FlagsUpdateCount(), 1u);
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Generic Multiple Partition was built on "));
    }
}

// The same job runs under a scheme that skips blank pages and one that does not. The device
// contents are equal in both, so the difference has to be seen in which pages were written.
TEST(QmpV21Job, TheMlcSchemeLeavesAllErasedPagesUnprogrammed) {
    const std::vector<Partition> parts = {{0, 9, 6}, {12, 21, 5}};
    // Pages of all 0xFF, main and spare: a whole block's first pages, a
    // page in the middle of a block, the last page of a partition's data;
    // and a page all 0xFF but one spare byte, which is programmed.
    struct Blank {
        uint32_t block, page;
    };
    // Each entry lies inside partition data: image blocks 0-5 and 12-16. Block 16 page 63 is the
    // very last data page, where a skip has no following page in its partition.
    const Blank blanks[] = {{1, 0}, {1, 1}, {3, 30}, {16, 63}};
    const Blank almost = {4, 7};
    struct Case {
        const char* what;
        uint32_t scheme;
        bool skipsBlankPages;
    };
    const Case cases[] = {
        {"the MLC scheme", kMlc, true},
        {"the engine programs every page", 26, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.Set("Bad block handling type", c.scheme);
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, parts);
        job.image = e2e::PatternImage(kImageBlocks);
        for (const Blank& b : blanks) {
            // The image holds main and spare bytes page after page, so a page starts at block *
            // kBlockBytes + page * kPageBytes, and filling kPageBytes from there covers its spare
            // area too.
            auto at = job.image.begin() + b.block * e2e::kBlockBytes + b.page * e2e::kPageBytes;
            std::fill(at, at + e2e::kPageBytes, 0xFF);
        }
        {
            auto at =
                job.image.begin() + almost.block * e2e::kBlockBytes + almost.page * e2e::kPageBytes;
            std::fill(at, at + e2e::kPageBytes, 0xFF);
            // Clears one bit in the last spare byte. A blank check that looked only at the main
            // area, or stopped one byte short, would wrongly skip this page.
            at[e2e::kPageBytes - 1] = 0xFE;
        }
        // The bad blocks shift data on two sockets: on socket 1 image block 3 lands on device
        // block 4, on socket 3 image block 16 on device block 17. The page checks below must
        // therefore go through the placement.
        job.factoryBad = {{{2}, {}, {13}, {}}};
        job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto place = e2e::ExpectedPlacement(parts, job.factoryBad[s - 1]);
            // An erased page reads as 0xFF, so this passes whether a blank page was skipped or
            // programmed with 0xFF. Only PageWritten below tells the two apart.
            e2e::ExpectDeviceHolds(run, s, place, job.image);
            std::map<uint32_t, uint32_t> deviceOf;
            // Turns the placement round to look up the device block for an image block. No two
            // device blocks hold the same image block, so nothing is overwritten, and at() throws
            // if a listed page lies outside the partition data.
            for (const auto& kv : place) deviceOf[kv.second] = kv.first;
            const sim::NandDevice& dev = run.Device(s);
            for (const Blank& b : blanks) {
                // PageWritten takes a page number counted over the whole device. Image block 3,
                // page 30 on socket 1 is device block 4, so page 4 * 64 + 30 = 286.
                EXPECT_EQ(dev.PageWritten(deviceOf.at(b.block) * e2e::kPagesPerBlock + b.page),
                          !c.skipsBlankPages)
                    << "image block " << b.block << " page " << b.page;
            }
            EXPECT_TRUE(
                dev.PageWritten(deviceOf.at(almost.block) * e2e::kPagesPerBlock + almost.page));
            // The page after a blank one is programmed.
            EXPECT_TRUE(dev.PageWritten(deviceOf.at(1) * e2e::kPagesPerBlock + 2));
        }
        // Verify passed on the blank pages, and a read gives them back.
        for (const Blank& b : blanks) {
            // The data read back has the image's layout, with skipped bad blocks already taken
            // out, so the image offset is used here and not the device block.
            const size_t at = b.block * e2e::kBlockBytes + b.page * e2e::kPageBytes;
            for (uint32_t i = 0; i < e2e::kPageBytes; ++i) ASSERT_EQ(r.readData[at + i], 0xFF) << i;
        }
    }
}

// Each case must raise a setting error in Initialize, so that no later operation starts and no
// device is programmed.
TEST(QmpV21Job, IllFormedSettingsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint32_t scheme;
        std::vector<Partition> parts;
        uint32_t offsetWords;
        std::vector<std::pair<std::string, uint32_t>> settings;  // set after the job's own
        const char* message;                                     // its beginning
    };
    // Most values sit just past a limit: an offset of 135,169 words is one over a block, Length 6
    // plus offset 5 needs 11 of partition 0's 10 blocks, and Start 2040 with Length 9 needs block
    // 2048 where the last is 2047. The overlap messages count partitions from 0 in the engine and
    // from 1 in the generic one.
    const Case cases[] = {
        {"a huge partition count",
         kQmp21,
         kThree,
         0,
         {{"QMP Max Partitions", 0xFFFFFFFFu}},
         "Image Error: Number of Partitions 4294967295 exceeds the 2048 blocks"},
        {"a partition count of 0",
         kQmp21,
         kThree,
         0,
         {{"QMP Max Partitions", 0}},
         "Image Error: Number of Partitions set to 0."},
        {"an offset that is not whole blocks",
         kQmp21,
         kThree,
         kBlockWords + 1,
         {},
         "This algorithm only supports data beginning at a block offset."},
        {"an offset at the end of the device",
         kQmp21,
         kThree,
         2048 * kBlockWords,
         {},
         "QMP Data Offset of 2048 blocks leaves no block"},
        {"an offset of 0 where one block is taken off",
         kMultiFormat,
         kThree,
         0,
         {},
         "QMP Data Offset 0 is less than one block"},
        {"overlapping partitions",
         kQmp21,
         {{0, 9, 6}, {12, 23, 8}, {20, 37, 6}},
         0,
         {},
         "Partition layout refused: partition 2 (Start 20, End 37) overlaps partition 1"},
        {"Length and offset above the partition's size",
         kQmp21,
         kThree,
         5 * kBlockWords,
         {},
         "Partition layout refused: partition 0 Length 6 and the data offset of 5 blocks exceed"},
        {"an End beyond the device",
         kQmp21,
         {{0, 9, 6}, {12, 2049, 8}},
         0,
         {},
         "Partition End Address exceeds device size."},
        {"a budget area ending beyond the device",
         kBBLimit,
         kThree,
         0,
         {{"BBL Partition 3 End", 2049}},
         "BBL Partition End Address exceeds device size."},
        {"overlapping partitions in the generic engine",
         kGeneric,
         {{0, 9, 6}, {12, 23, 8}, {5, 11, 2}},
         0,
         {},
         "Partition layout refused: partition 3 (Start 5, End 11) overlaps partition 1"},
        {"generic data running past the device",
         kGeneric,
         {{0, 9, 6}, {2040, 2048, 9}},
         0,
         {},
         "Partition Length is invalid value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = V21Job(c.scheme, c.parts, c.offsetWords);
        // V21Job wrote the layout from number 0, where the generic engine would find the second
        // entry as partition 1. Writing it again from 1 puts blocks 0-9 there, as the expected
        // messages require.
        if (c.scheme == kGeneric) e2e::PartitionSettingsSet(job, "QMP", 1, 16, c.parts);
        // Must come last: the partition count cases replace the count that V21Job took from the
        // layout.
        for (const auto& kv : c.settings) job.Set(kv.first, kv.second);
        JobRun run(job);
        const JobResult& r = run.Run();
        const OpResult* init = r.Op("Initialize");
        // The pointer is used below, so the test stops here if Initialize never ran.
        ASSERT_NE(init, nullptr) << r.failure;
        ASSERT_TRUE(init->raised) << e2e::Describe(r);
        EXPECT_EQ(init->error.code, host_error::kSetting);
        // rfind with position 0 matches only at the start, so the message may go on after the
        // expected text but must begin with it.
        EXPECT_EQ(init->error.message.rfind(c.message, 0), 0u) << init->error.message;
        // A null result means the operation was never started. Status 2 marks a job stopped by an
        // error, as against 1 for a failed socket.
        EXPECT_EQ(r.Op("PowerUp"), nullptr);
        EXPECT_EQ(r.ExitStatus(), 2);
        e2e::ExpectNothingWritten(run, kImageBlocks);
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

TEST(QmpV21Job, SocketsOutOfTheJobAreLeftAloneWhetherTheirMapsAreBuiltOrNot) {
    // The per-partition maxima scheme maps the active sockets only; the
    // engine maps all four. Either way only the sockets of the job are
    // programmed.
    for (uint32_t scheme : {kMaxBB, kQmp21}) {
        SCOPED_TRACE("id " + std::to_string(scheme));
        Job job = V21Job(scheme, kThree, 2 * kBlockWords);
        job.socketMask = 0x5;  // sockets 1 and 3
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            if (!job.SocketInJob(s)) {
                // Stricter than untouched contents: no command at all may reach the device, not
                // even a read, including under the scheme that maps all four sockets.
                EXPECT_EQ(run.Device(s).Stats().commands, 0u) << "socket " << s;
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(kThree, kBad[s - 1], 2),
                                   job.image);
        }
        EXPECT_TRUE(r.failReports.empty());
    }
}

TEST(QmpV21Job, AStartNegativeAsASignedNumberStopsThePowerUpBeforeAnyProgramming) {
    // Initialize takes the layout; the map walk stops the power-up with its
    // internal check before any block is placed.
    const struct {
        uint32_t scheme;
        uint32_t offsetWords;  // 306 begins one block before its offset
        const char* file;
    } cases[] = {
        {kQmp21, 0, "BBMgr_QualcommMPF_21"},
        {266, 0, "BBMgr_QualcommMPF_21"},
        {kMultiFormat, kBlockWords, "BBMgr_QualcommMultiFormat_21"},
        {kMaxBB, 0, "BBMgr_QualcommMPF_21_MaxBB"},
        {kBBLimit, 0, "BBMgr_QMP_v21_En_with_BB_Limitation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.scheme));
        // Start 0x80000000 is -2147483648 as a signed number. For 306 the offset of one block
        // becomes 0 once its block is taken off, so that case too gets past the offset check and
        // reaches the map walk.
        Job job = V21Job(c.scheme, {{0, 9, 6}, {0x80000000u, 100, 0}}, c.offsetWords);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_NE(r.Op("Initialize"), nullptr) << r.failure;
        // Unlike the refused settings above, this layout passes Initialize; the error has to come
        // from PowerUp.
        EXPECT_FALSE(r.Op("Initialize")->raised) << r.Op("Initialize")->error.Text();
        const OpResult* up = r.Op("PowerUp");
        ASSERT_NE(up, nullptr);
        ASSERT_TRUE(up->raised) << e2e::Describe(r);
        EXPECT_EQ(up->error.code, 32u);
        // The file name shows which scheme's own map walk stopped. Ids 115 and 266 give the same
        // name because they run the same engine.
        EXPECT_EQ(up->error.file, c.file);
        EXPECT_EQ(up->error.message, "assert failed: logBlock>=0");
        EXPECT_EQ(r.Op("program"), nullptr);
        EXPECT_EQ(r.ExitStatus(), 2);
        for (int s = 1; s <= kSockets; ++s) {
            // Only programs and erases must be 0. Other commands are not checked, since the
            // power-up has already begun when it stops.
            EXPECT_EQ(run.Device(s).Stats().programs, 0u) << "socket " << s;
            EXPECT_EQ(run.Device(s).Stats().erases, 0u) << "socket " << s;
        }
    }
}
