// The partition schemes without tables, whole jobs on the simulated devices.
// DaVinci (284): the two boot partitions block for block (a bad block keeps
// its number and is left unwritten on its socket), skip placement from the
// third partition on, the boot-image magic of image block 1. On-die ECC
// (257): every partition skip-placed from its Start, and from "Internal ECC
// Starting Block #" on the device's on-die ECC expected on, so verify
// compares the main area only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "sim/host/SimHost.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kImageBlocks = 20;

const std::vector<Partition> kLayout = {{0, 3, 4}, {4, 7, 4}, {8, 19, 8}};

// Boot partition, third partition, none, boot partition and third partition.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {2},
    {9},
    {},
    {5, 13},
}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v = sj::PatternImage(kImageBlocks, 284);
        uint8_t* p = sj::PageAt(v, 1, 0);
        p[1] = 0xED;
        p[2] = 0xAC;
        p[3] = 0xA1;
        return v;
    }();
    return img;
}

// Every partition of the on-die ECC scheme absorbs its bad blocks.
const std::vector<Partition> kSkipLayout = {{0, 5, 4}, {6, 9, 3}, {10, 19, 8}};

Job PartitionJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, id == 257 ? kSkipLayout : kLayout);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// The boot partitions on their own numbers (bad ones unwritten), the third
// partition on its good blocks.
sj::DeviceExpect DaVinciExpected(const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t b = 0; b < 8; ++b)
        if (!sj::IsBad(bad, b)) e.Block(b, Image(), b);
    for (const auto& [phys, logical] : e2e::ExpectedPlacement({kLayout[2]}, bad))
        e.Block(phys, Image(), logical);
    return e;
}

}  // namespace

TEST(MtdDaVinciJob, BootPartitionsBlockForBlockAndTheRestSkipped) {
    JobRun run(PartitionJob(284));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), DaVinciExpected(kBad[s - 1])));
    }
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Device bad block igored DUT 1 block#: 2"));
    EXPECT_TRUE(e2e::Contains(r.eventLog, "SKT:2, Blocks mapped 9 --> 10"));
    // The read gives back the image blocks the sockets hold.
    ASSERT_GE(r.readData.size(), size_t(kImageBlocks) * sj::kBlockBytes);
    for (uint32_t b : {0u, 1u, 8u, 15u}) {
        const size_t at = size_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                               r.readData.begin() + at))
            << "image block " << b;
    }
}

// A bad block of a boot partition at or above "Kernel Block #" is left
// unwritten as well: every socket passes verify and the bad blocks stay as
// the job found them.
TEST(MtdDaVinciJob, BootPartitionBadBlocksAboveTheKernelBlockStayUnwritten) {
    for (uint32_t kernel : {2u, 5u, 6u}) {
        SCOPED_TRACE("Kernel Block # " + std::to_string(kernel));
        Job job = PartitionJob(284);
        job.Set("Kernel Block #", kernel);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), DaVinciExpected(kBad[s - 1])));
        }
    }
}

TEST(MtdDaVinciJob, BootPartitionWithoutAGoodBlockFailsItsSocketAlone) {
    Job job = PartitionJob(284);
    job.factoryBad[3] = {4, 5, 6, 7};
    JobRun run(job);
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "Not enough good blocks in partition 1 on DUT4 \n");
}

TEST(MtdDaVinciJob, ImageWithoutTheBootMagicIsRefused) {
    Job job = PartitionJob(284);
    uint8_t* p = sj::PageAt(job.image, 1, 0);
    p[1] = p[2] = p[3] = 0x11;
    JobRun run(job);
    const JobResult& r = run.Run();
    const OpResult* program = r.Op("program");
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->raised);
    EXPECT_EQ(program->error.code, host_error::kAlgInternal);
    EXPECT_EQ(program->error.message, "Signature missing in image.");
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Image does not have proper Signature- 11 11 11 "));
}

// The streaming controller carries one page for every socket: a bad block
// that a boot partition leaves unwritten on one socket refuses the job at
// power-up, before anything is erased; bad blocks the skip placement passes
// over need nothing of the stream, and with "Disable Quickline" the state
// machine takes the per-socket pages.
TEST(MtdDaVinciJob, AStreamingJobThatNeedsPerSocketPagesIsRefusedBeforeTheErase) {
    struct Case {
        const char* what;
        std::array<std::vector<uint32_t>, kSockets> bad;
        bool quicklineOff;
        bool refused;
    };
    const Case cases[] = {
        {"a bad boot-partition block on socket 2", {{{}, {2}, {}, {}}}, false, true},
        {"bad blocks in the skipped partition only", {{{9}, {}, {13}, {}}}, false, false},
        {"a bad boot-partition block, Quickline disabled", {{{}, {2}, {}, {}}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = PartitionJob(284);
        job.factoryBad = c.bad;
        job.fpgaGiven = true;
        job.fpgaVersion = 0xF117;
        job.fpgaRevision = 2;
        if (c.quicklineOff) job.Set("Disable Quickline", 1);
        JobRun run(job);
        const JobResult& r = run.Run();
        if (!c.refused) {
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            for (int s = 1; s <= kSockets; ++s)
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), DaVinciExpected(c.bad[s - 1])))
                    << "socket " << s;
            continue;
        }
        EXPECT_EQ(r.ExitStatus(), 2);
        const OpResult* up = r.Op("PowerUp");
        ASSERT_NE(up, nullptr);
        EXPECT_TRUE(up->raised);
        EXPECT_EQ(up->error.code, host_error::kAlgInternal);
        EXPECT_EQ(up->error.message,
                  "QL not compatible with this BBM: Skt2 leaves block 2 unwritten (a bad block), "
                  "and the stream carries the same page for every socket (set \"Disable "
                  "Quickline\" = 1)");
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(run.Device(s).Stats().erases, 0u) << "socket " << s;
            EXPECT_EQ(run.Device(s).Stats().programs, 0u) << "socket " << s;
        }
    }
}

TEST(MtdOnDieEccJob, PartitionsFromTheirStartAndVerifyOfTheMainAreaFromTheStartingBlock) {
    Job job = PartitionJob(257);
    job.Set("Internal ECC Starting Block #", 8);
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        sj::DeviceExpect e;
        for (uint32_t b : kBad[s - 1]) e.FactoryMarks(b);
        for (const auto& [phys, logical] : e2e::ExpectedPlacement(kSkipLayout, kBad[s - 1]))
            e.Block(phys, Image(), logical);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
    // A spare byte changed below the starting block fails verify on its
    // socket; one above it is not compared.
    const std::array<DeviceStart, kSockets> left = run.DevicesLeft();
    for (uint32_t block : {1u, 10u}) {
        SCOPED_TRACE("block " + std::to_string(block));
        Job next = PartitionJob(257);
        next.Set("Internal ECC Starting Block #", 8);
        next.factoryBad = {};
        next.devices = left;
        const size_t at =
            (size_t(block) - left[2].firstBlock) * sj::kBlockBytes + sj::kMainBytes + 10;
        next.devices[2].bytes.at(at) = uint8_t(next.devices[2].bytes.at(at) & 0x0F);
        next.ops = {OpKind::Verify};
        JobRun second(std::move(next));
        const JobResult& v = second.Run();
        for (int s = 1; s <= kSockets; ++s)
            EXPECT_EQ(v.SocketPassed(s), s != 3 || block >= 8) << "socket " << s;
    }
}
