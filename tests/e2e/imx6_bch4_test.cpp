// The i.MX6 BCH-4 boot schemes (346, 338, 359), whole jobs on the simulated
// devices: the FCB copies as the image holds them, each socket's DBBT header
// and list page in the BCH-4 raw page layout with the bad-block-mark nibbles
// moved by the marker offset of the image's first page, the partitions
// skipping bad blocks, boot blocks that are bad left alone, the blocks
// outside the partitions' data left unprogrammed by 359, and the jobs that
// must be refused or fail one socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/imx6dbbt/Imx6RawPageRef.h"
#include "tests/bbm/schemes/imxnfc/ImxPagesRef.h"
#include "tests/e2e/imx6_jobs.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"
#include "tests/support/SecondJob.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kImageBlocks = 80;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kMarker = 2018;  // the mark position of a 2048 + 64 page

// FCB copies 0-3, DBBT blocks 4-7, the firmware from block 8 and a data
// partition behind it. Partition 3 holds 24 blocks of data in 32, so 32-39
// lie between its data and partition 4, and 70 on lie behind the last data.
const std::vector<Partition> kParts = {{0, 3, 4}, {4, 7, 4}, {8, 39, 24}, {40, 79, 30}};

// Bad blocks per socket: an FCB block; a DBBT block and data; none; four in
// the firmware and data partitions.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {2},
    {5, 45},
    {},
    {9, 10, 12, 70},
}};

struct Variant {
    const char* what;
    uint32_t id;
    uint32_t markerAt;  // where the image's first page holds the marker offset
    uint32_t otherAt;   // the place the other schemes read, holding nonsense
    bool dataOnly;      // blocks outside the partitions' data are not programmed
};
const Variant kVariants[] = {
    {"mixed, marker at 136", 346, 136, 156, false},
    {"skip, marker at 156", 338, 156, 136, false},
    {"skip B, data only", 359, 156, 136, true},
};

std::vector<uint8_t> BootImage(const Variant& v, uint32_t marker = kMarker) {
    std::vector<uint8_t> img =
        imx6jobs::DataInsideTheLengths(e2e::PatternImage(kImageBlocks), kParts);
    for (uint32_t b = 0; b < 4; ++b) {
        uint8_t* p = sj::PageAt(img, b, 0);
        p[v.markerAt] = uint8_t(marker);
        p[v.markerAt + 1] = uint8_t(marker >> 8);
        p[v.otherAt] = 0x10;  // offset 16: outside the last chunk
        p[v.otherAt + 1] = 0x00;
        imxref::MakeFcb(p);
    }
    return img;
}

Job BootJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kParts);
    job.image = BootImage(v);
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// Whether logical block l is programmed at all.
bool Programmed(const Variant& v, uint32_t l) {
    if (!v.dataOnly) return true;
    for (const Partition& p : kParts)
        if (l >= p.start && l < p.start + p.length) return true;
    return false;
}

sj::DeviceExpect DeviceOf(const Variant& v, const std::vector<uint8_t>& img,
                          const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    const imx6ref::Page header =
        imx6ref::DbbtHeader(uint32_t(bad.size()), sj::kMainBytes, sj::kPageBytes, kMarker);
    const imx6ref::Page list = imx6ref::DbbtList(bad, sj::kMainBytes, sj::kPageBytes, kMarker);
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const uint32_t b = imx6jobs::Landing(l, bad, kParts, 8);
        if (b == kNoBlock || sj::IsBad(bad, b) || !Programmed(v, l)) continue;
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

TEST(Imx6Bch4Job, BootAreaDbbtAndPartitionsOnEverySocket) {
    for (const Variant& v : kVariants) {
        for (const sj::PagePath& path : imx6jobs::kPaths) {
            SCOPED_TRACE(std::string(v.what) + " on the " + path.name);
            const std::vector<std::string> log = imx6jobs::ExpectLaidOut(
                imx6jobs::OnPath(BootJob(v), path), kBad,
                [&](const std::vector<uint8_t>& img, const std::vector<uint32_t>& bad) {
                    return DeviceOf(v, img, bad);
                });
            EXPECT_TRUE(e2e::Contains(
                log, "FCB\tBlk:0 P:0\tS:840 ECC-SED: recalculated & Verified with image."));
        }
    }
}

TEST(Imx6Bch4Job, AChangedDbbtByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        // A byte of socket 3's DBBT header page (block 6, page 0).
        alone::ExpectChangedByteFailsVerifyAlone(BootJob(v), {3, 6, 0, 12});
    }
}

TEST(Imx6Bch4Job, ASocketWhoseFirmwareCannotTakeItsBadBlocksFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        Job job = BootJob(v);
        job.ops = {OpKind::Program, OpKind::Verify};
        // Nine bad blocks in the firmware partition (32 blocks, 24 of data).
        auto run = alone::ExpectTooManyBadBlocksFailAlone(
            job, 2, {8, 11, 13, 15, 17, 19, 21, 23, 25},
            "Not\tenough blocks in partition 2 on DUT2 \n", 1);
        for (int s : {1, 3, 4})
            EXPECT_TRUE(sj::DeviceHolds(run->Device(s), DeviceOf(v, job.image, kBad[s - 1])))
                << "socket " << s;
    }
}

TEST(Imx6Bch4Job, BadSettingsAndImagesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uint32_t>> settings;
        uint32_t marker;
        const char* message;
    };
    const Case cases[] = {
        {"a DBBT list limit naming partition 17",
         {{"iMX DBBT last partition included in DBBT", 17}},
         kMarker,
         "Unexpected setting for BB: iMX DBBT last partition included in DBBT"},
        {"a marker offset before the last chunk", {}, 1535, nullptr},
        {"a marker offset on the last main byte", {}, 2047, nullptr},
        {"a partition past the device",
         {{"QMP Partition 4 End", 2048}},
         kMarker,
         "Partition End Address exceeds device size."},
        {"partitions that overlap",
         {{"QMP Partition 4 Start", 39}},
         kMarker,
         "Partition\toverlap."},
        {"a partition that ends before it starts",
         {{"QMP Partition 4 Start", 60}, {"QMP Partition 4 End", 50}},
         kMarker,
         "Partition Start\taddress\texceeds\tend\taddress."},
        {"a partition with a Start and no End",
         {{"QMP Partition 4 End", 0xFFFFFFFF}},
         kMarker,
         "Partition Table Error: QMP Partition 4 Start is 0x28 but QMP Partition 4 End is not "
         "set (0xFFFFFFFF)"},
    };
    for (const Variant& v : kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.what) + ": " + c.what);
            Job job = BootJob(v);
            for (const auto& [name, value] : c.settings) job.Set(name, value);
            job.image = BootImage(v, c.marker);
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_EQ(r.ExitStatus(), 2) << e2e::Describe(r);
            const std::string marker =
                "Unexpected setting for BB: bad-block marker offset " + std::to_string(c.marker) +
                " of image page 0 (bytes " + std::to_string(v.markerAt) + ", " +
                std::to_string(v.markerAt + 1) + ") lies outside the last chunk";
            zonecheck::ExpectRefusedAtInitialize(run, c.message != nullptr ? c.message : marker,
                                                 kImageBlocks);
            EXPECT_EQ(run.Plat().Host().FlagsUpdateCount(), 0u);
        }
    }
}

// A second job on the devices the first one programmed finds each socket's
// bad blocks in its raw DBBT pages and verifies the same layout; a fresh
// device among them fails alone.
TEST(Imx6Bch4Job, ASecondJobReadsTheBadBlocksBackFromTheDbbt) {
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
                alone::ExpectFailedAlone(
                    r, 3, "Fresh and Reprogram\tdevices\tare\tmixed  skt:3 badDUT:2\t");
            } else {
                alone::ExpectFailedAlone(r, 0);
            }
            for (int s = 1; s <= kSockets; ++s) {
                if (mixed && s == 3) continue;
                EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]) << "socket " << s;
            }
            EXPECT_TRUE(
                e2e::Contains(r.eventLog, "DBBT-Table found in\tDut: 1\t indx: 1  BB Count: 1"))
                << e2e::Describe(r);
        }
    }
}
