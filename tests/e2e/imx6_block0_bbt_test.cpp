// "Skip With Block0 BBT" (307), whole jobs on the simulated devices: the
// image's first block in block 0 with each socket's bad-block table in the
// main data of its first two raw pages and their parity computed again, the
// other blocks from block 5 on skipping bad blocks, blocks 1-4 untouched; a
// changed table byte fails verify on its socket alone; a socket whose
// reserved blocks are all bad fails alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/wbbt/Block0BbtRef.h"
#include "tests/e2e/imx6_jobs.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/ZoneChecks.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 30;

// Bad blocks per socket: among the data; in the reserved blocks 1-4; none;
// a reserved block and data.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {7},
    {3},
    {},
    {1, 5, 20},
}};

Job Block0Job() {
    Job job;
    job.Set("Bad block handling type", 307);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

sj::DeviceExpect DeviceOf(const std::vector<uint8_t>& img, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    e.Block(0, img, 0);
    for (uint32_t p = 0; p < 2; ++p)
        e.PageIs(0, p, block0ref::TablePage(sj::PageCopy(img, 0, p), p, bad));
    for (uint32_t l = 1; l < kImageBlocks; ++l) e.Block(sj::NthGood(bad, l - 1, 5), img, l);
    for (uint32_t b : bad) e.FactoryMarks(b);
    return e;
}

}  // namespace

TEST(Block0BbtJob, TableInBlockZeroAndTheImageFromBlockFive) {
    for (const sj::PagePath& path : imx6jobs::kPaths) {
        SCOPED_TRACE(path.name);
        imx6jobs::ExpectLaidOut(imx6jobs::OnPath(Block0Job(), path), kBad, DeviceOf);
    }
}

TEST(Block0BbtJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    alone::ExpectChangedByteFailsVerifyAlone(Block0Job(),
                                             alone::ReadFlip(2, 0, 1));  // table page 1
}

TEST(Block0BbtJob, ASocketWhoseReservedBlocksAreAllBadFailsAlone) {
    Job job = Block0Job();
    job.factoryBad[2] = {1, 2, 3, 4};
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.couldNotRun) << r.failure;
    alone::ExpectFailedAlone(r, 3);
    for (int s : {1, 2, 4})
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), DeviceOf(job.image, kBad[s - 1])))
            << "socket " << s;
}
