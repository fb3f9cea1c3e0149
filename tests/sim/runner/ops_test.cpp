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
#include "sim/runner/JobRun.h"

using namespace sim::runner;

namespace {

std::string ImageFile() {
    static std::string path = [] {
        char tmpl[] = "/tmp/nandjob_ops_XXXXXX";
        const char* d = mkdtemp(tmpl);
        std::string p = std::string(d ? d : "/tmp") + "/image.bin";
        const auto img = DemoImage(2);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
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
        {{"--image", ImageFile()}, {OpKind::IdCheck, OpKind::Erase, OpKind::Program, OpKind::Verify}},
        {{}, {OpKind::IdCheck}},
        {{"--ops", "blankcheck,otpblankcheck"}, {OpKind::BlankCheck, OpKind::OtpBlankCheck}},
        {{"--image", ImageFile(), "--ops", "erase,blankcheck,program,read,otpprogram,otpverify,otpread"},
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
    job.ops.insert(job.ops.end(), {OpKind::OtpProgram, OpKind::OtpVerify, OpKind::OtpRead, OpKind::OtpBlankCheck,
                                   OpKind::Read});
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << r.failure;
    for (const char* name : {"idcheck", "erase", "program", "verify", "otpprogram", "otpverify", "otpread",
                             "otpblankcheck", "read"}) {
        ASSERT_NE(r.Op(name), nullptr) << name;
        EXPECT_FALSE(r.Op(name)->raised) << name << ": " << r.Op(name)->error.Text();
        EXPECT_EQ(r.Op(name)->result, name == std::string("idcheck") ? 1 : 0) << name;
    }
    EXPECT_TRUE(r.readData == job.image);
    EXPECT_TRUE(r.failReports.empty());
}
