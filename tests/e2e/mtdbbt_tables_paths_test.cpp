// The MTD-style table schemes' per-socket table pages on every page path of
// the host and the FPGA.
#include "tests/e2e/mtdbbt_tables.h"
#include "alg/include/ResultCodes.h"

using namespace mtdtables;

// The per-socket table pages reach the devices on the standard path and on
// the FPGA's state machine, with the host's requests cut into windows of
// five blocks. The streamed image cannot carry pages composed per socket:
// the streaming FPGA refuses the scheme when it reaches a table page, and
// with Quickline disabled it programs the tables on its state machine.
TEST(MtdBbtJob, TablesOnEveryPagePath) {
    const Variant& v = kVariants[0];
    struct Case {
        const sj::PagePath& path;
        bool quicklineOff;
    };
    const Case cases[] = {{sj::kPagePaths[0], false},
                          {sj::kPagePaths[1], false},
                          {sj::kPagePaths[2], false},
                          {sj::kPagePaths[2], true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.name) + (c.quicklineOff ? ", Quickline disabled" : ""));
        Job job = TableJob(v);
        job.fpgaGiven = true;
        job.fpgaVersion = c.path.version;
        job.fpgaRevision = c.path.revision;
        job.windowBytes = sj::WindowBytesFor(c.path);
        if (c.quicklineOff) job.Set("Disable Quickline", 1);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        if (c.path.version == 0xF117 && !c.quicklineOff) {
            const OpResult* program = r.Op("program");
            ASSERT_NE(program, nullptr);
            EXPECT_TRUE(program->raised);
            EXPECT_EQ(program->error.code, host_error::kAlgInternal);
            EXPECT_EQ(program->error.message, "QL not compatible with this BBM\n");
            continue;
        }
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
        }
    }
}
