// The fixed-partition layouts in whole jobs: Palm's three partitions with
// their reserves (93) and Phoenix's boot and file-system partitions (203):
// where each image block lands in each socket, which blocks stay out, a
// partition without room failing its socket alone, a changed data byte
// failing verify on its socket, and settings refused before anything is
// written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/efs_checks.h"
#include "tests/e2e/wbbt_sg.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/ZoneChecks.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

using BadSets = std::array<std::vector<uint32_t>, kSockets>;

// A layout: its job settings and the placement rules worked out from them.
struct Layout {
    const char* what;
    uint32_t id;
    // The image is larger than what gets programmed: Palm's 40 blocks include its 5 reserve
    // blocks, and Phoenix's 28 run 4 past the end of the file system, so both layouts show that
    // data can be left out.
    uint32_t imageBlocks;
    std::vector<std::pair<std::string, uint32_t>> settings;
    // Device block -> image block of one socket.
    std::map<uint32_t, uint32_t> (*placement)(const std::vector<uint32_t>& bad);
    // Takes an image block, not a device block, and knows nothing of bad blocks, so one answer
    // holds for every socket while placement differs per socket.
    bool (*programmed)(uint32_t block);
};

// Palm: boot code 0..15 (reserve 14, 15), tokens 16..31 (reserve 29..31),
// the OS image from 32.
constexpr uint32_t kT = 16, kO = 32, kBootMax = 2, kTokensMax = 3;
// Each partition restarts its good-block count at its own first block, so a bad block shifts only
// the data behind it in the same partition. With bad {20, 21, 33}, image 20 lands on 22 and image
// 28 on 30, while image 32 stays and 39 moves to 40, one past the image. There is no check for
// room: with bad {1, 2, 3}, image 13 would land on 16 and be overwritten in the map by the tokens'
// entry, so call this only for sets within the reserves.
std::map<uint32_t, uint32_t> PalmPlacement(const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    for (uint32_t k = 0; k < kT - kBootMax; ++k) out[e2e::NthGoodFrom(bad, 0, k)] = k;
    for (uint32_t k = kT; k < kO - kTokensMax; ++k) out[e2e::NthGoodFrom(bad, kT, k - kT)] = k;
    for (uint32_t k = kO; k < 40; ++k) out[e2e::NthGoodFrom(bad, kO, k - kO)] = k;
    return out;
}
// Leaves out image blocks 14, 15 and 29..31: the reserves are cut from the image as well as from
// the device, so 35 of the 40 blocks are programmed even when nothing is bad.
bool PalmProgrammed(uint32_t b) {
    return b < 40 && !(b >= kT - kBootMax && b < kT) && !(b >= kO - kTokensMax && b < kO);
}

// Phoenix: image 0..3 on the good blocks of 0..7, image 4..23 from block 8.
constexpr uint32_t kFsLength = 20;
// The boot partition has 8 device blocks for 4 image blocks, so from image block 4 on the device
// number is at least 4 higher. With bad {5, 9, 10}, image 0..3 stay in place, image 4 lands on 8,
// image 5 on 11 and image 23 on 29.
std::map<uint32_t, uint32_t> PhoenixPlacement(const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    for (uint32_t k = 0; k < 4; ++k) out[e2e::NthGoodFrom(bad, 0, k)] = k;
    for (uint32_t k = 4; k < kFsLength + 4; ++k) out[e2e::NthGoodFrom(bad, 8, k - 4)] = k;
    return out;
}
bool PhoenixProgrammed(uint32_t b) { return b < kFsLength + 4; }

// The settings use the same constants as PalmPlacement and PalmProgrammed, so job and expectation
// move together. The 40 is repeated as a literal in both functions and has to be changed in all
// three places.
const Layout kPalm = {"Palm",
                      93,
                      40,
                      {{"PMP: BootCode Parition MaxBB", kBootMax},
                       {"PMP: Tokens Parition MaxBB", kTokensMax},
                       {"PMP: Tokens Parition Physical Block starts", kT},
                       {"PMP: OS Image Parition Physical Block starts", kO}},
                      PalmPlacement,
                      PalmProgrammed};
const Layout kPhoenix = {"Phoenix",
                         203,
                         28,
                         {{"Phoenix FileSystem Partition Length", kFsLength}},
                         PhoenixPlacement,
                         PhoenixProgrammed};

// Verify and Read follow Program in the same job, so one run yields the placement, the verify
// result and the read data that the tests look at.
Job LayoutJob(const Layout& l, const BadSets& bad) {
    Job job;
    job.Set("Bad block handling type", l.id);
    for (const auto& kv : l.settings) job.Set(kv.first, kv.second);
    job.image = e2e::PatternImage(l.imageBlocks);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(FixedPartitionJob, EachPartitionSkipsItsOwnBadBlocksInEverySocket) {
    struct Case {
        const Layout* layout;
        // Socket 1: among the data; socket 2: in the reserve (Palm) or the
        // boot partition (Phoenix); socket 3: none; socket 4: data of two
        // partitions.
        BadSets bad;
    };
    // Every list stays within its layout's limits. Palm's {15, 30} hits only reserve blocks and
    // moves no data, whereas {3} pushes image 3..13 up by one, onto 4..14.
    const Case cases[] = {
        {&kPalm, {{{3}, {15, 30}, {}, {20, 21, 33}}}},
        {&kPhoenix, {{{12}, {1, 2}, {}, {5, 9, 10}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout->what);
        Job job = LayoutJob(*c.layout, c.bad);
        JobRun run(job);
        const JobResult& r = run.Run();
        // A failed job ends the whole test here, since the placement and read checks below assume
        // that all sockets passed.
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty());
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, c.bad[s - 1]);
            e2e::ExpectDeviceHolds(run, s, c.layout->placement(c.bad[s - 1]), job.image);
        }
        e2e::ExpectProgramFlags(run, c.layout->programmed);
        // Image blocks expected in the read data, in ascending order: 35 for Palm and 24 for
        // Phoenix. The blocks left out of programming are left out here too.
        std::vector<uint32_t> read;
        for (uint32_t b = 0; b < c.layout->imageBlocks; ++b)
            if (c.layout->programmed(b)) read.push_back(b);
        sge2e::ExpectReadBlocks(r, job.image, read);
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

TEST(FixedPartitionJob, APartitionWithoutRoomFailsItsSocketAlone) {
    struct Case {
        const Layout* layout;
        const char* what;
        std::vector<uint32_t> bad;  // of socket 4 (entry 0)
        const char* line;           // nullptr: the socket passes
    };
    // The cases sit on both sides of each limit. Palm's boot code allows 2 bad blocks, counting
    // those in the reserve, so {1, 15} passes and {1, 2, 3} fails. Phoenix needs 4 good blocks
    // among 0..7: {1, 2, 3, 4} leaves exactly 0, 5, 6 and 7, while adding 6 in place of nothing
    // leaves three.
    const Case cases[] = {
        // The Palm texts name the socket by its entry.
        {&kPalm,
         "three bad boot blocks",
         {1, 2, 3},
         "There are too many bad blocks#3 in bootcode partition on DUT0 \n"},
        {&kPalm, "two bad boot blocks", {1, 15}, nullptr},
        {&kPalm,
         "four bad token blocks",
         {16, 18, 25, 31},
         "There are too many bad blocks#4 in tokens partition on DUT0 \n"},
        // A bad block at O counts for no reserve.
        {&kPalm, "three bad token blocks and block O", {16, 18, 31, 32}, nullptr},
        {&kPhoenix,
         "five bad boot blocks",
         {1, 2, 3, 4, 6},
         "Not enough blocks in partition 0 on skt 4 \n"},
        {&kPhoenix, "four bad boot blocks", {1, 2, 3, 4}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout->what) + ": " + c.what);
        BadSets bad;
        bad[3] = c.bad;
        Job job = LayoutJob(*c.layout, bad);
        JobRun run(job);
        // The return value is not needed, because ExpectSocket4Outcome fetches the result from the
        // run itself. It asks for socket 4's placement only when no failure line is given, so the
        // placement functions never see a set that overflows.
        run.Run();
        efse2e::ExpectSocket4Outcome(run, job, c.line, c.layout->placement);
    }
}

TEST(FixedPartitionJob, AChangedDataByteFailsVerifyOnThatSocketAlone) {
    for (const Layout* l : {&kPalm, &kPhoenix}) {
        SCOPED_TRACE(l->what);
        // One set has to suit both layouts: {1, 2} uses up Palm's boot allowance of 2 and still
        // leaves Phoenix six good boot blocks.
        const BadSets bad = {{{3}, {1, 2}, {}, {}}};
        JobRun first(LayoutJob(*l, bad));
        // The unchanged job must pass first, otherwise a later verify failure could not be put
        // down to the changed byte.
        ASSERT_EQ(first.Run().ExitStatus(), 0);
        // Socket 1's block 4 holds image block 3 in both layouts.
        alone::ExpectChangedByteFailsVerifyAlone(
            first, LayoutJob(*l, bad), alone::Flip(1, 4, 0, 7 * e2e::kPageBytes + 9, 0x80));
    }
}

TEST(FixedPartitionJob, SettingsThatNameNoLayoutAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const Layout* layout;
        const char* what;
        std::string setting;  // changed, or removed when the value is absent
        bool remove;
        // Ignored when remove is true; those cases carry 0 as a filler.
        uint32_t value;
        const char* message;  // its beginning
    };
    // The values lie just beyond a bound where one is tested. A tokens maximum of 16 equals 32 -
    // 16 and is already refused, while the boot-code maximum is compared with a plain "greater
    // than", hence 17 against 16. On the 2048-block device, 2049 is past the end, and 2041 exceeds
    // the 2048 - 8 = 2040 blocks left for the file system.
    const Case cases[] = {
        {&kPalm, "no boot-code maximum", "PMP: BootCode Parition MaxBB", true, 0,
         "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        {&kPalm, "no tokens maximum", "PMP: Tokens Parition MaxBB", true, 0,
         "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        {&kPalm, "no tokens start", "PMP: Tokens Parition Physical Block starts", true, 0,
         "Missed PMP: Tokens Parition Physical Block starts'"},
        {&kPalm, "no OS image start", "PMP: OS Image Parition Physical Block starts", true, 0,
         "Missed PMP: OS Image Parition Physical Block starts'"},
        {&kPalm, "a boot-code maximum above T", "PMP: BootCode Parition MaxBB", false, 17,
         "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {&kPalm, "a tokens maximum filling the partition", "PMP: Tokens Parition MaxBB", false, 16,
         "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {&kPalm, "the OS image before the tokens", "PMP: OS Image Parition Physical Block starts",
         false, 10,
         "Unexpected setting for BB: PMP: OS Image Parition Physical Block starts 10 must lie "
         "between"},
        {&kPalm, "the OS image past the device", "PMP: OS Image Parition Physical Block starts",
         false, 2049,
         "Unexpected setting for BB: PMP: OS Image Parition Physical Block starts 2049 must lie "
         "between"},
        {&kPhoenix, "no file-system length", "Phoenix FileSystem Partition Length", true, 0,
         "Missing parameter: Phoenix FileSystem Partition Length"},
        {&kPhoenix, "a file system beyond the device", "Phoenix FileSystem Partition Length", false,
         2041,
         "Unexpected setting for BB: Phoenix FileSystem Partition Length 2041 is above the 2040 "
         "blocks from block 8 on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout->what) + ": " + c.what);
        // No socket has bad blocks and the other settings stay valid, so the refusal can only come
        // from the one setting changed below.
        Job job = LayoutJob(*c.layout, {});
        // Removing the key is a different case from setting it to 0: the expected messages speak
        // of a missing setting, not of a bad value.
        if (c.remove)
            job.settings.erase(c.setting);
        else
            job.Set(c.setting, c.value);
        JobRun run(job);
        run.Run();
        zonecheck::ExpectRefusedAtInitialize(run, c.message, c.layout->imageBlocks);
    }
}
