// The skip scheme with a block-0 partition header, whole jobs on the
// simulated devices: the plain skip placement of the programmed blocks, the
// header of nine partitions with each socket's byte offsets and spans, its
// spare bytes and BCH codes, worked out from the layout's rules; a changed
// header byte failing verify on its socket alone; a table with a gap
// refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kAvaya = 267;
constexpr uint32_t kImageBlocks = 64;
constexpr uint32_t kBlockMain = 64 * 2048;
using BadSets = std::array<std::vector<uint32_t>, kSockets>;
using Page = std::vector<uint8_t>;

const std::vector<Partition> kNine = {{0, 3, 2},   {4, 7, 2},   {8, 11, 2},
                                      {12, 15, 2}, {16, 19, 2}, {20, 23, 2},
                                      {24, 31, 4}, {32, 39, 4}, {40, 60, 10}};
const char* const kNames[] = {"boot1", "boot2", "ctrl",  "nvdata", "k0",
                              "k1",    "root0", "root1", "AvayaFS"};

Job AvayaJob(const BadSets& bad, const std::vector<Partition>& parts = kNine) {
    Job job;
    job.Set("Bad block handling type", kAvaya);
    e2e::PartitionSettingsSet(job, "QMP", 1, uint32_t(parts.size()), parts);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

bool IsProgrammed(uint32_t b, const std::vector<Partition>& parts = kNine) {
    return b == 0 || e2e::IsDataBlock(parts, b);
}

// Page 0 of block 0 as a socket with these bad blocks must hold it.
Page HeaderPage(const std::vector<uint32_t>& bad, const std::vector<Partition>& parts = kNine) {
    Page pg(e2e::kPageBytes, 0xFF);
    std::fill(pg.begin(), pg.begin() + 428, 0x00);
    sj::PutLE32(pg.data(), 0xB005F1ADu);
    sj::PutLE32(pg.data() + 4, 9);
    uint32_t start = sj::NthGood(bad, parts[0].start) * kBlockMain;
    for (uint32_t j = 0; j < 9; ++j) {
        uint8_t* e = pg.data() + 8 + 28 * j;
        const uint32_t endBlock = sj::NthGood(bad, parts[j].end);
        const uint32_t span = (endBlock - start / kBlockMain + 1) * kBlockMain;
        sj::PutLE32(e, start);
        sj::PutLE32(e + 4, parts[j].length * kBlockMain);
        sj::PutLE32(e + 8, span);
        std::memcpy(e + 12, kNames[j], std::strlen(kNames[j]));
        start += span;
    }
    uint8_t* spare = pg.data() + e2e::kMainBytes;
    spare[1] = 0x85;
    spare[2] = 0x19;
    size_t count = 0;
    const ecc::BchSpec& spec =
        ecc::BchNamedCodes(&count)[size_t(ecc::BchCodeId::kGf13T8Sector)].spec;
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_TRUE(ecc::BchReferenceEncode(spec, pg.data() + 512 * k, 512, spare + 16 * k + 3));
    return pg;
}

sj::DeviceExpect Expected(const std::vector<uint8_t>& image, const std::vector<uint32_t>& bad,
                          const std::vector<Partition>& parts = kNine) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t i = 0; i < kImageBlocks; ++i)
        if (IsProgrammed(i, parts)) e.Block(sj::NthGood(bad, i), image, i);
    e.PageIs(sj::NthGood(bad, 0), 0, HeaderPage(bad, parts));
    return e;
}

}  // namespace

TEST(AvayaJob, SkipPlacementAndTheHeaderOfEachSocket) {
    // Socket 1 has no bad block (the read comes from it); socket 2 has bad
    // blocks among the data, socket 3 one in a partition's unprogrammed
    // blocks, socket 4 one behind block 0 and a pair among the data.
    const BadSets bad = {{{}, {2, 10}, {7}, {1, 30, 31}}};
    Job job = AvayaJob(bad);
    const std::vector<uint8_t> image = job.image;
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    EXPECT_TRUE(r.failReports.empty());
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, bad[s - 1]);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(image, bad[s - 1])));
    }
    // On socket 2 "boot1" ends on device block 4 (block 2 is bad): it spans
    // five blocks, and "boot2" starts behind them.
    const Page h2 = HeaderPage(bad[1]);
    EXPECT_EQ(sj::GetLE32(h2.data() + 16), 5 * kBlockMain);
    EXPECT_EQ(sj::GetLE32(h2.data() + 36), 5 * kBlockMain);
    e2e::ExpectProgramFlags(run, [](uint32_t b) { return IsProgrammed(b); });
    // The pattern image carries data in the partitions' spare blocks too:
    // the job names them as left out.
    EXPECT_TRUE(e2e::Contains(r.eventLog,
                              "Image blocks 2-3,6-7,10-11,14-15,18-19,22-23,28-31,36-39,50-63 "
                              "carry data that the layout leaves out (not programmed)\n"));
    ASSERT_EQ(r.readData.size(), image.size());
    std::vector<uint8_t> want = image;
    const Page h1 = HeaderPage({});
    std::copy(h1.begin(), h1.end(), want.begin());
    for (uint32_t i = 0; i < kImageBlocks; ++i) {
        if (!IsProgrammed(i)) continue;
        EXPECT_TRUE(std::equal(want.begin() + i * e2e::kBlockBytes,
                               want.begin() + (i + 1) * e2e::kBlockBytes,
                               r.readData.begin() + i * e2e::kBlockBytes))
            << "image block " << i << " read back";
    }
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
}

// The last partition ends on block 2045: a socket has room for two bad
// blocks, its End then on device block 2047. With three its good blocks end
// before that End, and that socket alone fails at the scan, untouched.
TEST(AvayaJob, ASocketWhoseGoodBlocksEndBeforeAnEndFailsAlone) {
    std::vector<Partition> parts = kNine;
    parts[8].end = 2045;
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;  // of socket 3
        bool fails;
    };
    const Case cases[] = {
        {"two bad blocks: the End on the last block", {5, 50}, false},
        {"three: the End beyond the device", {5, 50, 60}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadSets bad;
        bad[2] = c.bad;
        Job job = AvayaJob(bad, parts);
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, c.fails ? 3 : 0);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            if (c.fails && s == 3) {
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(job.image, bad[s - 1], parts)));
        }
        EXPECT_EQ(r.failReports.size(), c.fails ? 1u : 0u);
        EXPECT_EQ(e2e::Contains(r.eventLog,
                                "Not enough good blocks on SKT 3: the End 2045 of "
                                "partition 9 goes beyond the device\n"),
                  c.fails);
    }
}

TEST(AvayaJob, AChangedHeaderByteFailsVerifyOnItsSocketOnly) {
    sj::RigJob job;
    for (uint32_t j = 0; j < kNine.size(); ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", kNine[j].start);
        job.Host().SettingSet(base + "End", kNine[j].end);
        job.Host().SettingSet(base + "Length", kNine[j].length);
    }
    job.Start(kAvaya, e2e::PatternImage(kImageBlocks));
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(job.Device(s).PageGet(0), HeaderPage({})) << s;
    // Inside the third entry's name.
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(1, 0, 100, 0x04),
                                             [&] { job.Verify(); });
}

TEST(AvayaJob, APartitionTableWithAGapIsRefusedBeforeAnythingIsWritten) {
    std::vector<Partition> parts = kNine;
    parts[3].start = 13;  // block 12 belongs to no partition
    JobRun run(AvayaJob({}, parts));
    const JobResult& r = run.Run();
    const OpResult* init = r.Op("Initialize");
    ASSERT_NE(init, nullptr) << r.failure;
    ASSERT_TRUE(init->raised);
    EXPECT_EQ(init->error.code, host_error::kOutsideImage);
    EXPECT_TRUE(
        e2e::Contains(r.eventLog, "Partition 3 start 13 not contiguous with Parition 2 end 11\n"));
    e2e::ExpectNothingWritten(run, kImageBlocks);
}

// The streamed image cannot carry the per-socket header: with streaming on,
// the program is refused before a page reaches a device; with Quickline
// disabled the same FPGA programs the header on its state machine.
TEST(AvayaJob, OnTheStreamingFpga) {
    for (bool quicklineOff : {false, true}) {
        SCOPED_TRACE(quicklineOff ? "Quickline disabled" : "streaming on");
        Job job = AvayaJob({});
        job.fpgaGiven = true;
        job.fpgaVersion = sj::kPagePaths[2].version;
        job.fpgaRevision = sj::kPagePaths[2].revision;
        job.windowBytes = sj::WindowBytesFor(sj::kPagePaths[2]);
        if (quicklineOff) job.Set("Disable Quickline", 1);
        const std::vector<uint8_t> image = job.image;
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        if (quicklineOff) {
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            for (int s = 1; s <= kSockets; ++s)
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(image, {}))) << s;
            continue;
        }
        const OpResult* program = r.Op("program");
        ASSERT_NE(program, nullptr) << e2e::Describe(r);
        ASSERT_TRUE(program->raised);
        EXPECT_EQ(program->error.code, host_error::kAlgInternal);
        EXPECT_EQ(program->error.message, "QL not compatible with this BBM\n");
        for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(run.Device(s).Stats().programs, 0u) << s;
    }
}
