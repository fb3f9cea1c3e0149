// The Visteon UBI partitions in whole jobs: a strict partition below "MTD1
// Start block" and a UBI partition after it, each skipping the socket's bad
// blocks; a socket with more bad blocks in the UBI partition than its spare
// blocks loses the data blocks that do not fit and still passes, one with
// too many in the strict partition fails alone; the blocks outside the data
// are never programmed; a changed byte fails verify on its socket alone;
// overlapping partitions are refused before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kId = 276;
constexpr uint32_t kImageBlocks = 30;
const std::vector<Partition> kParts = {{0, 9, 8}, {10, 29, 14}};  // strict, UBI

// Per socket: among the strict data; six in the UBI partition (exactly its
// spare); none; a strict spare block and one among the UBI data.
const std::array<std::vector<uint32_t>, 4> kBad = {{{3}, {10, 11, 12, 13, 14, 15}, {}, {9, 20}}};

Job VisteonJob(const std::array<std::vector<uint32_t>, 4>& bad,
               const std::vector<Partition>& parts = kParts) {
    Job job;
    job.Set("Bad block handling type", kId);
    job.Set("MTD1 Start block", 10);
    e2e::PartitionSettingsSet(job, "QMP", 1, 256, parts);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// Device block -> image block: each partition's data on its good blocks,
// none past its end.
std::map<uint32_t, uint32_t> Placement(const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    for (const Partition& p : kParts)
        for (uint32_t k = 0; k < p.length; ++k) {
            const uint32_t phys = e2e::NthGoodFrom(bad, p.start, k);
            if (phys <= p.end) out[phys] = p.start + k;
        }
    return out;
}

void ExpectDevice(JobRun& run, int s, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (const auto& [phys, logical] : Placement(bad)) e.Block(phys, run.Image(), logical);
    EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e)) << "socket " << s;
}

}  // namespace

TEST(VisteonUbiJob, StrictAndUbiPartitionsOnEachSocket) {
    JobRun run(VisteonJob(kBad));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    EXPECT_TRUE(r.failReports.empty());
    for (int s = 1; s <= 4; ++s) ExpectDevice(run, s, kBad[s - 1]);
    EXPECT_EQ(Placement(kBad[1]).size(), 8u + 14u);  // socket 2's last data block on block 29
    e2e::ExpectProgramFlags(run, [](uint32_t b) { return b < 8 || (b >= 10 && b < 24); });
    // The pattern carries data in the partitions' spare blocks: the job
    // names them as left out.
    EXPECT_TRUE(e2e::Contains(
        r.eventLog,
        "Image blocks 8-9,24-29 carry data that the layout leaves out (not programmed)\n"));
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);

    // One data byte of socket 3 changed: verify fails there alone.
    alone::ExpectChangedByteFailsVerifyAlone(run, VisteonJob(kBad),
                                             alone::Flip(3, 5, 0, 100, 0x01));
}

TEST(VisteonUbiJob, AUbiDataBlockLeftOutFailsItsSocketUnlessItIsErased) {
    // Socket 2 has seven bad blocks in the UBI partition, one more than its
    // spare: image block 23, the last data block, finds no good block.
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[1] = {10, 11, 12, 13, 14, 15, 16};
    struct Case {
        const char* what;
        bool lastBlockErased;
    };
    for (const Case& c : {Case{"the left-out block holds data", false},
                          Case{"the left-out block is erased in the image", true}}) {
        SCOPED_TRACE(c.what);
        Job job = VisteonJob(bad);
        if (c.lastBlockErased)
            std::fill(job.image.begin() + 23 * sj::kBlockBytes,
                      job.image.begin() + 24 * sj::kBlockBytes, 0xFF);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), c.lastBlockErased ? 0 : 1) << e2e::Describe(r);
        EXPECT_EQ(
            e2e::Contains(r.eventLog, "No good block in partition 1 for data block 23 on SKT 2"),
            !c.lastBlockErased);
        alone::ExpectFailedAlone(r, c.lastBlockErased ? 0 : 2);
        for (int s = 1; s <= 4; ++s) {
            if (s != 2 || c.lastBlockErased) ExpectDevice(run, s, bad[s - 1]);
        }
        if (!c.lastBlockErased) {
            EXPECT_EQ(run.Device(2).Stats().programs, 0u);
        }
    }
}

TEST(VisteonUbiJob, ASocketWithoutRoomInAStrictPartitionFailsAlone) {
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[3] = {1, 2, 3};  // three bad blocks where two spare blocks are
    JobRun run(VisteonJob(bad));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "Not enough blocks in partition 0 on SKT 4 \n");
    for (int s = 1; s <= 3; ++s) ExpectDevice(run, s, kBad[s - 1]);
}

TEST(VisteonUbiJob, OverlappingPartitionsAreRefusedBeforeAnythingIsWritten) {
    JobRun run(VisteonJob(kBad, {{0, 9, 8}, {9, 29, 14}}));
    const JobResult& r = run.Run();
    const OpResult* init = r.Op("Initialize");
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init->raised);
    EXPECT_EQ(init->error.code, host_error::kSetting);
    EXPECT_EQ(
        init->error.message,
        "Unexpected setting for BB: QMP Partition 2 Start (9 is not after partition 1's end 9)");
    e2e::ExpectNothingWritten(run, kImageBlocks);
}
