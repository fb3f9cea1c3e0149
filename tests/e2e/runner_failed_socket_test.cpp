// A socket the host has failed gets no more cycles: like a production host,
// the runner takes it out of the active set as soon as a failure report
// names it, so the rest of the operation does not go on programming a part
// that is already rejected (its programs would be wasted time, and a device
// left half written beyond its failure is not what the operator expects).
#include <gtest/gtest.h>

#include "sim/nand/NandDevice.h"
#include "sim/runner/Demo.h"
#include "sim/runner/JobRun.h"

using namespace sim::runner;

TEST(RunnerFailedSocket, AFailedSocketGetsNoMoreProgramsOfTheOperation) {
    struct Case {
        const char* path;
        uint32_t fpga, revision;
    };
    const Case cases[] = {{"bit-driven", 0x8, 0}, {"state machine", 0xF116, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Job job;
        job.Set("Bad block handling type", 1);
        job.image = DemoImage(4);
        job.ops = {OpKind::Program};
        job.fpgaGiven = true;
        job.fpgaVersion = c.fpga;
        job.fpgaRevision = c.revision;
        job.faults.push_back({.kind = Fault::ProgramFail, .socket = 2, .block = 1, .page = 3});
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 1);
        ASSERT_EQ(r.failReports.size(), 1u);
        EXPECT_FALSE(r.SocketPassed(2));
        // Socket 2's last program is the one that failed (row 67).
        EXPECT_EQ(run.Device(2).Stats().programs, 68u);
        EXPECT_EQ(run.Device(2).PagesStored(), 67u);
        for (int s : {1, 3, 4}) EXPECT_EQ(run.Device(s).Stats().programs, 4u * 64) << s;
    }
}
