// What the whole-job tests of the i.MX6 DBBT schemes and the block-0 table
// scheme share: a job set up for one of the page paths, and the check that
// one flipped bit of a composed page fails verify on its socket alone.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

namespace imx6jobs {

// The job on the page path: the FPGA that gives it, and windows of five
// blocks on the accelerated one.
inline sim::runner::Job OnPath(sim::runner::Job job, const sj::PagePath& path) {
    job.fpgaGiven = true;
    job.fpgaVersion = path.version;
    job.fpgaRevision = path.revision;
    job.windowBytes = sj::WindowBytesFor(path);
    return job;
}

// The two paths that carry pages composed per socket.
constexpr sj::PagePath kPaths[] = {sj::kPagePaths[0], sj::kPagePaths[1]};

// Program and verify with one bit flipped in (block, page) of the socket's
// device: verify fails that socket alone.
inline void ExpectFlipFailsVerifyAlone(sim::runner::Job job, int socket, uint32_t block,
                                       uint32_t page) {
    sim::runner::Fault f;
    f.kind = sim::runner::Fault::BitFlips;
    f.socket = socket;
    f.block = block;
    f.page = page;
    f.count = 1;
    job.faults = {f};
    job.ops = {sim::runner::OpKind::Program, sim::runner::OpKind::Verify};
    sim::runner::JobRun run(job);
    const sim::runner::JobResult& r = run.Run();
    ASSERT_FALSE(r.couldNotRun) << r.failure;
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        EXPECT_EQ(r.SocketPassed(s), s != socket) << "socket " << s << "\n" << e2e::Describe(r);
}

}  // namespace imx6jobs
