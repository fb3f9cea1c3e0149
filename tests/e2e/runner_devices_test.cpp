// Jobs on devices that already hold something: a second job on what a first
// one left (through the library and through --out / --devices), a program
// over old data, and factory marks at any spare byte and value.
#include <gtest/gtest.h>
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

using namespace sim::runner;

namespace {

constexpr size_t kPageBytes = 2048 + 64;
constexpr size_t kBlockBytes = 64 * kPageBytes;

std::string TempDir() {
    char tmpl[] = "/tmp/nandjob_devices_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

Job SkipJob(std::vector<OpKind> ops) {
    Job job;
    job.Set("Bad block handling type", 1);
    job.image = DemoImage(3);
    job.factoryBad[1] = {1};
    job.ops = std::move(ops);
    return job;
}

// A block whose main areas hold zeros (the spare bytes erased: no mark).
std::vector<uint8_t> ZeroedBlock() {
    std::vector<uint8_t> b(kBlockBytes, 0xFF);
    for (size_t p = 0; p < 64; ++p)
        std::fill(b.begin() + p * kPageBytes, b.begin() + p * kPageBytes + 2048, 0x00);
    return b;
}

std::string Why(const JobResult& r) {
    std::string why = r.failure;
    for (const OpResult& op : r.ops) {
        if (op.raised) why += "\n" + op.name + ": " + op.error.Text();
    }
    return why;
}

}  // namespace

// What the first job wrote (and the factory mark of socket 2) comes along:
// the second job verifies and reads it back without programming; a byte
// changed on one socket's device fails that socket alone.
TEST(RunnerDevices, ASecondJobReadsBackWhatTheFirstLeft) {
    JobRun first(SkipJob({OpKind::Erase, OpKind::Program}));
    ASSERT_EQ(first.Run().ExitStatus(), 0);
    const std::array<DeviceStart, kSockets> left = first.DevicesLeft();
    // Socket 2 skips its bad block 1: its image runs to block 3.
    EXPECT_EQ(left[1].firstBlock, 0u);
    EXPECT_EQ(left[1].bytes.size(), 4 * kBlockBytes);

    struct Case {
        const char* what;
        int changedSocket;  // 0: none
        int exitStatus;
    };
    const Case cases[] = {{"as the first job left them", 0, 0},
                          {"a byte changed on socket 3", 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job next = SkipJob({OpKind::Verify, OpKind::Read});
        next.factoryBad[1].clear();  // the mark is on the device already
        next.devices = left;
        if (c.changedSocket) next.devices[c.changedSocket - 1].bytes[2 * kBlockBytes + 5] ^= 0x10;
        const std::vector<uint8_t> image = next.image;
        JobRun run(std::move(next));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), c.exitStatus) << Why(r);
        EXPECT_EQ(r.sockets[1].detectedBad, std::vector<uint32_t>{1});
        for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(r.SocketPassed(s), s != c.changedSocket) << s;
        EXPECT_EQ(run.Device(1).Stats().programs, 0u);
        if (!c.changedSocket) {
            EXPECT_TRUE(r.readData == image);
        }
        // Nothing was changed by this job: the dump range is what it started with.
        EXPECT_FALSE(run.BlockWritten(3, 2));
        const DumpRange range = run.WrittenRange();
        EXPECT_TRUE(range.any);
        EXPECT_EQ(range.last, 3u);
    }
}

// A program without an erase over main areas that hold zeros leaves zeros
// (programming only clears bits): verify fails that socket alone.
TEST(RunnerDevices, AProgramOverOldDataFailsVerifyWhereTheDataWere) {
    Job job = SkipJob({OpKind::Program, OpKind::Verify});
    job.DeviceHolds(4, 2, ZeroedBlock());
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    EXPECT_EQ(r.ExitStatus(), 1) << Why(r);
    EXPECT_FALSE(r.SocketPassed(4));
    for (int s = 1; s <= 3; ++s) EXPECT_TRUE(r.SocketPassed(s)) << s;
    // The same job with an erase first passes everywhere.
    Job erased = SkipJob({OpKind::Erase, OpKind::Program, OpKind::Verify});
    erased.DeviceHolds(4, 2, ZeroedBlock());
    JobRun again(std::move(erased));
    EXPECT_EQ(again.Run().ExitStatus(), 0);
}

// The same chain through the command line: --out of the first job,
// --devices of the second.
TEST(RunnerDevices, DevicesFromAnEarlierOutFolder) {
    const std::string dir = TempDir();
    const std::vector<uint8_t> image = DemoImage(3);
    std::ofstream(dir + "/image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    std::ostringstream out1, err1;
    ASSERT_EQ(NandJobMain({"--set", "Bad block handling type=1", "--image", dir + "/image.bin",
                           "--bad", "2:1", "--ops", "erase,program", "--out", dir + "/first"},
                          out1, err1),
              0)
        << out1.str() << err1.str();

    struct Case {
        std::vector<std::string> ops;
        int exitStatus;
    };
    const Case cases[] = {{{"--ops", "verify,read"}, 0}, {{"--ops", "blankcheck"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops[1]);
        std::vector<std::string> args = {"--set",     "Bad block handling type=1",
                                         "--image",   dir + "/image.bin",
                                         "--devices", dir + "/first"};
        args.insert(args.end(), c.ops.begin(), c.ops.end());
        std::ostringstream out, err;
        EXPECT_EQ(NandJobMain(args, out, err), c.exitStatus) << out.str() << err.str();
        if (c.exitStatus == 0) {
            EXPECT_TRUE(Has(out.str(), "read back: equals the image")) << out.str();
        }
    }

    // One file per socket, from a block on; the rest of the device erased.
    std::ostringstream out, err;
    EXPECT_EQ(NandJobMain(
                  {"--set", "Bad block handling type=1", "--image", dir + "/image.bin", "--device",
                   "1:" + dir + "/first/socket1.bin@0", "--sockets", "1", "--ops", "verify"},
                  out, err),
              0)
        << out.str() << err.str();
}

// A mark at any spare byte with any value lands on pages 0, 1 and 63 of the
// block; the skip scheme reads spare byte 0 only.
TEST(RunnerDevices, FactoryMarksAtAnySpareByteAndValue) {
    CommandLine cl = ParseCommandLine({"--bad", "2:7,9@53:0xF0", "--bad", "3:4@5", "--bad", "1:6"});
    ASSERT_EQ(cl.job.factoryMarks[1].size(), 2u);
    EXPECT_EQ(cl.job.factoryMarks[1][1].block, 9u);
    EXPECT_EQ(cl.job.factoryMarks[1][1].spareWord, 53u);
    EXPECT_EQ(cl.job.factoryMarks[1][1].value, 0xF0);
    ASSERT_EQ(cl.job.factoryMarks[2].size(), 1u);
    EXPECT_EQ(cl.job.factoryMarks[2][0].value, 0x00);
    EXPECT_EQ(cl.job.factoryBad[0], std::vector<uint32_t>{6});

    Job job;
    job.Set("Bad block handling type", 1);
    job.ops = {OpKind::IdCheck};
    job.MarkBad(1, 7, 53).MarkBad(2, 7, 0, 0xF0).MarkBad(3, 7, 0, 0x7F);
    job.factoryBad[3] = {7};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << Why(r);
    struct Case {
        int socket;
        size_t spare;
        uint8_t value;
        bool detected;
    };
    const Case cases[] = {
        {1, 53, 0x00, false}, {2, 0, 0xF0, true}, {3, 0, 0x7F, true}, {4, 0, 0x00, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket);
        EXPECT_EQ(r.sockets[c.socket - 1].factoryBad, std::vector<uint32_t>{7});
        EXPECT_EQ(r.sockets[c.socket - 1].detectedBad == std::vector<uint32_t>{7}, c.detected);
        for (uint32_t page : {0u, 1u, 63u, 2u}) {
            const std::vector<uint8_t> p = run.Device(c.socket).PageGet(7 * 64 + page);
            EXPECT_EQ(p[2048 + c.spare], page == 2 ? 0xFF : c.value) << page;
            EXPECT_EQ(p[2048 + (c.spare ? 0 : 1)], 0xFF) << page;
        }
    }
}
