// What the runner reports of a job: a socket passes only when every
// operation ran on it and passed; each socket's own read-back; the FPGA
// revision a bare --fpga VERSION takes; the settings it warns of; the job
// file --list-schemes names per scheme.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/runner/CommandLine.h"
#include "sim/runner/JobRun.h"
#include "sim/runner/PatternImage.h"
#include "sim/runner/SchemeList.h"
#include "tests/e2e_support/Files.h"

using namespace sim::runner;
using testsupport::TempFolder;
using testsupport::Slurp;
using testsupport::Has;

namespace {

std::string WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

// An error raised through the host before anything is programmed ends the
// job: no socket passed, in the summary and in report.json alike. (280
// refuses this device at Initialize.)
TEST(RunnerReport, AJobEndedByARaisedErrorPassesNoSocket) {
    TempFolder folder{"nandjob_report"};
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    const std::string ini = WriteFile(dir + "/job.ini", "\"Bad block handling type\" = 280\n");
    const std::string img = dir + "/img.bin";
    WritePatternImage(4, img);
    std::ostringstream out, err;
    const int status =
        NandJobMain({"--settings", ini, "--image", img, "--bad", "2:1-41", "--bad", "3:1976-1982",
                     "--ops", "erase,program,verify", "--out", dir + "/out"},
                    out, err);
    ASSERT_EQ(status, 2) << out.str() << err.str();
    EXPECT_TRUE(Has(out.str(), "Initialize: error 553")) << out.str();
    const std::string report = Slurp(dir + "/out/report.json");
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(Has(out.str(), "socket " + std::to_string(s) + ": FAIL")) << out.str();
        EXPECT_TRUE(Has(
            report, "{\"socket\": " + std::to_string(s) + ", \"in_job\": true, \"passed\": false"))
            << report;
    }
}

// The library alike: a raised error in an operation after PowerUp, and a job
// whose last operations were never run, pass no socket; a job that ran all
// its operations passes the sockets that did not fail.
TEST(RunnerReport, ASocketPassesOnlyWhenEveryOperationRanAndPassed) {
    struct Case {
        const char* what;
        unsigned sockets;
        uint8_t failReportAnswer;
        int exit;
        std::vector<bool> passed;
    };
    const Case cases[] = {
        {"every operation ran", 0xF, 1, 1, {true, false, true, true}},
        {"the host ended the job after socket 2 failed", 0xF, 0, 1, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.Set("Bad block handling type", 1);
        job.image = PatternImage(4);
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        job.failReportAnswer = c.failReportAnswer;
        job.faults.push_back({.kind = Fault::ProgramFail, .socket = 2, .block = 1, .page = 3});
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), c.exit);
        for (int s = 1; s <= 4; ++s) EXPECT_EQ(r.SocketPassed(s), c.passed[s - 1]) << s;
    }
}

// With readEachSocket a read runs on every socket still in the job and each
// socket's read-back is its own: a socket whose device lacks a block shows
// it, the others read the image.
TEST(RunnerReport, EachSocketReadsBackItsOwnDevice) {
    Job job;
    job.Set("Bad block handling type", 273);  // a bad block is left unprogrammed on its socket
    job.image = PatternImage(6);
    const std::vector<uint8_t> image = job.image;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Read};
    job.factoryBad[2] = {4};
    job.readEachSocket = true;
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0);
    for (int s : {1, 2, 4}) EXPECT_TRUE(r.readBySocket[s - 1] == image) << "socket " << s;
    const std::vector<uint8_t>& third = r.readBySocket[2];
    ASSERT_EQ(third.size(), image.size());
    const size_t block4 = size_t(4) * kBlockImageBytes;
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + block4, third.begin()));
    EXPECT_FALSE(std::equal(image.begin() + block4, image.begin() + block4 + kBlockImageBytes,
                            third.begin() + block4));
    EXPECT_TRUE(r.readData == r.readBySocket[0]);
    // One read per socket.
    size_t reads = 0;
    for (const auto& op : r.ops) reads += op.name == "read";
    EXPECT_EQ(reads, 4u);
}

// --fpga VERSION alone takes the newest revision, so an accelerated FPGA
// runs; an old revision given on purpose is still refused, and then no
// warning blames a setting Initialize never got to.
TEST(RunnerReport, FpgaWithoutRevisionTakesTheNewestAndUnreadSettingsOnlyAfterInitialize) {
    TempFolder folder{"nandjob_report"};
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    const std::string ini =
        WriteFile(dir + "/job.ini", "\"Bad block handling type\" = 1\nNever asked = 3\n");
    const std::string img = dir + "/img.bin";
    WritePatternImage(2, img);
    {
        std::ostringstream out, err;
        EXPECT_EQ(NandJobMain({"--settings", ini, "--image", img, "--fpga", "0xF110"}, out, err), 0)
            << out.str() << err.str();
        EXPECT_TRUE(Has(err.str(), "the setting 'Never asked'")) << err.str();
    }
    {
        std::ostringstream out, err;
        EXPECT_EQ(NandJobMain({"--settings", ini, "--image", img, "--fpga", "0xF110:0"}, out, err),
                  2);
        EXPECT_TRUE(Has(out.str() + err.str(), "obsolete FPGA revision 0x0")) << out.str();
        EXPECT_FALSE(Has(err.str(), "was never asked for")) << err.str();
    }
}

TEST(RunnerReport, ListSchemesNamesEachJobFile) {
    TempFolder folder{"nandjob_report"};
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    WriteFile(dir + "/6-qualcomm.ini", "\"Bad block handling type\" = 6\n");
    WriteFile(dir + "/60-skip-mark.ini", "\"Bad block handling type\" = 60\n");
    WriteFile(dir + "/notes.txt", "");
    const std::string text = SchemeCatalogueText(dir);
    std::istringstream in(text);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::istringstream words(line);
        std::string id;
        words >> id;
        const std::string tail = line.substr(line.find_last_of(' ') + 1);
        if (id == "6")
            EXPECT_EQ(tail, "jobs/6-qualcomm.ini") << line;
        else if (id == "60")
            EXPECT_EQ(tail, "jobs/60-skip-mark.ini") << line;
        else
            EXPECT_EQ(tail, "-") << line;
    }
    EXPECT_EQ(text.rfind("    0  None", 0), 0u);
    EXPECT_EQ(JobFileOf(dir, 6), "6-qualcomm.ini");
    EXPECT_EQ(JobFileOf(dir, 1), "");
    EXPECT_GT(lines, 150);
    // The front end lists the catalogue the environment points at.
    setenv("NAND_JOBS_DIR", dir.c_str(), 1);
    std::ostringstream out, err;
    EXPECT_EQ(NandJobMain({"--list-schemes"}, out, err), 0);
    unsetenv("NAND_JOBS_DIR");
    EXPECT_EQ(out.str(), text);
}
