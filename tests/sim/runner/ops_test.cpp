// The operations a job runs: the default job with and without an image,
// the operation names --ops takes, and the OTP operations of a device
// without an OTP area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/runner/CommandLine.h"
#include "sim/runner/Demo.h"
#include "sim/Platform.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"

using namespace sim::runner;

namespace {

std::string ImageFile() {
    static std::string path = [] {
        char tmpl[] = "/tmp/nandjob_ops_XXXXXX";
        const char* d = mkdtemp(tmpl);
        std::string p = std::string(d ? d : "/tmp") + "/image.bin";
        const auto img = DemoImage(2);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), img.size());
        return p;
    }();
    return path;
}

}  // namespace

TEST(JobOps, DefaultJobAndOperationNames) {
    struct Case {
        std::vector<std::string> args;
        std::vector<OpKind> ops;
    };
    const Case cases[] = {
        {{"--image", ImageFile()},
         {OpKind::IdCheck, OpKind::Erase, OpKind::Program, OpKind::Verify}},
        {{}, {OpKind::IdCheck}},
        {{"--ops", "blankcheck,otpblankcheck"}, {OpKind::BlankCheck, OpKind::OtpBlankCheck}},
        {{"--image", ImageFile(), "--ops",
          "erase,blankcheck,program,read,otpprogram,otpverify,otpread"},
         {OpKind::Erase, OpKind::BlankCheck, OpKind::Program, OpKind::Read, OpKind::OtpProgram,
          OpKind::OtpVerify, OpKind::OtpRead}},
    };
    for (const Case& c : cases) {
        CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.job.ops, c.ops);
    }
    for (OpKind op : {OpKind::OtpProgram, OpKind::OtpVerify, OpKind::OtpRead}) {
        SCOPED_TRACE(OpName(op));
        EXPECT_THROW(ParseCommandLine({"--ops", OpName(op)}), UsageError);
    }
}

TEST(JobOps, TheWholeDefaultRunAndTheOtpOperationsOfADeviceWithoutOtp) {
    Job job;
    job.Set("Bad block handling type", kDemoScheme);
    job.image = DemoImage(2);
    job.factoryBad[1] = {1};
    job.ops = ParseCommandLine({"--image", ImageFile()}).job.ops;
    job.ops.insert(job.ops.end(), {OpKind::OtpProgram, OpKind::OtpVerify, OpKind::OtpRead,
                                   OpKind::OtpBlankCheck, OpKind::Read});
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << r.failure;
    for (const char* name : {"idcheck", "erase", "program", "verify", "otpprogram", "otpverify",
                             "otpread", "otpblankcheck", "read"}) {
        ASSERT_NE(r.Op(name), nullptr) << name;
        EXPECT_FALSE(r.Op(name)->raised) << name << ": " << r.Op(name)->error.Text();
        EXPECT_EQ(r.Op(name)->result, name == std::string("idcheck") ? 1 : 0) << name;
    }
    EXPECT_TRUE(r.readData == job.image);
    EXPECT_TRUE(r.failReports.empty());
}

// The default dump range holds every block the job changed: a page written,
// and also a factory mark erased (the marks placed before the job count only
// when they are gone or differ).
TEST(JobOps, ABlockWhoseFactoryMarkWasErasedCountsAsChanged) {
    struct Case {
        const char* what;
        void (*change)(JobRun&);
        bool changed;
    };
    const Case cases[] = {
        {"marks kept", [](JobRun&) {}, false},
        {"marks erased", [](JobRun& run) { run.Device(2).BlockEraseRaw(7); }, true},
        {"mark page rewritten",
         [](JobRun& run) {
             std::vector<uint8_t> page(2112, 0x00);
             run.Device(2).PageSet(7 * 64, page);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.Set("Bad block handling type", 1);
        job.factoryBad[1] = {7};
        job.factoryBad[2] = {9};
        job.ops = {OpKind::IdCheck};
        JobRun run(job);
        ASSERT_EQ(run.Run().ExitStatus(), 0);
        c.change(run);
        EXPECT_EQ(run.BlockWritten(2, 7), c.changed);
        EXPECT_FALSE(run.BlockWritten(3, 9));
        EXPECT_FALSE(run.BlockWritten(1, 7));
        const DumpRange r = run.WrittenRange();
        EXPECT_EQ(r.any, c.changed);
        if (c.changed) {
            EXPECT_EQ(r.first, 7u);
            EXPECT_EQ(r.last, 7u);
        }
    }
}

// The host keeps the sockets the operator left out off, and the ones that
// failed: asking to turn them on does nothing, while a socket of the job
// comes back.
TEST(JobOps, SocketsLeftOutOrFailedStayOffWhenTheAlgorithmTurnsThemOn) {
    Job job;
    job.Set("Bad block handling type", 1);
    job.socketMask = 0x1 | 0x4 | 0x8;  // sockets 1, 3, 4
    job.faults.push_back({Fault::WrongId, 4, 0, 0, 0, 0x01, 0x02});
    job.ops = {OpKind::IdCheck};
    JobRun run(job);
    ASSERT_EQ(run.Run().ExitStatus(), 1);
    sim::SimHost& host = run.Plat().Host();
    struct Case {
        uint16_t socket;
        bool comesOn;
    };
    const Case cases[] = {{1, true}, {2, false}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.socket);
        host.DUTStateSet(4, c.socket);
        host.DUTStateSet(1, c.socket);
        EXPECT_EQ(host.DUTStateGet(c.socket), c.comesOn ? 1u : 4u);
    }
}
