// "EMP File System for SDKR2A" (146) in whole jobs: the image on each
// socket's good blocks, where a block counts as bad only when its spare
// positions 0, 1 and 5 are all marked; verify and read pass; a changed byte
// fails verify on its socket alone; a socket with a bad MBBS (block 0) or
// IFBS (block 1) block fails alone with the scheme's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeChecks.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kId = 146;
constexpr uint32_t kImageBlocks = 14;
const std::map<uint32_t, uint8_t> kMark = {{0, 0x00}, {1, 0x00}, {5, 0x00}};

// Per socket: two among the data; one right after the IFBS block; none (and
// a block marked at spare byte 0 alone, which counts as good); one among the
// data and the device's last block.
const std::array<std::vector<uint32_t>, 4> kBad = {{{4, 9}, {2}, {}, {3, 2047}}};
constexpr uint32_t kHalfMarked = 6;  // socket 3

Job EmpJob(const std::array<std::vector<uint32_t>, 4>& bad) {
    Job job;
    job.Set("Bad block handling type", kId);
    job.image = e2e::PatternImage(kImageBlocks);
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1])
            for (const auto& [at, v] : kMark) job.MarkBad(s, b, at, v);
    job.MarkBad(3, kHalfMarked, 0);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

sj::DeviceExpect Expected(const std::vector<uint8_t>& img, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.MarksAt(b, kMark);
    for (uint32_t k = 0; k < kImageBlocks; ++k) e.Block(sj::NthGood(bad, k), img, k);
    return e;
}

}  // namespace

TEST(EmpSdkr2aJob, ImageOnTheGoodBlocksOfEachSocket) {
    JobRun run(EmpJob(kBad));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    EXPECT_TRUE(r.failReports.empty());
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Bad blocking scheme = EMP File System for SDKR2A"));
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]) << "socket " << s;
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(run.Image(), kBad[s - 1])))
            << "socket " << s;
    }
    EXPECT_TRUE(r.readData == run.Image());
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);

    // One byte of socket 4's image block 10 changed: verify fails there alone.
    alone::ExpectChangedByteFailsVerifyAlone(
        run, EmpJob(kBad), alone::Flip(4, sj::NthGood(kBad[3], 10), 0, 700, 0x10));
}

TEST(EmpSdkr2aJob, ASocketWithABadMbbsOrIfbsBlockFailsAlone) {
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[1] = {1, 8};  // socket 2
    bad[3] = {0};     // socket 4
    JobRun run(EmpJob(bad));
    const JobResult& r = run.Run();
    EXPECT_TRUE(e2e::Contains(r.eventLog, "\tIFBS block of DUT2\tis bad\n")) << e2e::Describe(r);
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Block 0 is bad on Skt4"));
    EXPECT_TRUE(e2e::Contains(r.eventLog, "\tMBBS block of DUT4\tis bad\n"));
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(r.SocketPassed(s), s == 1 || s == 3) << "socket " << s;
    for (int s : {1, 3})
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(run.Image(), bad[s - 1])))
            << "socket " << s;
}
