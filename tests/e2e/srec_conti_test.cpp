// "BBM SREC CONTI" (344), whole jobs on the simulated devices: the image
// block for block, each bad image block's data in the next good block of the
// free pool (a bad pool block passed over), page 0 of block 0 carrying each
// socket's record table and the rest of block 0 left erased, an erase-mark
// block programmed as its one marked page; verify and read of the same job.
// A changed table byte fails verify on its socket alone; a socket whose pool
// runs out fails alone; a data file of another identifier is refused before
// anything is written, and more bad blocks than the pool holds end the job.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bbm/ecc/ReedSolomon.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kEraseMarkBlock = 6;
const std::vector<uint32_t> kPool = {2040, 2041, 2042, 2043};
const std::vector<uint8_t> kId = {0x01, 0xDA, 0x10, 0x95, 0x44};

// Among the data; among the data with the first pool block bad; none; two
// among the data.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {5},
    {3, 2040},
    {},
    {7, 9},
}};

// Logical -> device block besides the identity, worked by hand from the pool
// order (2040 passed over where it is bad).
const std::array<std::vector<std::pair<uint32_t, uint32_t>>, kSockets> kMoved = {{
    {{5, 2040}},
    {{3, 2041}},
    {},
    {{7, 2040}, {9, 2041}},
}};

sj::Page ErasedMarkPage() {
    sj::Page p(sj::kPageBytes, 0xFF);
    std::fill(p.begin() + sj::kMainBytes + 12, p.begin() + sj::kMainBytes + 16, 0x0F);
    return p;
}

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> i = sj::PatternImage(kImageBlocks, 344);
        uint8_t* b = sj::PageAt(i, kEraseMarkBlock, 0);
        std::fill(b, b + sj::kBlockBytes, 0xFF);
        const sj::Page m = ErasedMarkPage();
        std::copy(m.begin(), m.end(), b);
        return i;
    }();
    return img;
}

// Block 0's page 0: a record per listed bad block (number and its parity low
// byte first, two zeros), 0xFF, the spare marks.
sj::Page TablePage(int socket) {
    sj::Page p(sj::kPageBytes, 0xFF);
    const std::vector<uint32_t>& bad = kBad[socket - 1];
    for (size_t i = 0; i < bad.size(); ++i) {
        const uint32_t n = bad[i], par = ecc::SrecRecordParity(uint16_t(n));
        const uint8_t r[8] = {
            uint8_t(n),         uint8_t(n >> 8),    uint8_t(par), uint8_t(par >> 8),
            uint8_t(par >> 16), uint8_t(par >> 24), 0x00,         0x00};
        std::copy(r, r + 8, p.begin() + 8 * i);
    }
    std::fill(p.begin() + sj::kMainBytes + 12, p.begin() + sj::kMainBytes + 16, 0x0F);
    std::fill(p.begin() + sj::kMainBytes + 28, p.begin() + sj::kMainBytes + 32, 0x50);
    return p;
}

sj::DeviceExpect Expected(int s) {
    sj::DeviceExpect e;
    for (uint32_t b : kBad[s - 1]) e.FactoryMarks(b);
    for (uint32_t l = 1; l < kImageBlocks; ++l) {
        uint32_t phys = l;
        for (const auto& [from, to] : kMoved[s - 1])
            if (from == l) phys = to;
        e.Block(phys, Image(), l, [l](uint32_t page) { return l != kEraseMarkBlock || page == 0; });
    }
    e.PageIs(0, 0, TablePage(s));
    return e;
}

void SrecSettings(Job& job, const std::vector<uint32_t>& pool = kPool) {
    job.Set("Bad block handling type", 344);
    job.Set("FreePoolBlks MAX", uint32_t(pool.size()));
    for (size_t j = 0; j < pool.size(); ++j) job.Set("FreePoolBlks " + std::to_string(j), pool[j]);
    for (size_t k = 0; k < kId.size(); ++k) job.Set("onfi_id " + std::to_string(k), kId[k]);
    job.settings["material number"] = SettingValue::Bytes(kId);
    job.Set("Erase mark programming - Conti", 1);
    job.Set("Bad block allowed per chip-Conti", 2);
}

Job SrecJob() {
    Job job;
    SrecSettings(job);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(SrecContiJob, PoolReplacementsRecordTableAndEraseMarkBlock) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        Job job = SrecJob();
        job.fpgaGiven = true;
        job.fpgaVersion = path.version;
        job.fpgaRevision = path.revision;
        job.windowBytes = sj::WindowBytesFor(path);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(s)));
        }
        EXPECT_TRUE(r.failReports.empty());
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        // The read comes from the first socket: its table page, the rest of
        // block 0 erased.
        std::vector<uint8_t> want = Image();
        std::fill(sj::PageAt(want, 0, 0), sj::PageAt(want, 1, 0), 0xFF);
        const sj::Page t = TablePage(1);
        std::copy(t.begin(), t.end(), sj::PageAt(want, 0, 0));
        const OpResult* read = r.Op("read");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->result, 0);
        EXPECT_TRUE(sj::ReadIs(r.readData, want));
    }
}

// A spare mark byte of socket 3's table page changed on the device fails
// verify there alone.
TEST(SrecContiJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    Job settings;
    SrecSettings(settings);
    for (const auto& [name, v] : settings.settings) {
        if (v.isData) {
            job.Host().DataSettingSet(name, v.data);
        } else {
            job.Host().SettingSet(name, v.value);
        }
    }
    job.Start(344, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::SetAtRow(3, 0, sj::kMainBytes + 28, 0x50, 0x10), [&] { job.Verify(); });
}

// A pool in erased blocks of the image whose first block is bad on socket
// 2: its bad blocks 5 and 10 need two good pool blocks and find one. Socket
// 2 fails alone with the text; the others pass.
TEST(SrecContiJob, ASocketWhosePoolRunsOutFailsAlone) {
    Job job = SrecJob();
    SrecSettings(job, {10, 11});
    for (uint32_t b : {10u, 11u})
        std::fill_n(job.image.begin() + b * sj::kBlockBytes, sj::kBlockBytes, 0xFF);
    job.factoryBad = {{{}, {5, 10}, {}, {7}}};
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.couldNotRun) << r.failure;
    alone::ExpectFailedAlone(r, 2, "No free pool block left for bad block 10 on DUT2 \n");
    // Socket 4: block 7 in pool block 10, whose own image block is erased.
    std::vector<uint8_t> got;
    run.BlockBytes(4, 10, got);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sj::PageAt(Image(), 7, 0)));
    EXPECT_FALSE(run.BlockWritten(4, 7));
    EXPECT_TRUE(run.BlockWritten(4, 11));
}

// A pool block the image holds data for is refused before anything is
// written; a socket with more bad blocks than the pool fails alone, one
// with exactly as many passes.
TEST(SrecContiJob, PoolInsideTheImageAndTooManyBadBlocks) {
    {
        SCOPED_TRACE("a pool block among the image's data");
        Job job = SrecJob();
        SrecSettings(job, {2040, 7, 2042, 2043});
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        const OpResult& init = r.ops.front();
        EXPECT_TRUE(init.raised);
        EXPECT_EQ(init.error.code, host_error::kSetting);
        EXPECT_EQ(init.error.message,
                  "Unexpected setting for BB: FreePoolBlks 1 is block 7, which the image holds "
                  "data for; a pool block receives a bad block's data in place of its own");
        e2e::ExpectNothingWritten(run, kImageBlocks);
    }
    {
        SCOPED_TRACE("more bad blocks than pool blocks on two sockets");
        Job job = SrecJob();
        SrecSettings(job, {2041, 2042});
        job.Set("Bad block allowed per chip-Conti", 1);
        job.factoryBad = {{{5}, {3, 4, 2040}, {}, {7, 9}}};
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        EXPECT_TRUE(e2e::Contains(r.eventLog, "too many bad blocks to fill in FreePoolBlk!\n"));
        EXPECT_TRUE(
            e2e::Contains(r.eventLog, "3 bad blocks on DUT2, the free pool has 2 blocks \n"))
            << e2e::Describe(r);
        alone::ExpectFailedAlone(r, 2);
        EXPECT_EQ(run.Device(2).Stats().programs, 0u);
    }
}

TEST(SrecContiJob, BadInputIsRefused) {
    {
        SCOPED_TRACE("a data file of another identifier");
        Job job = SrecJob();
        job.Set("onfi_id 1", 0xDC);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        const OpResult& init = r.ops.front();
        EXPECT_TRUE(init.raised);
        EXPECT_EQ(init.error.code, host_error::kSetting);
        EXPECT_EQ(init.error.message, "data file contains unexpected id number!\n");
        e2e::ExpectNothingWritten(run, kImageBlocks);
    }
}
