// MediaTek partition layouts that would lose image data. Bad blocks that
// push one area into the next: a code area walked past the file-system
// area's first block (99), a partition pushed past its fixed extent onto
// the next partition's first block (157's FOTA layout, the WCT FOTA layout
// of 178 and 185). Exactly as many bad blocks as the room leaves: every
// socket passes; one more: that socket fails alone, its event log naming
// both logical blocks and the physical block, and nothing of the job
// reaches it. Settings that would drop or overlay image blocks are refused
// before anything is written; an image that goes on past the file-system
// area is said so in the event log; a list past the image end names the
// partition.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/e2e/mtk_wct.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using mtkt::Part;

namespace {

// 99: boot, a table partition, a code partition ending at 28, the
// file-system partition of two regions from 32 with 20 data blocks; the
// list block is image block 54.
Job FileTransJob() {
    Job job;
    job.Set("Bad block handling type", 99);
    mtkt::PartsSet(job, {{0, 4, 1, 0}, {4, 10, 1, 1}, {20, 8, 1, 0}, {32, 512, 0, 20}}, "MFlag",
                   false);
    std::vector<uint32_t> list;
    for (uint32_t l = 0; l < 20; ++l) list.push_back(l);
    job.image = sj::PatternImage(55, 99);
    mtkt::ListWrite(job.image, 54, list);
    return job;
}

// 157 FOTA layout: partition 3 (index 2) of 9 blocks in an extent of 10,
// partition 4 right after the extent; the file-system partition from 32
// with 20 data blocks, its list at image block 53.
Job FotaJob() {
    Job job;
    job.Set("Bad block handling type", 157);
    mtkt::PartsSet(job,
                   {{0, 4, 1, 0, 0},
                    {4, 6, 1, 0, 0},
                    {10, 9, 1, 2, 10},
                    {19, 5, 1, 0, 0},
                    {32, 256, 0, 0, 20}},
                   "MRFlag", true);
    job.Set("Version", 1);
    job.Set("Feature set", 0);
    std::vector<uint32_t> list;
    for (uint32_t l = 0; l < 20; ++l) list.push_back(l);
    job.image = sj::PatternImage(54, 157);
    mtkt::ListWrite(job.image, 53, list);
    return job;
}

// 178 and 185, FOTA layout with FMD4: partition 2 of 4 blocks in an extent
// of 5, partition 3 from the extent's end; the file-system area from
// logical 24 on physical 40 with 10 data blocks, pattern page and list in
// image block 35.
Job WctFotaJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    wctt::PartsSet(job, {{0, 4, 0, 0}, {4, 3, 0, 0}, {7, 4, 2, 5}, {12, 4, 1, 0}, {16, 4, 0, 0}});
    job.Set("Feature set", 2);
    job.Set("ECC Version", 1);
    job.Set("FMD Version", 0x400);
    const uint32_t mapOffset = uint32_t(35 * sj::kBlockBytes + sj::kPageBytes);
    job.Set("Map Table Offset", mapOffset);
    job.Set("FielSystem Start Block", 24);
    job.Set("FielSystem Start Physical Block", 40);
    job.Set("FileSystem Physical number of Blocks", 256);
    job.image = sj::PatternImage(36, id, {0, 1});
    uint8_t* at = sj::PageAt(job.image, 35, 1);
    sj::PutLE32(at, 10);
    for (uint32_t l = 0; l < 10; ++l) sj::PutLE32(at + 4 + 4 * l, l);
    return job;
}

struct Case {
    const char* what;
    std::function<Job()> make;
    std::vector<uint32_t> limit;  // socket 2's bad blocks that just fit
    std::vector<uint32_t> over;   // one more
    const char* text;             // the over run's event-log text
};

const Case kCases[] = {
    {"99: the code area walks onto the first region's pattern block",
     FileTransJob,
     {1, 2, 3, 4},
     {1, 2, 3, 4, 6},
     "Logical blocks 27 and 52 both land on physical block 32 on DUT2 \n"},
    {"157: a FOTA partition pushed past its extent",
     FotaJob,
     {15},
     {13, 15},
     "Logical blocks 18 and 19 both land on physical block 20 on DUT2 \n"},
    {"178: a FOTA partition pushed past its Max Blks extent",
     [] { return WctFotaJob(178); },
     {9},
     {8, 9},
     "Logical blocks 10 and 12 both land on physical block 12 on DUT2 \n"},
    {"185: a FOTA partition pushed past its Max Blks extent",
     [] { return WctFotaJob(185); },
     {9},
     {8, 9},
     "Logical blocks 10 and 12 both land on physical block 12 on DUT2 \n"},
};

}  // namespace

TEST(MtkLayoutFaultsJob, AtTheRoomEverySocketPassesOneMoreFailsThatSocketAlone) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        {
            Job job = c.make();
            job.factoryBad = {{{}, c.limit, {}, {}}};
            job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        }
        Job job = c.make();
        job.factoryBad = {{{}, c.over, {}, {}}};
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 1) << e2e::OpErrors(r) << e2e::Describe(r);
        alone::ExpectFailedAlone(r, 2, c.text);
        e2e::ExpectDeviceUntouched(run, 2);
    }
}

TEST(MtkLayoutFaultsJob, SettingsThatWouldDropImageBlocksAreRefused) {
    struct Refusal {
        const char* what;
        std::function<Job()> make;
        std::vector<std::pair<const char*, uint32_t>> settings;  // over the base job's
        const char* message;
    };
    const Refusal cases[] = {
        {"99: a file-system partition of 4 blocks",
         FileTransJob,
         {{"MTK Partition 4 Size", 4}},
         "Unexpected setting for BB: MTK Partition 4 Size (4 blocks make no 256-block "
         "file-system region)"},
        {"157: a file-system partition of 4 blocks",
         FotaJob,
         {{"MTK Partition 5 Size", 4}},
         "Unexpected setting for BB: MTK Partition 5 Size (4 blocks make no 256-block "
         "file-system region)"},
        {"99: partition 3 starting inside partition 2",
         FileTransJob,
         {{"MTK Partition 3 Start", 3}},
         "Partition overlap."},
        {"99: the file-system partition starting inside the last code partition",
         FileTransJob,
         {{"MTK Partition 4 Start", 27}},
         "Partition overlap."},
        {"99: a code partition below the one before it",
         FileTransJob,
         {{"MTK Partition 2 Start", 20}, {"MTK Partition 3 Start", 4}},
         "Partition overlap."},
        {"157: partition 4 starting inside partition 3",
         FotaJob,
         {{"MTK Partition 4 Start", 18}},
         "Partition overlap."},
        {"178: the file-system start below the code partitions",
         [] { return WctFotaJob(178); },
         {{"FielSystem Start Block", 0}},
         "Unexpected setting for BB: FielSystem Start Block (block 0 lies below the end of MTK "
         "Partition 0, block 4)"},
        {"178: Max Partitions 16 with five given",
         [] { return WctFotaJob(178); },
         {{"Max Partitions", 16}},
         "Unexpected setting for BB: MTK Partition 5 Start (not set; Max Partitions is 16)"},
        {"185: Max Partitions 16 with five given",
         [] { return WctFotaJob(185); },
         {{"Max Partitions", 16}},
         "Unexpected setting for BB: MTK Partition 5 Start (not set; Max Partitions is 16)"},
        {"178: a partition below the end of the one before",
         [] { return WctFotaJob(178); },
         {{"MTK Partition 4 Start", 0}, {"MTK Partition 4 Size", 0}},
         "Unexpected setting for BB: MTK Partition 4 Start (block 0 lies below the end of MTK "
         "Partition 3, block 16)"},
        {"178 FMD5, plain layout: a code partition past the file-system start",
         [] { return WctFotaJob(178); },
         {{"Feature set", 3}, {"FMD Version", 0x500}, {"MTK Partition 4 Start", 30}},
         "Unexpected setting for BB: FielSystem Start Block (block 24 lies below the end of MTK "
         "Partition 4, block 34)"},
        {"185 FMD5, plain layout: a code partition past the file-system start",
         [] { return WctFotaJob(185); },
         {{"Feature set", 3}, {"FMD Version", 0x500}, {"MTK Partition 4 Start", 30}},
         "Unexpected setting for BB: FielSystem Start Block (block 24 lies below the end of MTK "
         "Partition 4, block 34)"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = c.make();
        for (const auto& [name, value] : c.settings) job.Set(name, value);
        job.ops = {OpKind::Erase, OpKind::Program};
        const uint32_t blocks = uint32_t(job.image.size() / sj::kBlockBytes);
        wctt::ExpectRefused(std::move(job), c.message, 0, blocks);
    }
}

// The blocks the layout leaves out on purpose (the gap before the
// file-system area, between partitions, the list block the scheme reads
// itself) hold image data here: the job passes, and the event log names
// them.
TEST(MtkLayoutFaultsJob, ImageDataTheLayoutLeavesOutIsNamed) {
    struct Named {
        const char* what;
        std::function<Job()> make;
        const char* text;
    };
    const Named cases[] = {
        {"99", FileTransJob,
         "Image blocks 28-31,54 carry data that the layout leaves out (not programmed)\n"},
        {"157", FotaJob,
         "Image blocks 24-31,53 carry data that the layout leaves out (not programmed)\n"},
        {"178", [] { return WctFotaJob(178); },
         "Image blocks 11,20-23,35 carry data that the layout leaves out (not programmed)\n"},
        {"185", [] { return WctFotaJob(185); },
         "Image blocks 11,20-23,35 carry data that the layout leaves out (not programmed)\n"},
    };
    for (const Named& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = c.make();
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(e2e::Contains(r.eventLog, c.text)) << e2e::Describe(r);
    }
}

// The file-system block list past the image's end: the error names the
// partition and the block it looked for.
TEST(MtkLayoutFaultsJob, AListPastTheImageEndNamesThePartition) {
    struct Short {
        const char* what;
        std::function<Job()> make;
        uint32_t blocks;
        const char* message;
    };
    const Short cases[] = {
        {"99", FileTransJob, 54,
         "ImageBufGet Failed: the file-system block list of MTK Partition 4 (image block 54, "
         "after its 20 data and 2 pattern blocks) lies past the image end"},
        {"157", FotaJob, 53,
         "ImageBufGet Failed: the file-system block list of MTK Partition 5 (image block 53, "
         "after its 20 data and 1 pattern blocks) lies past the image end"},
    };
    for (const Short& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = c.make();
        job.image.resize(size_t(c.blocks) * sj::kBlockBytes);
        job.ops = {OpKind::Erase, OpKind::Program};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 2);
        bool seen = false;
        for (const OpResult& op : r.ops)
            if (op.raised) {
                EXPECT_EQ(op.error.code, host_error::kAlgInternal);
                EXPECT_EQ(op.error.message, c.message);
                seen = true;
            }
        EXPECT_TRUE(seen) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) e2e::ExpectDeviceUntouched(run, s);
    }
}

// A file-system list of one data block on an image whose data goes on: the
// job passes with the blocks the list names, and the event log says that
// the image's later blocks are not written.
TEST(MtkLayoutFaultsJob, AnImageGoingOnPastTheFileSystemAreaIsSaidSo) {
    for (uint32_t id : {178u, 185u}) {
        SCOPED_TRACE(std::to_string(id));
        Job job = WctFotaJob(id);
        sj::PutLE32(sj::PageAt(job.image, 35, 1), 1);
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(e2e::Contains(r.eventLog,
                                  "The file-system list at Map Table Offset names 1 data blocks: "
                                  "image blocks from 26 on are not written (image block 26 holds "
                                  "data)"))
            << e2e::Describe(r);
    }
}

namespace {

// FMD5's plain layout: three code partitions of two blocks, the file-system
// disk from block 8, its length (and the code list) at block 0 byte 16; an
// image of `blocks` pattern blocks whose list counts `listed` blocks.
Job Fmd5PlainJob(uint32_t id, uint32_t blocks, uint32_t listed) {
    Job job;
    job.Set("Bad block handling type", id);
    wctt::PartsSet(job, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 2, 0, 0}});
    job.Set("Feature set", 3);
    job.Set("ECC Version", 1);
    job.Set("FMD Version", 0x500);
    job.Set("Map Table Offset", 16);  // block 0 page 0: the count, then the code list
    job.Set("FielSystem Start Block", 8);
    job.image = sj::PatternImage(blocks, id, {0, 1});
    uint8_t* list = sj::PageAt(job.image, 0, 0) + 16;
    sj::PutLE32(list, listed);
    for (uint32_t i = 0; i < listed; ++i) sj::PutLE32(list + 4 + 4 * i, i);
    return job;
}

}  // namespace

// FMD5, plain layout: the file-system disk's length is the count at "Map
// Table Offset" (also the code list's count). A disk of six blocks holds two
// groups of three; the image's third group after it is not written, and the
// event log says so.
TEST(MtkLayoutFaultsJob, AnFmd5DiskShorterThanTheImagesGroupsIsSaidSo) {
    for (uint32_t id : {178u, 185u}) {
        SCOPED_TRACE(std::to_string(id));
        Job job = Fmd5PlainJob(id, 17, 6);
        // Groups of a table block and two data blocks at 8, 11 and 14.
        for (uint32_t g = 0; g < 3; ++g) {
            uint8_t* h = sj::PageAt(job.image, 8 + 3 * g, 0);
            const uint32_t words[8] = {0, 1, 4, 2, 0, 2, 0, 1024};
            for (int w = 0; w < 8; ++w) sj::PutLE32(h + 4 * w, words[w]);
            for (uint32_t e = 0; e < 4; ++e) sj::PutLE32(h + 48 + 4 * e, (100 + 10 * g + e) << 8);
        }
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(e2e::Contains(r.eventLog,
                                  "The file-system disk from block 8 is 6 blocks long (Map Table "
                                  "Offset): image blocks from 14 on are not written (image block "
                                  "14 holds data)"))
            << e2e::Describe(r);
        // The two groups' data blocks are on their list blocks.
        for (uint32_t g = 0; g < 2; ++g)
            EXPECT_TRUE(run.BlockWritten(1, 100 + 10 * g)) << "group " << g;
        EXPECT_FALSE(run.BlockWritten(1, 120));
    }
}

// FMD5 keeps one remap record per replaced file-system data block, as many
// as the device's allowance of bad blocks (40). A group of 40 data blocks
// with 42 reserved entries (the table block takes one above the reserved
// entries in use): 40 bad data blocks on socket 2 take the first 40 reserved
// entries (40 records) and the job passes; a 41st bad block is past the
// allowance and fails that socket alone.
TEST(MtkLayoutFaultsJob, Fmd5RemapRecordsUpToTheBadBlockAllowance) {
    constexpr uint32_t kData = 40, kFirst = 100;
    for (uint32_t id : {178u, 185u}) {
        SCOPED_TRACE(std::to_string(id));
        auto make = [&] {
            // The disk: one group, its table block 8 and data blocks 9 to 48.
            Job job = Fmd5PlainJob(id, 8 + 1 + kData, 1 + kData);
            uint8_t* h = sj::PageAt(job.image, 8, 0);
            const uint32_t entries = 2 * kData + 2;
            const uint32_t words[8] = {0, 1, entries, kData, 0, kData, 0, 1024};
            for (int w = 0; w < 8; ++w) sj::PutLE32(h + 4 * w, words[w]);
            for (uint32_t e = 0; e < entries; ++e) sj::PutLE32(h + 48 + 4 * e, (kFirst + e) << 8);
            job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
            return job;
        };
        std::vector<uint32_t> bad;
        for (uint32_t b = kFirst; b < kFirst + kData; ++b) bad.push_back(b);
        {
            Job job = make();
            const std::vector<uint8_t> img = job.image;
            job.factoryBad[1] = bad;
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            // Data block j on reserved entry j, bad blocks never written.
            for (uint32_t j = 0; j < kData; ++j) {
                EXPECT_FALSE(run.BlockWritten(2, kFirst + j)) << "bad block " << kFirst + j;
                for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg)
                    ASSERT_EQ(run.Device(2).PageGet((kFirst + kData + j) * sj::kPagesPerBlock + pg),
                              sj::PageCopy(img, 9 + j, pg))
                        << "data block " << j << " page " << pg;
            }
            EXPECT_TRUE(run.BlockWritten(2, kFirst + 2 * kData + 1));  // the table block
        }
        Job job = make();
        bad.push_back(kFirst + kData);
        job.factoryBad[1] = bad;
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 1) << e2e::OpErrors(r) << e2e::Describe(r);
        alone::ExpectFailedAlone(r, 2, "To many bad blocks on Skt2, need:42 blocks");
        e2e::ExpectDeviceUntouched(run, 2);
    }
}
