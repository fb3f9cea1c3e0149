// What --out leaves for a later job: without --dump the blocks that hold
// anything on some socket, as runs that report.json names and --devices
// reads back (a second job sees every mark the first saw, however far from
// the data); with --dump FIRST-LAST the plain page+spare range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/runner/CommandLine.h"
#include "sim/runner/PatternImage.h"
#include "sim/runner/Report.h"
#include "sim/runner/SchemeList.h"
#include "tests/e2e_support/Files.h"

using namespace sim::runner;
using testsupport::TempFolder;
using testsupport::Slurp;
using testsupport::Has;

namespace {

constexpr size_t kBlockBytes = 64 * (2048 + 64);

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

int NandJob(const std::vector<std::string>& args, std::string* outText = nullptr) {
    std::ostringstream out, err;
    const int status = NandJobMain(args, out, err);
    if (outText != nullptr) *outText = out.str() + err.str();
    return status;
}

}  // namespace

// The FlashFX 3.3 job with a factory mark at block 2047, far above the 48
// image blocks: the folder holds the data, the reserved area and the marks,
// not the device; the second job from it finds 2047 bad again and leaves
// every device byte for byte as the first job did.
TEST(RunnerDumpRuns, ASecondJobFromTheFolderSeesEveryMarkTheFirstSaw) {
    TempFolder folder{"nandjob_runs"};
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    const std::string job = JobsDir() + "/206-flashfx33.ini";
    const std::string image = dir + "/image.bin";
    WritePatternImage(48, image);
    std::string text;
    ASSERT_EQ(NandJob({"--settings", job, "--image", image, "--bad", "1:5,6", "--bad", "4:30,2047",
                       "--ops", "erase,program,verify", "--out", dir + "/first"},
                      &text),
              0)
        << text;
    const std::string report = Slurp(dir + "/first/report.json");
    // The runs: the image's 48 blocks and the top of the device (the
    // reserved area's header blocks and the mark at 2047).
    const DumpRange runs = DumpFromReport(report);
    ASSERT_EQ(runs.runs.size(), 2u) << report;
    EXPECT_EQ(runs.runs[0].first, 0u);
    EXPECT_EQ(runs.runs[0].last, 47u);
    EXPECT_EQ(runs.runs[1].last, 2047u);
    EXPECT_GT(runs.runs[1].first, 1990u);
    const size_t blocks = 48 + runs.runs[1].last - runs.runs[1].first + 1;
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(Slurp(dir + "/first/socket" + std::to_string(s) + ".bin").size(),
                  blocks * kBlockBytes);

    ASSERT_EQ(NandJob({"--settings", job, "--image", image, "--devices", dir + "/first", "--ops",
                       "erase,program,verify", "--out", dir + "/second"},
                      &text),
              0)
        << text;
    EXPECT_TRUE(Has(text, "socket 4: PASS  bad blocks found: 30, 2047  (factory: none)\n")) << text;
    EXPECT_TRUE(Has(text, "socket 1: PASS  bad blocks found: 5-6  (factory: none)\n")) << text;
    const std::string second = Slurp(dir + "/second/report.json");
    EXPECT_EQ(second.substr(second.find("\"dump\"")), report.substr(report.find("\"dump\"")));
    for (int s = 1; s <= 4; ++s) {
        const std::string name = "/socket" + std::to_string(s) + ".bin";
        EXPECT_TRUE(Slurp(dir + "/first" + name) == Slurp(dir + "/second" + name)) << s;
    }
}

// --dump FIRST-LAST writes the plain range, named as such, and a later job
// starts from it at its first block; a job that leaves nothing writes empty
// dumps and "dump": null.
TEST(RunnerDumpRuns, ADumpRangeIsThePlainRangeAndStartsALaterJob) {
    TempFolder folder{"nandjob_runs"};
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/image.bin";
    WritePatternImage(3, image);
    const std::vector<std::string> job = {"--set", "Bad block handling type=1", "--image", image};
    std::vector<std::string> args = job;
    args.insert(args.end(), {"--bad", "2:1", "--ops", "erase,program", "--out", dir + "/range",
                             "--dump", "1-6"});
    std::string text;
    ASSERT_EQ(NandJob(args, &text), 0) << text;
    EXPECT_TRUE(Has(Slurp(dir + "/range/report.json"),
                    "\"dump\": {\"first_block\": 1, \"last_block\": 6}\n"));
    const std::string s2 = Slurp(dir + "/range/socket2.bin");
    ASSERT_EQ(s2.size(), 6 * kBlockBytes);
    EXPECT_EQ(uint8_t(s2[2048]), 0x00);  // block 1: the factory's mark
    // Block 0 is outside the range: the later job finds it erased and its
    // verify fails on every socket, the other blocks are as the first left.
    args = job;
    args.insert(args.end(), {"--devices", dir + "/range", "--ops", "verify"});
    ASSERT_EQ(NandJob(args, &text), 1) << text;
    EXPECT_TRUE(Has(text, "socket 2: FAIL  bad blocks found: 1  (factory: none)\n")) << text;
    EXPECT_TRUE(Has(text, "failed in verify: VERIFY report, address 0x0 ")) << text;
}

// A folder whose dumps and report.json do not agree is refused with the
// reason, before anything runs.
TEST(RunnerDumpRuns, AFolderWhoseDumpsAndReportDisagreeIsRefused) {
    TempFolder folder{"nandjob_runs"};
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    const std::string block(kBlockBytes, '\xFF');
    struct Case {
        const char* what;
        std::string dump;
        size_t blocks;  // in each socket file
        std::string message;
    };
    const Case cases[] = {
        {"a file shorter than its runs",
         "{\"runs\": [{\"first_block\": 0, \"last_block\": 1}, {\"first_block\": 9, "
         "\"last_block\": "
         "9}]}",
         2,
         "socket1.bin has 270336 bytes; the runs report.json names hold 3 blocks (405504 bytes)"},
        {"runs out of order",
         "{\"runs\": [{\"first_block\": 5, \"last_block\": 6}, {\"first_block\": 6, "
         "\"last_block\": "
         "7}]}",
         4, "report.json: the dump's runs are not ascending and apart"},
        {"a block beyond the device", "{\"runs\": [{\"first_block\": 2048, \"last_block\": 2048}]}",
         1, "report.json's dump names block 2048, which is not on the device"},
        {"a run without its end", "{\"runs\": [{\"first_block\": 3}]}", 1,
         "report.json: the dump's blocks do not pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir + "/in";
        std::system(("rm -rf '" + in + "' && mkdir '" + in + "'").c_str());
        WriteText(in + "/report.json", "{\n  \"exit_status\": 0,\n  \"dump\": " + c.dump + "\n}\n");
        std::string bytes;
        for (size_t i = 0; i < c.blocks; ++i) bytes += block;
        for (int s = 1; s <= 4; ++s) WriteText(in + "/socket" + std::to_string(s) + ".bin", bytes);
        std::string text;
        EXPECT_EQ(NandJob({"--set", "Bad block handling type=1", "--devices", in}, &text), 2);
        EXPECT_TRUE(Has(text, c.message)) << text;
    }
}
