// The remap-table schemes written for 2048 + 128-byte pages, "Three Region
// With BBT and ECC" (336) and "MP BBT with 12BitECC" (302), as whole jobs on
// this system's 2048 + 64-byte devices: refused at Initialize with their own
// text, nothing written, no host memory left.
#include <gtest/gtest.h>

#include <string>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/ZoneChecks.h"

using namespace sim::runner;

TEST(RemapRefuseJob, The2048Plus128SchemesRefuseThisDevice) {
    constexpr uint32_t kImageBlocks = 4;
    for (const uint32_t id : {336u, 302u}) {
        SCOPED_TRACE("scheme " + std::to_string(id));
        Job job;
        job.Set("Bad block handling type", id);
        job.image = e2e::PatternImage(kImageBlocks);
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 2) << e2e::Describe(r);
        zonecheck::ExpectRefusedAtInitialize(run, "Current only support 2048+128 8bit.",
                                             kImageBlocks);
    }
}
