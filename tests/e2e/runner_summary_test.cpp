// What nandjob prints of a job: per socket pass or fail, the bad blocks the
// scheme found against the factory's, where the image went, what failed a
// socket (its report and the event-log line that says why), each passing
// socket's own read-back; a raised error once, with what the runner knows
// of its cause.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/runner/CommandLine.h"
#include "sim/runner/JobRun.h"
#include "sim/runner/PatternImage.h"

using namespace sim::runner;

namespace {

constexpr size_t kPageBytes = 2048 + 64;
constexpr size_t kBlockBytes = 64 * kPageBytes;

const std::string& Dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/nandjob_summary_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = Dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The lines nandjob printed for one socket: its "socket N:" line and the
// indented lines after it.
std::string SocketBlock(const std::string& out, int socket) {
    const std::string head = "socket " + std::to_string(socket) + ": ";
    size_t at = out.find("\n" + head);
    if (at == std::string::npos) return "";
    ++at;
    size_t end = out.find('\n', at);
    while (end != std::string::npos && out.compare(end + 1, 10, "          ") == 0)
        end = out.find('\n', end + 1);
    return out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

}  // namespace

// Each failure shows on its socket with the report that failed it and the
// event-log line that says why, and the operation's line names the sockets
// it failed (posted before the report, or after it where
// the algorithm names the socket afterwards); the other sockets pass and
// read the image back. The bad-block limit on both sides: at it the socket
// passes with every block listed, one past it the count the scheme found
// (the event log's) stands beside the list it keeps.
TEST(RunnerSummary, AFailedSocketShowsItsReportAndTheEventLogLineThatFailedIt) {
    static const std::string image = [] {
        const std::vector<uint8_t> img = PatternImage(4);
        return WriteText("image4.bin", std::string(img.begin(), img.end()));
    }();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int socket;
        int status;
        std::vector<std::string> lines;   // in the socket's lines
        std::vector<std::string> absent;  // not there
        std::string opLine;               // the operation's line names the socket
    };
    const Case cases[] = {
        {"one bad block past the limit",
         {"--bad", "4:1-41"},
         4,
         1,
         {"socket 4: FAIL  bad blocks found: 41, the scheme's list keeps 40: 1-40  (factory: "
          "1-41)\n",
          "          failed in PowerUp: READ report, address 0x0 data 0x1\n",
          "          event log: To many bad blocks on Skt4, need:42 blocks\n"},
         {"read back:"},
         "PowerUp: result 0 (passed), failure reports for socket 4\n"},
        {"exactly at the limit",
         {"--bad", "4:1-40"},
         4,
         0,
         {"socket 4: PASS  bad blocks found: 1-40  (factory: 1-40)\n",
          "          image on blocks 0, 41-43\n", "          read back: equals the image\n"},
         {"keeps", "failed"},
         "PowerUp: result 0 (passed)\n"},
        {"block 0 bad",
         {"--bad", "3:0"},
         3,
         1,
         {"socket 3: FAIL  bad blocks found: 0  (factory: 0)\n",
          "          event log: Block 0 is bad on Skt3\n"},
         {},
         "PowerUp: result 0 (passed), failure reports for socket 3\n"},
        {"a device that answers another identifier",
         {"--fault", "2:id:0x01:0xDC"},
         2,
         1,
         {"          image on blocks none\n",
          "          failed in PowerUp: IDCHECK report, address 0x1 data 0xaa\n",
          "          event log: StdNand::IDCheckLoop(): failed on socket(s): 2, \n"},
         {},
         "PowerUp: result 0 (passed), failure reports for socket 2\n"},
        {"a page that does not program",
         {"--fault", "3:program:1:3"},
         3,
         1,
         // (the walk judges a page's status as it starts the next one)
         {"          image on blocks 0-1\n",
          "          failed in program: PROGRAM report, address 0x100"},
         {"event log:", "read back:"},
         "\nprogram: result 0 (passed), failure reports for socket 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--set", "Bad block handling type=1", "--image", image,
                                         "--ops", "erase,program,verify,read"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::ostringstream out, err;
        EXPECT_EQ(NandJobMain(args, out, err), c.status) << out.str() << err.str();
        const std::string block = SocketBlock(out.str(), c.socket);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Count(block, line) == 1) << line << block;
        for (const std::string& part : c.absent) EXPECT_EQ(Count(block, part), 0u) << part << block;
        EXPECT_EQ(Count(out.str(), c.opLine), 1u) << out.str();
        for (int s = 1; s <= 4; ++s) {
            if (s == c.socket) continue;
            const std::string other = SocketBlock(out.str(), s);
            EXPECT_EQ(other.rfind("socket " + std::to_string(s) + ": PASS", 0), 0u) << other;
            EXPECT_EQ(Count(other, "          read back: equals the image\n"), 1u) << other;
        }
    }
}

// The read runs once on each socket still in the job, and each socket's
// read-back is judged on its own: a socket whose device kept old data under
// the program shows where its read-back differs; a failed socket is not read.
TEST(RunnerSummary, EachPassingSocketIsReadBackOnItsOwn) {
    std::vector<uint8_t> zeroed(kBlockBytes, 0xFF);
    for (size_t p = 0; p < 64; ++p)
        std::fill(zeroed.begin() + p * kPageBytes, zeroed.begin() + p * kPageBytes + 2048, 0x00);
    Job job;
    job.Set("Bad block handling type", 1);
    job.image = PatternImage(4);
    job.ops = {OpKind::Program, OpKind::Read};
    job.readEachSocket = true;
    job.DeviceHolds(4, 2, zeroed);
    job.faults.push_back({.kind = Fault::ProgramFail, .socket = 2, .block = 1, .page = 3});
    JobRun run(std::move(job));
    run.Run();
    std::ostringstream out, err;
    PrintResult(run, out, err);
    const std::string o = out.str();
    for (int s : {1, 3, 4})
        EXPECT_EQ(Count(o, "read (socket " + std::to_string(s) + "): "), 1u) << o;
    EXPECT_EQ(Count(o, "read (socket 2)"), 0u) << o;
    EXPECT_EQ(Count(SocketBlock(o, 1), "read back: equals the image\n"), 1u) << o;
    EXPECT_EQ(Count(SocketBlock(o, 3), "read back: equals the image\n"), 1u) << o;
    EXPECT_EQ(Count(SocketBlock(o, 4),
                    "read back: DIFFERS from the image in 64 pages, the first at block 2 page 0\n"),
              1u)
        << o;
    EXPECT_EQ(Count(SocketBlock(o, 2), "read back"), 0u) << o;
    EXPECT_EQ(Count(o, "read back (the host's read socket)"), 0u) << o;
}

// Where the image went is where the job programmed it: a second job that
// writes the same bytes onto the devices the first left names its blocks
// again (a new mark shifting socket 2's), and a verify-only job names none.
TEST(RunnerSummary, ASecondJobNamesTheBlocksItProgrammedAgain) {
    Job job;
    job.Set("Bad block handling type", 1);
    job.image = PatternImage(4);
    job.ops = {OpKind::Erase, OpKind::Program};
    Job again = job;
    JobRun first(std::move(job));
    ASSERT_EQ(first.Run().ExitStatus(), 0);
    struct Case {
        const char* what;
        std::vector<OpKind> ops;
        std::vector<uint32_t> socket2Bad;
        const char* socket1;
        const char* socket2;
    } cases[] = {
        {"the same job again", {OpKind::Erase, OpKind::Program}, {}, "0-3", "0-3"},
        {"again with a new mark", {OpKind::Erase, OpKind::Program}, {1}, "0-3", "0, 2-4"},
        {"verify only", {OpKind::Verify}, {}, "none", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job next = again;
        next.devices = first.DevicesLeft();
        next.ops = c.ops;
        next.factoryBad[1] = c.socket2Bad;
        JobRun run(std::move(next));
        ASSERT_EQ(run.Run().ExitStatus(), 0) << run.Result().failure;
        std::ostringstream out, err;
        PrintResult(run, out, err);
        EXPECT_EQ(Count(SocketBlock(out.str(), 1),
                        std::string("          image on blocks ") + c.socket1 + "\n"),
                  1u)
            << out.str();
        EXPECT_EQ(Count(SocketBlock(out.str(), 2),
                        std::string("          image on blocks ") + c.socket2 + "\n"),
                  1u)
            << out.str();
    }
}

// A raised error is printed once, on stderr, with the runner's note of its
// cause; the operation's line names the code, and the sockets say once why
// none of them passed.
TEST(RunnerSummary, ARaisedErrorIsPrintedOnceWithWhatTheRunnerKnowsOfIt) {
    const std::string typo = WriteText("typo.ini",
                                       "Bad block handling type = 344\n"
                                       "FreePoolBlks  MAX = 4\n"
                                       "Frobnication = 1\n"
                                       "FreePoolBlks 0 = 2040\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string error;  // once on stderr, never on stdout
        std::string note;
    };
    const Case cases[] = {
        {"an id no scheme has",
         {"--set", "Bad block handling type=2"},
         "nandjob: Initialize: error 553: Unsupported Bad block handling type ID=0x 2 (",
         "nandjob: Initialize: no scheme has the id 2 (\"Bad block handling type\"); nandjob "
         "--list-schemes lists the ids\n"},
        {"a required name spelt otherwise",
         {"--settings", typo},
         "nandjob: Initialize: error 553: Missing parameter: FreePoolBlks MAX (",
         "nandjob: Initialize: given but never asked for (is one of them 'FreePoolBlks MAX'?): "
         "'FreePoolBlks  MAX' (" +
             typo + ":2), "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out, err;
        EXPECT_EQ(NandJobMain(c.args, out, err), 2);
        EXPECT_EQ(Count(err.str(), c.error), 1u) << err.str();
        EXPECT_EQ(Count(err.str(), c.note), 1u) << err.str();
        EXPECT_EQ(Count(err.str(), "error 553"), 1u) << err.str();
        EXPECT_EQ(Count(out.str(), "Initialize: error 553\n"), 1u) << out.str();
        EXPECT_EQ(Count(out.str(), "error 553"), 2u) << out.str();  // and the sockets' line
        EXPECT_EQ(
            Count(out.str(), "no socket passed: the job ended at Initialize with error 553\n"), 1u)
            << out.str();
        EXPECT_EQ(Count(out.str(), ": FAIL"), 4u) << out.str();
        EXPECT_EQ(Count(out.str(), "image on blocks"), 0u) << out.str();
    }
    // The typo sorts first: the closest of the names never asked for.
    std::ostringstream out, err;
    NandJobMain({"--settings", typo}, out, err);
    const size_t typoAt = err.str().find("'FreePoolBlks  MAX'");
    EXPECT_LT(typoAt, err.str().find("'FreePoolBlks 0'")) << err.str();
    EXPECT_LT(err.str().find("'FreePoolBlks 0'"), err.str().find("'Frobnication'")) << err.str();
}
