// The i.MX6 DBBT schemes with their own BCH page codes on this device:
// "Skip DBBT MPF iMX6 D3" (342) whole jobs, with the DBBT pages in the BCH-8
// layout of 12 metadata bytes and the ETFS area of its last partition
// written page 0 only; "Skip DBBT MPF BCH16 iMX6" (333), whose layout does
// not fit a 2048 + 64 page, refused before anything is written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "sim/Platform.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/imxnfc/ImxPagesRef.h"
#include "tests/e2e/imx6_jobs.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kImageBlocks = 80;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kErasedFrom = 60;  // the image's first erased ETFS block

// FCB copies 0-7, DBBT blocks 8-15 (the defaults), the firmware from 16, the
// ETFS partition 40-79 with no spare blocks.
const std::vector<Partition> kParts = {{0, 7, 8}, {8, 15, 8}, {16, 39, 20}, {40, 79, 40}};

// Bad blocks per socket: an FCB block; a DBBT block and one in the ETFS
// partition; none; two in the firmware and one in the ETFS area.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3},
    {9, 45},
    {},
    {20, 21, 70},
}};

void Bch8(const uint8_t* msg, size_t len, uint8_t* out) {
    const ecc::BchSpec spec{13, 0x201B, 8, int(len), ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst};
    ASSERT_TRUE(ecc::BchReferenceEncode(spec, msg, len, out));
}

void EccWrite(sj::Page& p) {
    for (size_t j = 0; j < 4; ++j) {
        if (j == 0)
            Bch8(p.data(), 524, p.data() + 524);
        else
            Bch8(p.data() + 12 + 525 * j, 512, p.data() + 524 + 525 * j);
    }
}

std::vector<uint8_t> D3Image() {
    std::vector<uint8_t> img =
        imx6jobs::DataInsideTheLengths(e2e::PatternImage(kImageBlocks), kParts);
    for (uint32_t b = 0; b < 8; ++b) imxref::MakeFcb(sj::PageAt(img, b, 0));
    std::memcpy(sj::PageAt(img, 8, 0) + 16, "DBBT", 4);
    uint8_t* etfs = sj::PageAt(img, kErasedFrom, 0);
    std::memset(etfs, 0xFF, sj::kPageBytes);
    std::memcpy(etfs + 8, "iwlufmbp", 8);
    return img;
}

Job D3Job() {
    Job job;
    job.Set("Bad block handling type", 342);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kParts);
    job.Set("iMX DBBT Create?", 1);
    job.image = D3Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

sj::DeviceExpect DeviceOf(const std::vector<uint8_t>& img, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    sj::Page header = sj::PageCopy(img, 8, 0);
    sj::PutLE32(header.data() + 28, bad.empty() ? 0 : 1);
    EccWrite(header);
    sj::Page list(sj::kPageBytes, 0xFF);
    if (!bad.empty()) {
        list[0] = 0;
        sj::PutLE32(list.data() + 12, 0);
        sj::PutLE32(list.data() + 16, uint32_t(bad.size()));
        for (size_t i = 0; i < bad.size(); ++i) sj::PutLE32(list.data() + 20 + 4 * i, bad[i]);
        EccWrite(list);
    }
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const uint32_t b = imx6jobs::Landing(l, bad, kParts, 16);
        if (b == kNoBlock || sj::IsBad(bad, b)) continue;
        e.Block(b, img, l, [&](uint32_t page) { return l < kErasedFrom || page == 0; });
        if (l >= 8 && l < 16) {
            e.PageIs(b, 0, header);
            e.PageIs(b, 4, list);
        }
    }
    for (uint32_t b : bad) e.FactoryMarks(b);
    return e;
}

}  // namespace

TEST(Imx6D3Job, DbbtPagesAndTheEtfsAreaOnEverySocket) {
    for (const sj::PagePath& path : imx6jobs::kPaths) {
        SCOPED_TRACE(path.name);
        const std::vector<std::string> log =
            imx6jobs::ExpectLaidOut(imx6jobs::OnPath(D3Job(), path), kBad, DeviceOf);
        EXPECT_TRUE(e2e::Contains(
            log, "FCB\tBlk:0 P:0\tS:840 ECC-SED: recalculated & Verified with image."));
    }
}

TEST(Imx6D3Job, AChangedDbbtByteFailsVerifyOnThatSocketAlone) {
    alone::ExpectChangedByteFailsVerifyAlone(D3Job(),
                                             alone::ReadFlip(4, 12, 4));  // a DBBT list page
}

TEST(Imx6D3Job, ASocketWhoseFirmwareCannotTakeItsBadBlocksFailsAlone) {
    Job job = D3Job();
    job.factoryBad[0] = {16, 18, 20, 22, 24};  // 24 blocks for 20 of data
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(job);
    alone::ExpectFailedAlone(run.Run(), 1, "Not\tenough blocks in partition 2 on DUT1 \n", 1);
}

TEST(Imx6DbbtJob, RefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<std::pair<std::string, uint32_t>> settings;
        bool noSignature;
        const char* message;
    };
    const Case cases[] = {
        {"BCH-16 DBBT pages on a 2048 + 64 page",
         333,
         {},
         false,
         "Unexpected setting for BB: the page is too small for the i.MX BCH-16 page layout "
         "(10 + 538 bytes per 512)"},
        {"D3 image without its DBBT signature at 16",
         342,
         {},
         true,
         "Image:\tDBBT signature incorrect"},
        {"D3 list limit naming partition 17",
         342,
         {{"iMX DBBT last partition included in DBBT", 17}},
         false,
         "Unexpected setting for BB: iMX DBBT last partition included in DBBT"},
        {"D3 partitions that overlap",
         342,
         {{"QMP Partition 4 Start", 39}},
         false,
         "Partition\toverlap."},
        {"D3: a partition with a Start and no End",
         342,
         {{"QMP Partition 4 End", 0xFFFFFFFF}},
         false,
         "Partition Table Error: QMP Partition 4 Start is 0x28 but QMP Partition 4 End is not "
         "set (0xFFFFFFFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = D3Job();
        job.Set("Bad block handling type", c.id);
        for (const auto& [name, value] : c.settings) job.Set(name, value);
        if (c.noSignature) sj::PageAt(job.image, 8, 0)[16] = 'X';
        JobRun run(job);
        ASSERT_EQ(run.Run().ExitStatus(), 2) << e2e::Describe(run.Result());
        zonecheck::ExpectRefusedAtInitialize(run, c.message, kImageBlocks);
    }
}
