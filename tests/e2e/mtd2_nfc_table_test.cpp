// The NFC table-area scheme (160), whole jobs on the simulated devices: the
// image partitions skip their bad blocks, every programmed block of the last
// partition (the table area, skip-mapped too) carries the socket's main
// table in page 0 in the controller's chunk layout and the image's data in
// its other pages, bad blocks are filled with zeros; verify compares the
// composed pages and a changed byte fails its socket alone; a partition
// that cannot hold its bad blocks fails its socket alone; a bad layout is
// refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/ReedSolomon.h"
#include "sim/host/SimHost.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/e2e/mtd2_jobs.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kId = 160;
constexpr uint32_t kImageBlocks = 20;

// Image partitions 0-7 and 8-11, the table area 14-19 of which 3 blocks are
// programmed.
const std::vector<Partition> kLayout = {{0, 7, 6}, {8, 11, 3}, {14, 19, 3}};

// Among the data, in the table area, none, a run in the data.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 15},
    {14},
    {},
    {5, 6, 9},
}};

// "Bbt0", version 1, 0xFF, the table bits, the chunk code of bytes 0-518.
sj::Page TablePage(const std::vector<uint32_t>& bad) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    const uint8_t header[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
    std::memcpy(&pg[512], header, 6);
    ecc::ComputeNFC_ECC_IMX25(pg.data(), &pg[519], 0);
    return pg;
}

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 160);
    return img;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    sj::DeviceExpect e;
    for (uint32_t b : bad) {
        e.MarksAt(b, {{0, 0x00}, {53, 0x00}});
        e.PageIs(b, 0, sj::Page(sj::kPageBytes, 0x00));
        e.PageIs(b, 1, sj::Page(sj::kPageBytes, 0x00));
    }
    for (const auto& [phys, logical] : e2e::ExpectedPlacement(kLayout, bad)) {
        e.Block(phys, img, logical);
        if (logical >= kLayout.back().start) e.PageIs(phys, 0, TablePage(bad));
    }
    return e;
}

// The scheme's mark list asks for marks at spare bytes 0 and 53 both.
void BadBlocksMark(Job& job, const std::array<std::vector<uint32_t>, kSockets>& bad) {
    job.factoryBad = bad;
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : bad[s - 1]) job.MarkBad(s, b, 53);
}

Job TableJob() {
    Job job;
    job.Set("Bad block handling type", kId);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kLayout);
    job.image = Image();
    BadBlocksMark(job, kBad);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(MtdNfcTableJob, TablesInEveryProgrammedBlockOfTheTableArea) {
    // The socket without bad blocks carries the published empty-table row.
    const sj::Page empty = TablePage({});
    EXPECT_EQ(std::memcmp(&empty[512], mtd2::kMainRow, 16), 0);
    JobRun run(TableJob());
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(kBad[s - 1])));
    }
    // Socket 4: blocks 5 and 6 clear pairs 1 and 2 of table byte 1.
    EXPECT_EQ(run.Device(4).PageGet(14 * sj::kPagesPerBlock)[1], 0xC3);
    // The read gives back the image's data blocks; page 0 of a table block
    // comes back as the device holds it.
    ASSERT_GE(r.readData.size(), size_t(12) * sj::kBlockBytes);
    for (uint32_t b : {0u, 5u, 8u, 10u}) {
        const size_t at = size_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                               r.readData.begin() + at))
            << "image block " << b;
    }
}

TEST(MtdNfcTableJob, ChangedTableByteFailsVerifyOnThatSocketAlone) {
    // The chunk code on socket 2's second table block (block 16).
    sj::RigJob job;
    mtd2::RigPartitionsSet(job, kLayout);
    const std::vector<uint8_t> want = TablePage({});
    ASSERT_TRUE(mtd2::ProgrammedAndVerified(job, kId, Image()));
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::SetAtRow(2, 16 * sj::kPagesPerBlock, 520, want[520], uint8_t(want[520] & 0x0F)),
        [&] { job.Verify(); });
}

TEST(MtdNfcTableJob, PartitionWithoutRoomFailsItsSocketAlone) {
    Job job = TableJob();
    std::array<std::vector<uint32_t>, kSockets> bad = kBad;
    bad[2] = {8, 10};  // partition 2 absorbs one bad block
    job.factoryMarks = {};
    BadBlocksMark(job, bad);
    JobRun run(job);
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 3, "Not enough blocks in partition 1 on DUT3 \n");
}

TEST(MtdNfcTableJob, BadLayoutIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* text;
    };
    const Case cases[] = {
        {"an End past the device",
         {{0, 7, 6}, {14, 2049, 3}},
         "Partition End Address exceeds device size."},
        {"a Length past the device",
         {{0, 7, 6}, {2046, 2047, 3}},
         "Partition Length is invalid value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = TableJob();
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, c.parts);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        const OpResult& init = r.ops.front();
        EXPECT_TRUE(init.raised);
        EXPECT_EQ(init.error.code, host_error::kSetting);
        EXPECT_EQ(init.error.message, c.text);
        e2e::ExpectNothingWritten(run, kImageBlocks);
    }
}
