// The i.MX boot-area schemes, whole jobs on the simulated devices: the FCB
// copies and the DBBT pages of every socket in the boot area, the firmware
// and data partitions skipping bad blocks, boot blocks that are bad left
// alone, and the jobs that must be refused or fail one socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/imxnfc/ImxPagesRef.h"
#include "tests/e2e/imx6_jobs.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/SecondJob.h"
#include "alg/include/ResultCodes.h"

using namespace sim::runner;
using e2e::Partition;
using imxref::Style;

namespace {

constexpr uint32_t kImageBlocks = 80;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// FCB copies 0-3 and DBBT blocks 4-7 (the defaults), the firmware from
// block 8, a data partition behind it.
const std::vector<Partition> kParts = {{0, 3, 4}, {4, 7, 4}, {8, 39, 24}, {40, 79, 30}};

// Bad blocks per socket: an FCB block; a DBBT block and data; none; four
// in the firmware and data partitions (the last spare blocks of the firmware
// then have no place).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {2},
    {5, 45},
    {},
    {9, 10, 12, 70},
}};

struct Variant {
    const char* what;
    uint32_t id;
    Style style;
    bool attributes;  // needs "QMP Partition n Attribute"
};
const Variant kVariants[] = {
    {"i.MX28", 281, Style::Imx28, false},
    {"i.MX6 on the i.MX28 frame", 326, Style::Imx28, false},
    {"i.MX6 DBBT with BCH-8", 325, Style::Imx6, true},
};

std::vector<uint8_t> BootImage() {
    std::vector<uint8_t> img =
        imx6jobs::DataInsideTheLengths(e2e::PatternImage(kImageBlocks), kParts);
    for (uint32_t b = 0; b < 4; ++b) imxref::MakeFcb(sj::PageAt(img, b, 0));
    uint8_t* dbbt = sj::PageAt(img, 4, 0);
    dbbt[14] = 'D', dbbt[15] = 'B', dbbt[16] = 'B', dbbt[17] = 'T';
    return img;
}

Job BootJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kParts);
    if (v.attributes)
        for (int n = 1; n <= 16; ++n)
            job.Set("QMP Partition " + std::to_string(n) + " Attribute", 0);
    job.Set("iMX DBBT Create?", 1);
    job.image = BootImage();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// Where logical block l lands on a socket with these bad blocks: in place
// in the boot partitions, on the next good block in the others, nowhere
// when that would be past its partition's End.
uint32_t Expected(uint32_t l, const std::vector<uint32_t>& bad) {
    if (l < 8) return l;
    for (const Partition& p : kParts) {
        if (l < p.start || l > p.end) continue;
        const uint32_t b = e2e::NthGoodFrom(bad, p.start, l - p.start);
        return b <= p.end ? b : kNoBlock;
    }
    return l;
}

sj::DeviceExpect DeviceOf(const Variant& v, const std::vector<uint8_t>& img,
                          const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    const imxref::Page dbbtImage = sj::PageCopy(img, 4, 0);
    const imxref::Page header = imxref::DbbtHeader(dbbtImage, uint32_t(bad.size()), v.style);
    const imxref::Page list = imxref::DbbtList(bad, v.style);
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const uint32_t b = Expected(l, bad);
        if (b == kNoBlock || sj::IsBad(bad, b)) continue;
        e.Block(b, img, l);
        if (l >= 4 && l < 8) {
            e.PageIs(b, 0, header);
            e.PageIs(b, 4, list);
        }
    }
    for (uint32_t b : bad) e.FactoryMarks(b);
    return e;
}

}  // namespace

TEST(ImxBootJob, BootAreaDbbtAndPartitionsOnEverySocket) {
    // Every variant on every page path; the accelerated ones ask for the
    // image in windows of five blocks. The streamed path cannot carry pages
    // composed per socket: the program refuses it unless the job turns
    // Quickline off.
    struct Path {
        sj::PagePath path;
        bool quicklineOff;
    };
    const Path paths[] = {{sj::kPagePaths[0], false},
                          {sj::kPagePaths[1], false},
                          {sj::kPagePaths[2], false},
                          {sj::kPagePaths[2], true}};
    for (const Variant& v : kVariants) {
        for (const Path& p : paths) {
            SCOPED_TRACE(std::string(v.what) + " (id " + std::to_string(v.id) + ") on the " +
                         p.path.name + (p.quicklineOff ? ", Quickline off" : ""));
            Job job = BootJob(v);
            job.fpgaGiven = true;
            job.fpgaVersion = p.path.version;
            job.fpgaRevision = p.path.revision;
            job.windowBytes = sj::WindowBytesFor(p.path);
            if (p.quicklineOff) job.Set("Disable Quickline", 1);
            JobRun run(job);
            const JobResult& r = run.Run();
            if (p.path.version == 0xF117 && !p.quicklineOff) {
                const OpResult* program = r.Op("program");
                ASSERT_NE(program, nullptr);
                EXPECT_TRUE(program->raised);
                EXPECT_EQ(program->error.code, host_error::kAlgInternal);
                EXPECT_EQ(program->error.message, "QL not compatible with this BBM\n");
                continue;
            }
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), DeviceOf(v, job.image, kBad[s - 1])));
            }
            // The FCB passed its checksum and its parity bytes.
            EXPECT_TRUE(e2e::Contains(r.eventLog, "ECC-SED: recalculated & Verified with image."));
            ASSERT_NE(r.Op("read"), nullptr);
            EXPECT_EQ(r.Op("read")->result, 0);
            // Read gives the image back for the data of the skipping partitions.
            ASSERT_EQ(r.readData.size(), job.image.size());
            for (uint32_t l = 8; l < kImageBlocks; ++l) {
                if (!e2e::IsDataBlock(kParts, l)) continue;
                const size_t at = size_t(l) * e2e::kBlockBytes;
                EXPECT_TRUE(std::equal(job.image.begin() + at,
                                       job.image.begin() + at + e2e::kBlockBytes,
                                       r.readData.begin() + at))
                    << "image block " << l;
            }
            EXPECT_TRUE(r.failReports.empty());
            EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        }
    }
}

TEST(ImxBootJob, AChangedDbbtByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        Job job = BootJob(v);
        job.ops = {OpKind::Program, OpKind::Verify};
        // A byte of socket 3's DBBT block, header page.
        alone::ExpectChangedByteFailsVerifyAlone(job, {3, 6, 0, 12});
    }
}

TEST(ImxBootJob, ASocketWhoseFirmwareCannotTakeItsBadBlocksFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        Job job = BootJob(v);
        job.ops = {OpKind::Program, OpKind::Verify};
        // Nine bad blocks in the firmware partition (32 blocks, 24 of data).
        auto run =
            alone::ExpectTooManyBadBlocksFailAlone(job, 2, {8, 11, 13, 15, 17, 19, 21, 23, 25},
                                                   "Not enough blocks in partition 2 on DUT2 \n");
        for (int s : {1, 3, 4})
            EXPECT_TRUE(sj::DeviceHolds(run->Device(s), DeviceOf(v, job.image, kBad[s - 1])))
                << "socket " << s;
    }
}

TEST(ImxBootJob, BadSettingsAndImagesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uint32_t>> settings;
        bool noDbbtSignature;
        const char* message;
    };
    const Case cases[] = {
        {"a DBBT list limit naming partition 17",
         {{"iMX DBBT last partition included in DBBT", 17}},
         false,
         "Unexpected setting for BB: iMX DBBT last partition included in DBBT"},
        {"a mark offset on the list's end code",
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
         false,
         "Unexpected setting for BB: Bad Block Marker Offset"},
        {"an image without its DBBT page", {}, true, "Image: DBBT signature incorrect"},
        {"a partition past the device",
         {{"QMP Partition 4 End", 2048}},
         false,
         "Partition End Address exceeds device size."},
        {"partitions that overlap", {{"QMP Partition 4 Start", 39}}, false, "Partition overlap."},
        {"a partition with a Start and no End",
         {{"QMP Partition 4 End", 0xFFFFFFFF}},
         false,
         "Partition Table Error: QMP Partition 4 Start is 0x28 but QMP Partition 4 End is not "
         "set (0xFFFFFFFF)"},
    };
    for (const Variant& v : kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.what) + ": " + c.what);
            Job job = BootJob(v);
            for (const auto& [name, value] : c.settings) job.Set(name, value);
            if (c.noDbbtSignature) sj::PageAt(job.image, 4, 0)[14] = 'X';
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_EQ(r.ExitStatus(), 2) << e2e::Describe(r);
            const OpResult* init = r.Op("Initialize");
            ASSERT_NE(init, nullptr);
            ASSERT_TRUE(init->raised);
            EXPECT_EQ(init->error.code, host_error::kSetting);
            EXPECT_EQ(init->error.message, c.message);
            for (int s = 1; s <= kSockets; ++s) {
                EXPECT_EQ(run.Device(s).Stats().programs, 0u) << "socket " << s;
                EXPECT_EQ(run.Device(s).Stats().erases, 0u) << "socket " << s;
            }
            EXPECT_EQ(run.Plat().Host().FlagsUpdateCount(), 0u);
        }
    }
}

TEST(ImxBootJob, AnFcbWhoseParityDoesNotMatchEndsProgrammingBeforeItIsWritten) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        Job job = BootJob(v);
        sj::PageAt(job.image, 0, 0)[524 + 40] ^= 0x20;  // above the five parity bits
        job.ops = {OpKind::Program};
        JobRun run(job);
        const JobResult& r = run.Run();
        const OpResult* prog = r.Op("program");
        ASSERT_NE(prog, nullptr) << e2e::Describe(r);
        ASSERT_TRUE(prog->raised);
        EXPECT_EQ(prog->error.code, host_error::kAlgInternal);
        EXPECT_EQ(prog->error.message, "FCB ECC error in Image!");
        for (int s = 1; s <= kSockets; ++s) EXPECT_FALSE(run.BlockWritten(s, 0)) << "socket " << s;
    }
}

// A second job on the devices the first one programmed finds each socket's
// bad blocks in its DBBT (no factory scan), and verifies the same layout; a
// fresh device among them fails alone.
TEST(ImxBootJob, ASecondJobReadsTheBadBlocksBackFromTheDbbt) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        JobRun first(BootJob(v));
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
        for (const bool mixed : {false, true}) {
            SCOPED_TRACE(mixed ? "socket 3 fresh" : "all programmed before");
            Job next = e2e::OnDevicesLeft(BootJob(v), first.DevicesLeft(), 1, mixed ? 3 : 0);
            next.ops = {OpKind::Verify};
            JobRun run(next);
            const JobResult& r = run.Run();
            if (mixed) {
                alone::ExpectFailedAlone(r, 3,
                                         "Fresh and Reprogram devices are mixed  skt:3 badDUT:2");
            } else {
                alone::ExpectFailedAlone(r, 0);
            }
            for (int s = 1; s <= kSockets; ++s) {
                if (mixed && s == 3) continue;
                EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]) << "socket " << s;
            }
            EXPECT_TRUE(
                e2e::Contains(r.eventLog, "DBBT-Table found in Dut: 1  indx: 1  BB Count: 1"));
        }
    }
}
