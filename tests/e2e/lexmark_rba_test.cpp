// "Lexmark RBA style" (222), whole jobs on the simulated devices: bad image
// blocks redirected into the reserve at the device's top (a bad replacement
// followed on to the next one), block 0's page 0 and page 63 carrying each
// socket's remap table over the image's data, verify and read of the same
// job. A second job on the devices the first left reads the tables back
// ("bad block detection" on) instead of the factory marks and finds the
// same bad blocks: it verifies the first job's devices and programs them
// again the same way; without it block 0 reads as bad (its spare chunk
// starts with 0x00 on the mark byte). A changed table byte fails verify on
// its socket alone; a socket with more bad blocks than the reserve fails
// alone; a missing setting is refused before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/e2e/lexmark_table.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 12;

// Among the data; a data block whose replacement 2047 is bad too; none;
// two among the data and one in the reserve.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {5},
    {3, 2047},
    {},
    {7, 9, 2030},
}};

// Logical -> device block besides the identity, worked by hand: the i-th
// listed block goes to 2047 - i, and a listed replacement on to its own.
const std::array<std::vector<std::pair<uint32_t, uint32_t>>, kSockets> kMoved = {{
    {{5, 2047}},
    {{3, 2046}},
    {},
    {{7, 2047}, {9, 2046}},
}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 222);
    return img;
}

lexref::Layout Layout() {
    lexref::Layout l;
    l.manufacturer = 0x01;
    l.device = 0xDA;
    return l;
}

sj::Page Page0() { return lexref::Page0(sj::PageAt(Image(), 0, 0), Layout()); }
sj::Page TablePage(int socket) {
    return lexref::TablePage(sj::PageAt(Image(), 0, 63), Layout(),
                             lexref::Entries(kBad[socket - 1]));
}

sj::DeviceExpect Expected(int s) {
    sj::DeviceExpect e;
    for (uint32_t b : kBad[s - 1]) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        uint32_t phys = l;
        for (const auto& [from, to] : kMoved[s - 1])
            if (from == l) phys = to;
        e.Block(phys, Image(), l);
    }
    e.PageIs(0, 0, Page0());
    e.PageIs(0, 63, TablePage(s));
    return e;
}

void LexSettings(Job& job, uint32_t reserved = 40) {
    job.Set("Bad block handling type", 222);
    job.Set("Lex: Manufactory ID", 0x01);
    job.Set("Lex: Device ID", 0xDA);
    job.Set("Lex: Number of Reserved blocks", reserved);
    // The chunk of block 0's page 0 starts with 0x00 where this device keeps
    // its bad-block mark: the scheme's own byte, which the mark checks (the
    // data file's and the power-down re-check) leave to it.
}

Job LexJob() {
    Job job;
    LexSettings(job);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// What a read of the socket delivers: the image, block 0's pages 0 and 63
// as that socket holds them.
std::vector<uint8_t> ReadOf(int socket) {
    std::vector<uint8_t> want = Image();
    const sj::Page p0 = Page0(), pt = TablePage(socket);
    std::copy(p0.begin(), p0.end(), sj::PageAt(want, 0, 0));
    std::copy(pt.begin(), pt.end(), sj::PageAt(want, 0, 63));
    return want;
}

void ExpectLaidOut(JobRun& run, const JobResult& r) {
    EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(s)));
    }
    EXPECT_TRUE(r.failReports.empty());
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
}

}  // namespace

TEST(LexmarkRbaJob, RemapTableInBlockZeroAndReplacementsFromTheTop) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        Job job = LexJob();
        job.fpgaGiven = true;
        job.fpgaVersion = path.version;
        job.fpgaRevision = path.revision;
        job.windowBytes = sj::WindowBytesFor(path);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ExpectLaidOut(run, r);
        EXPECT_TRUE(
            e2e::Contains(r.eventLog, "Only #-1 error-bits allowed at maximum per block\n"));
        const OpResult* read = r.Op("read");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->result, 0);
        // The read comes from the first socket of the job.
        EXPECT_TRUE(sj::ReadIs(r.readData, ReadOf(1)));
    }
}

// The second job takes its bad blocks from the tables the first one wrote:
// the first job's devices verify, and programming them again lays them out
// the same way (the factory marks stay where they are).
TEST(LexmarkRbaJob, ASecondJobReadsTheTablesBack) {
    JobRun first(LexJob());
    ExpectLaidOut(first, first.Run());

    Job next;
    LexSettings(next);
    next.Set("bad block detection", 1);
    next.image = Image();
    next.devices = first.DevicesLeft();
    next.ops = {OpKind::Verify, OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    JobRun second(std::move(next));
    const JobResult& r = second.Run();
    ExpectLaidOut(second, r);
    EXPECT_TRUE(e2e::Contains(r.eventLog, "BBM Use BBMARK_TABLE BB mark style"))
        << e2e::Describe(r);
    // The bad blocks came from the tables, not from a scan of the marks.
    EXPECT_NE(r.debug.find("BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE"), std::string::npos);
    EXPECT_TRUE(sj::ReadIs(r.readData, ReadOf(1)));
}

// Without "bad block detection" the second job scans the marks: the chunk's
// 0x00 at spare byte 0 of block 0's page 0 reads as a bad block 0, and
// every socket fails.
TEST(LexmarkRbaJob, ASecondJobScanningTheMarksFindsBlockZeroBad) {
    JobRun first(LexJob());
    ASSERT_EQ(first.Run().ExitStatus(), 0);
    Job next;
    LexSettings(next);
    next.image = Image();
    next.devices = first.DevicesLeft();
    next.ops = {OpKind::Verify};
    JobRun second(std::move(next));
    const JobResult& r = second.Run();
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_FALSE(r.SocketPassed(s));
        ASSERT_FALSE(r.sockets[s - 1].detectedBad.empty());
        EXPECT_EQ(r.sockets[s - 1].detectedBad.front(), 0u);
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Block 0 is bad on Skt" + std::to_string(s)));
    }
}

// One entry byte of socket 2's table page changed on the device fails
// verify there alone.
TEST(LexmarkRbaJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    job.Host().SettingSet("Lex: Manufactory ID", 0x01);
    job.Host().SettingSet("Lex: Device ID", 0xDA);
    job.Host().SettingSet("Lex: Number of Reserved blocks", 40);
    job.Start(222, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    // Row 63, entry 0: block 3.
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(2, 63, 1024 + 2, 0x03, 0x02),
                                             [&] { job.Verify(); });
}

// A reserve of 2 blocks: socket 4's three bad blocks do not fit; it fails
// alone with the text and nothing is written there, the others are laid
// out as usual.
TEST(LexmarkRbaJob, ASocketWithMoreBadBlocksThanTheReserveFailsAlone) {
    Job job = LexJob();
    LexSettings(job, 2);
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "Found too many bad blocks: 3, on DUT4, max allowed is 2 \n");
    for (int s = 1; s <= 3; ++s)
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(s))) << "socket " << s;
    sj::DeviceExpect untouched;
    for (uint32_t b : kBad[3]) untouched.FactoryMarks(b);
    EXPECT_TRUE(sj::DeviceHolds(run.Device(4), untouched));
}

TEST(LexmarkRbaJob, AMissingSettingIsRefusedBeforeAnythingIsWritten) {
    Job job = LexJob();
    job.settings.erase("Lex: Device ID");
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.ops.empty());
    const OpResult& init = r.ops.front();
    EXPECT_TRUE(init.raised);
    EXPECT_EQ(init.error.code, host_error::kSetting);
    EXPECT_EQ(init.error.message, "Missed Special Feature 'Lex: Device ID'");
    e2e::ExpectNothingWritten(run, kImageBlocks);
}

// Replacements counted down from "Lex: Next Block of Reserved Area" that run
// out on one socket (a chain back to the bad block itself, a reserve below
// block 0) fail that socket alone, the job going on for the others; 0 gives
// no replacement at all and is refused before anything is written.
TEST(LexmarkRbaJob, AReplacementThatRunsOutFailsItsSocketAlone) {
    struct Case {
        const char* what;
        uint32_t next;
        int socket;
        std::vector<uint32_t> bad;
        const char* text;
    };
    const Case cases[] = {
        {"19 replaced by itself", 20, 2, {19},
         "Block 19 on DUT2 has no good replacement: its chain of replacements counted down from "
         "'Lex: Next Block of Reserved Area' (20) comes back to a bad block \n"},
        {"1 by itself, 2 by block 0, 3 by none", 2, 1, {1, 2, 3},
         "Block 1 on DUT1 has no good replacement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        LexSettings(job);
        job.Set("Lex: Next Block of Reserved Area", c.next);
        job.image = sj::PatternImage(24, 222);
        job.factoryBad[c.socket - 1] = c.bad;
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 1) << e2e::OpErrors(r) << e2e::Describe(r);
        alone::ExpectFailedAlone(r, c.socket, c.text);
    }
    Job job = LexJob();
    job.Set("Lex: Next Block of Reserved Area", 0);
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.ops.empty());
    EXPECT_TRUE(r.ops.front().raised);
    EXPECT_EQ(r.ops.front().error.code, host_error::kSetting);
    EXPECT_EQ(r.ops.front().error.message,
              "Unexpected setting for BB: Lex: Next Block of Reserved Area (0): replacements are "
              "counted down from the block below it, which must be a block of the 2048-block "
              "device");
    e2e::ExpectNothingWritten(run, kImageBlocks);
}

// A block budget for verify is the scheme's answer; the standard verify path
// of this programmer cannot count bits per block and refuses it.
TEST(LexmarkRbaJob, ABlockErrorBudgetIsRefusedByTheStandardVerify) {
    Job job = LexJob();
    job.Set("Max Error Bits Per Block", 6);
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    const OpResult* verify = r.Op("verify");
    ASSERT_NE(verify, nullptr);
    EXPECT_TRUE(verify->raised);
    EXPECT_EQ(verify->error.code, host_error::kAlgInternal);
    EXPECT_EQ(verify->error.message, "TotallyErrorBitsAllowedInBlock not supported on VELT");
}
