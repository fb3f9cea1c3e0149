// nandjob under bad input: every case ends with its exit status and a
// message that says what is wrong; nothing crashes, reads without end, drops
// input without a word or passes a job that did not do its work.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/CommandLine.h"
#include "sim/runner/Demo.h"
#include "sim/runner/JobRun.h"
#include "tests/e2e_support/Files.h"

using namespace sim::runner;
using testsupport::Slurp;
using testsupport::Has;

namespace {

constexpr size_t kPageBytes = 2048 + 64;
constexpr size_t kBlockBytes = 64 * kPageBytes;

const std::string& Dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/nandjob_bad_input_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = Dir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::string Write(const std::string& name, const std::string& text) {
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// An image of the demo's pattern with a bad-block mark in the spare bytes
// of block 1's first page.
std::vector<uint8_t> MarkedImage() {
    std::vector<uint8_t> img = DemoImage(2);
    img[kBlockBytes + 2048] = 0x00;
    return img;
}

}  // namespace

TEST(RunnerBadInput, EachBadInputEndsWithItsStatusAndAMessage) {
    const std::string image2 = Write("image2.bin", DemoImage(2));
    const std::string image9 = Write("image9.bin", DemoImage(9));
    const std::string marked = Write("marked.bin", MarkedImage());
    ::mkdir((Dir() + "/folder").c_str(), 0777);
    const std::string dirIni = Write("dir.ini", "Bad block handling type = 1\nTable = @folder\n");
    const std::string bigIni = Write("big.ini", "");
    ASSERT_EQ(truncate(bigIni.c_str(), off_t(kSettingsFileMaxBytes + 1)), 0);
    const std::string junkIni = Write(
        "junk.ini", "Bad block handling type = 1\n\x01\xFE junk " + std::string(100, 'x') + "\n");
    // Where eventlog.txt would go a full disk takes it: the close fails.
    const std::string fullOut = Dir() + "/full_out";
    ::mkdir(fullOut.c_str(), 0777);
    ASSERT_EQ(::symlink("/dev/full", (fullOut + "/eventlog.txt").c_str()), 0);
    const std::string scheme1 = "Bad block handling type=1";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message;  // part of stderr
    };
    const Case cases[] = {
        // The image carries data beyond what the scheme places (8 blocks here).
        {"an image the scheme cannot place whole",
         {"--set", scheme1, "--set", "BB: max allowed=2040", "--image", image9},
         2,
         "error 41: Image block 8 carries data, but the scheme places only 8 image blocks"},
        // Bit flips that go round the page more than once flip other bits.
        {"4224 bit flips fail verify",
         {"--set", scheme1, "--image", image2, "--fault", "2:flips:1:5:4224"},
         1,
         ""},
        {"more bit flips than the page has",
         {"--fault", "2:flips:1:5:16897"},
         2,
         "a page has 16896 bits to flip"},
        // Files that are folders, too large or not there.
        {"a folder as the settings", {"--settings", Dir()}, 2, "not a regular file (a directory)"},
        {"a folder as a data setting in a file",
         {"--settings", dirIni},
         2,
         "folder: not a regular file (a directory)"},
        {"a folder as a data setting of --set",
         {"--set", "X=@."},
         2,
         "not a regular file (a directory)"},
        {"a settings file too large",
         {"--settings", bigIni},
         2,
         "bytes, more than a settings file may hold (16777216)"},
        {"a folder as the image", {"--image", Dir()}, 2, "not a regular file (a directory)"},
        {"an endless image",
         {"--image", "/dev/zero"},
         2,
         "/dev/zero goes on past 276824064 bytes, more than the device holds (276824064)"},
        // Options that would be dropped without a word.
        {"no operation", {"--ops", ""}, 2, "--ops names no operation"},
        {"no bad block", {"--bad", "1:"}, 2, "--bad 1: names no block"},
        {"a mark without a block", {"--bad", "1:@5"}, 2, "names no block"},
        {"a mark beyond the spare area",
         {"--bad", "1:4@64"},
         2,
         "spare byte 64 is not in the spare area"},
        {"no output folder", {"--out", ""}, 2, "--out needs a folder name"},
        {"a dump range with nowhere to go", {"--dump", "0-1"}, 2, "--dump needs --out DIR"},
        // Messages that say what is wrong.
        {"a negative dump range",
         {"--dump", "-1-3", "--out", Dir() + "/o"},
         2,
         "--dump needs FIRST-LAST, two block numbers 0 to 2047 (got '-1-3')"},
        {"a text for the scheme id",
         {"--set", "Bad block handling type=\"1\""},
         2,
         "the setting 'Bad block handling type' is given as data (a quoted string or @file), not "
         "as a number"},
        {"a junk line",
         {"--settings", junkIni},
         2,
         "junk.ini:2: expected 'display name = value', not '\\x01\\xFE junk " +
             std::string(52, 'x') + "...'"},
        {"a bad-block mark in the image",
         {"--set", scheme1, "--image", marked},
         2,
         "program: error 553: Datafile has invalid bad block mark: blk=1, page=0 (spare byte 0"},
        // An output file that cannot be written is named.
        {"a full disk",
         {"--set", scheme1, "--out", fullOut},
         2,
         "cannot write " + fullOut + "/eventlog.txt: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out, err;
        EXPECT_EQ(NandJobMain(c.args, out, err), c.status) << out.str() << err.str();
        EXPECT_TRUE(Has(err.str(), c.message)) << err.str();
    }
}

// Settings the job runs without are named on stderr and in report.json; a
// byte-order mark before the first name is no part of it.
TEST(RunnerBadInput, SettingsGivenTwiceOrNeverAskedAreNamed) {
    const std::string ini = Write("warn.ini",
                                  "\xEF\xBB\xBF"
                                  "Bad block handling type = 1\n"
                                  "Bad block handling type = 1\n"
                                  "Frobnication level = 3\n");
    const std::string outDir = Dir() + "/warn_out";
    std::ostringstream out, err;
    ASSERT_EQ(
        NandJobMain({"--settings", ini, "--set", "Bad block handling type=1", "--out", outDir}, out,
                    err),
        0)
        << out.str() << err.str();
    const std::string report = Slurp(outDir + "/report.json");
    for (const std::string& w :
         {ini + ":2: the setting 'Bad block handling type' is given again (first at " + ini +
              ":1): the last one wins",
          "--set 'Bad block handling type=1': the setting 'Bad block handling type' is given again "
          "(first at " +
              ini + ":2): the last one wins",
          "the setting 'Frobnication level' (" + ini +
              ":3) was never asked for: the job ran without it"}) {
        EXPECT_TRUE(Has(err.str(), "nandjob: warning: " + w + "\n")) << err.str();
        EXPECT_TRUE(Has(report, w)) << report;
    }
    EXPECT_FALSE(Has(err.str(), "Bad block handling type' was never asked")) << err.str();
}

// An erase without an image covers the whole device and says so: data in
// blocks 0-3 and 100 do not survive it, and the blank check after it looks
// at them.
TEST(RunnerBadInput, AnEraseOrBlankCheckWithoutAnImageCoversTheDevice) {
    std::vector<uint8_t> data(4 * kBlockBytes, 0xFF);
    for (size_t p = 0; p < 4 * 64; ++p) data[p * kPageBytes + 7] = 0x12;
    std::vector<uint8_t> block100(kBlockBytes, 0xFF);
    block100[5 * kPageBytes + 100] = 0x00;
    struct Case {
        std::vector<OpKind> ops;
        int status;
    };
    const Case cases[] = {{{OpKind::BlankCheck}, 1}, {{OpKind::Erase, OpKind::BlankCheck}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops.size());
        Job job;
        job.Set("Bad block handling type", 1);
        job.ops = c.ops;
        // The state machine checks the whole device quickly.
        job.fpgaGiven = true;
        job.fpgaVersion = 0xF116;
        job.fpgaRevision = 6;
        job.DeviceHolds(1, 0, data).DeviceHolds(2, 100, block100);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), c.status);
        ASSERT_FALSE(r.warnings.empty());
        EXPECT_EQ(r.warnings[0], "no image: erase and blank check cover every block of the device");
        if (c.status == 0) {
            EXPECT_EQ(run.Device(1).PagesStored(), 0u);
            EXPECT_EQ(run.Device(2).PagesStored(), 0u);
        } else {
            EXPECT_FALSE(r.SocketPassed(1));
            EXPECT_FALSE(r.SocketPassed(2));
            EXPECT_TRUE(r.SocketPassed(3));
        }
    }
}

// An image that carries data beyond what the scheme places is refused by the
// algorithm as the first erase, program or verify starts: nothing is erased
// or written and no socket passes, and the error names the first block with
// data and the count. Erased blocks past the count are taken (a production
// host takes a longer data file), and a read, which loses nothing, runs.
TEST(RunnerBadInput, ImageDataTheSchemeCannotPlaceIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        uint32_t dataBlocks;    // blocks of pattern data
        uint32_t erasedBlocks;  // erased blocks after them
        std::vector<OpKind> ops;
        int status;
    };
    const std::vector<OpKind> write = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    const Case cases[] = {
        {8, 0, write, 0},                    // exactly the 8 blocks the scheme places
        {9, 0, write, 2},                    // one block of data past them
        {9, 0, {OpKind::Program}, 2},        // a program alone is refused too
        {9, 0, {OpKind::Verify}, 2},         // and a verify
        {8, 40, write, 0},                   // erased blocks past the count are taken
        {9, 0, {OpKind::Read}, 0},           // a read loses nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataBlocks << " + " << c.erasedBlocks << " blocks, "
                                        << c.ops.size() << " ops");
        Job job;
        job.Set("Bad block handling type", 1).Set("BB: max allowed", 2040);
        job.image = DemoImage(c.dataBlocks);
        job.image.resize(job.image.size() + c.erasedBlocks * kBlockImageBytes, 0xFF);
        job.ops = c.ops;
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), c.status);
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.SocketPassed(s), c.status == 0) << s;
            if (c.status != 0) {
                EXPECT_EQ(run.Device(s).Stats().erases, 0u) << s;
                EXPECT_EQ(run.Device(s).Stats().programs, 0u) << s;
            }
        }
        if (c.status != 0) {
            const OpResult* op = r.Op(OpName(c.ops.front()));
            ASSERT_NE(op, nullptr);
            EXPECT_TRUE(op->raised);
            EXPECT_EQ(op->error.code, 41u);
            EXPECT_EQ(op->error.message,
                      "Image block 8 carries data, but the scheme places only 8 image blocks");
        }
    }
}
