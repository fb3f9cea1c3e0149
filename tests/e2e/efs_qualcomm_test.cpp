// The Qualcomm EFS layouts (9, 56, 43) in whole jobs: the boot/code blocks
// from block 0 on, the EFS from its fixed device block on, the image blocks
// between the two left out, each form's checks failing a socket alone, a
// changed data byte failing verify on its socket, and layouts that name no
// room refused before anything is written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/efs_checks.h"
#include "tests/e2e/wbbt_sg.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kMsm6100 = 9;
constexpr uint32_t kMsm6280 = 56;
constexpr uint32_t kSkip = 43;
constexpr uint32_t kIds[] = {kMsm6100, kMsm6280, kSkip};

// Boot/code blocks 0..5, padding 6..9, EFS from device block 10; image
// blocks 6 and 7 lie between the areas, the EFS starts at image block 8.
constexpr uint32_t kBoot = 6;
constexpr uint32_t kImageFs = 8;
constexpr uint32_t kDeviceFs = 10;
constexpr uint32_t kImageBlocks = 16;

using BadSets = std::array<std::vector<uint32_t>, kSockets>;

Job EfsJob(uint32_t id, const BadSets& bad) {
    Job job;
    job.Set("Bad block handling type", id);
    job.Set("EFS: Device Start block", kDeviceFs);
    job.Set("EFS: Image Start block", kImageFs);
    job.Set("EFS: Boot/Code Partition Size", kBoot);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// Device block -> image block: the boot/code blocks on the good blocks from
// 0, the EFS blocks on the good blocks from the device EFS start.
std::map<uint32_t, uint32_t> EfsPlacement(const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    for (uint32_t k = 0; k < kBoot; ++k) out[e2e::NthGoodFrom(bad, 0, k)] = k;
    for (uint32_t k = kImageFs; k < kImageBlocks; ++k)
        out[e2e::NthGoodFrom(bad, kDeviceFs, k - kImageFs)] = k;
    return out;
}

bool Programmed(uint32_t b) { return b < kImageBlocks && (b < kBoot || b >= kImageFs); }

}  // namespace

TEST(EfsJob, BootBlocksFromZeroAndTheEfsFromItsDeviceBlockInEverySocket) {
    // Socket 1: a boot block and an EFS block bad; socket 2: EFS blocks;
    // socket 3: none; socket 4: the padding.
    const BadSets bad = {{{2, 12}, {11, 14}, {}, {7, 9}}};
    for (uint32_t id : kIds) {
        SCOPED_TRACE("id " + std::to_string(id));
        Job job = EfsJob(id, bad);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty());
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad[s - 1]);
            e2e::ExpectDeviceHolds(run, s, EfsPlacement(bad[s - 1]), job.image);
        }
        sim::SimHost& host = run.Plat().Host();
        for (uint32_t b = 0; b < kImageBlocks; ++b)
            EXPECT_EQ(host.FlagGet(1, b), Programmed(b) ? 1 : 0) << "program flag of block " << b;
        std::vector<uint32_t> read;
        for (uint32_t b = 0; b < kImageBlocks; ++b)
            if (Programmed(b)) read.push_back(b);
        sge2e::ExpectReadBlocks(r, job.image, read);
        // The image's blocks 6 and 7 carry data that no socket receives.
        EXPECT_TRUE(e2e::Contains(r.eventLog,
                                  "Image data left out: blocks 6-7 (between the "
                                  "boot/code partition and the file system)\n"))
            << e2e::Describe(r);
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

TEST(EfsJob, EachFormsCheckFailsItsSocketAlone) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<uint32_t> bad;  // of socket 4 (entry 0)
        const char* line;           // nullptr: the socket passes
    };
    const Case cases[] = {
        {"a bad EFS start block", kMsm6100, {10}, "Device FS Start block is bad on DUT 4."},
        {"a bad EFS start block is skipped", kSkip, {10}, nullptr},
        {"a bad EFS start block within the padding", kMsm6280, {10}, nullptr},
        // The text names the padding there is, not the need.
        {"five bad blocks before the EFS",
         kMsm6100,
         {1, 2, 3, 4, 5},
         "There are too many bad blocks before the FS start on the device need:4 blocks of "
         "padding on DUT4 \n"},
        {"five bad blocks before the EFS",
         kSkip,
         {1, 2, 3, 4, 5},
         "There are too many bad blocks before the FS start on the device need:4 blocks of "
         "padding on DUT4 \n"},
        {"four bad blocks before the EFS and more above", kMsm6100, {1, 2, 3, 4, 11, 12}, nullptr},
        // The MSM6280 padding takes every bad block of the device.
        {"five bad blocks anywhere",
         kMsm6280,
         {2, 3, 11, 12, 300},
         "Reserved block array too small, need:5 blocks on DUT4 \n"},
        {"four bad blocks anywhere", kMsm6280, {2, 3, 11, 300}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (id " + std::to_string(c.id) + ")");
        BadSets bad;
        bad[3] = c.bad;
        Job job = EfsJob(c.id, bad);
        JobRun run(job);
        run.Run();
        efse2e::ExpectSocket4Outcome(run, job, c.line, EfsPlacement);
    }
}

// The EFS map covers every block the scheme programs (up to the device size
// less the bad-block maximum): with the EFS 40 blocks further on the device
// than in the image, one bad block above the EFS start pushes its last block
// past the device, and that socket fails alone instead of placing a block
// nowhere.
TEST(EfsJob, AnEfsPushedPastTheDeviceFailsItsSocketAlone) {
    BadSets bad;
    bad[1] = {100};
    Job job = EfsJob(kMsm6100, bad);
    job.Set("EFS: Device Start block", kImageFs + 40);
    JobRun run(job);
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 2, "Not enough blocks for the EFS area on DUT2 \n", 1);
    std::map<uint32_t, uint32_t> want;
    for (uint32_t k = 0; k < kBoot; ++k) want[k] = k;
    for (uint32_t k = kImageFs; k < kImageBlocks; ++k) want[40 + k] = k;
    for (int s : {1, 3, 4}) e2e::ExpectDeviceHolds(run, s, want, job.image);
    e2e::ExpectDeviceUntouched(run, 2);
}

TEST(EfsJob, AChangedDataByteFailsVerifyOnThatSocketAlone) {
    const BadSets bad = {{{2, 12}, {11, 14}, {}, {7, 9}}};
    JobRun first(EfsJob(kMsm6100, bad));
    ASSERT_EQ(first.Run().ExitStatus(), 0);
    Job again = EfsJob(kMsm6100, bad);
    // Socket 2's EFS block of image block 9 (device block 12).
    alone::ExpectChangedByteFailsVerifyAlone(
        first, std::move(again), alone::Flip(2, 12, 0, 3 * e2e::kPageBytes + 100, 0x01));
}

TEST(EfsJob, ALayoutWithoutRoomIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint32_t deviceFs, imageFs, boot;
        const char* message;  // its beginning
    };
    const Case cases[] = {
        {"the image EFS above the device EFS", 10, 11, 6,
         "Device FS start is less than the Image FS start."},
        {"a boot/code partition past the EFS start", 10, 8, 11,
         "Unexpected setting for BB: EFS: Boot/Code Partition Size 11 is above EFS: Device Start "
         "block 10"},
        {"an image EFS start of 0", 10, 0, 6,
         "Unexpected setting for BB: EFS: Image Start block 0"},
        {"an EFS start off the device", 2048, 8, 6,
         "Unexpected setting for BB: EFS: Device Start block 2048 is not below"},
        // The EFS covers image blocks 8 .. 2007 (the device less 40 bad blocks).
        {"an EFS that cannot end on the device", 49, 8, 6,
         "Unexpected setting for BB: EFS: Device Start block 49 leaves no room for the EFS "
         "area's 2000 blocks"},
    };
    for (uint32_t id : kIds)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (id " + std::to_string(id) + ")");
            Job job = EfsJob(id, {});
            job.Set("EFS: Device Start block", c.deviceFs);
            job.Set("EFS: Image Start block", c.imageFs);
            job.Set("EFS: Boot/Code Partition Size", c.boot);
            JobRun run(job);
            run.Run();
            zonecheck::ExpectRefusedAtInitialize(run, c.message, kImageBlocks);
        }
}
