// The chunk-layout table scheme (234), whole jobs on the simulated devices:
// the image partitions skip their bad blocks, the table partition at the top
// of the device carries per socket the main table on its highest good block
// and the mirror on the next good block below, each page 0 laid out as four
// 528-byte chunks with the controller's chunk code in chunks 0 and 1; verify
// compares the composed pages, a changed byte fails its socket alone, and a
// second job on the same devices takes the bad blocks from the old main
// tables (and fails a fresh device put among them).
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
#include "tests/support/SecondJob.h"
#include "tests/e2e/mtd2_jobs.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kId = 234;

const std::vector<Partition> kLayout = {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}};

// Among the data, on the main table's first choice, on the mirror's, none.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},
    {5, 6, 2046},
    {},
    {14, 2045},
}};

// The table page: bits in chunk 0, header, chunk codes of chunks 0 and 1
// (chunk 1 erased: its code is nine 0xFF); chunks 2 and 3 erased.
sj::Page TablePage(const std::vector<uint32_t>& bad, bool main) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    std::memcpy(&pg[512], main ? mtd2::kMainRow : mtd2::kMirrorRow, 16);
    if (!bad.empty()) ecc::ComputeNFC_ECC_IMX25(pg.data(), &pg[519], 0);
    return pg;
}

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kDeviceImageBytes, 0xFF);
        const std::vector<uint8_t> low = sj::PatternImage(24, 41);
        std::copy(low.begin(), low.end(), v.begin());
        const std::vector<uint8_t> top = sj::PatternImage(8, 2040);
        std::copy(top.begin(), top.end(), v.begin() + size_t(2040) * sj::kBlockBytes);
        return v;
    }();
    return img;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    const std::vector<Partition> data(kLayout.begin(), kLayout.end() - 1);
    for (const auto& [phys, logical] : e2e::ExpectedPlacement(data, bad))
        e.Block(phys, img, logical);
    for (const auto& [logical, phys] : mtd2::TablePlacement(kLayout.back(), bad)) {
        e.Block(phys, img, logical);
        if (logical >= kDev - 2) e.PageIs(phys, 0, TablePage(bad, logical == kDev - 1));
    }
    return e;
}

Job TableJob() {
    Job job;
    job.Set("Bad block handling type", kId);
    job.Set("BBT Enabled", 0);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kLayout);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(MtdMeccJob, ChunkTablesOnTheTopGoodBlocksAndDataOnEachPartitionsGoodBlocks) {
    // The expected pages carry the constant rows exactly where no block is bad.
    EXPECT_EQ(TablePage({}, true), [] {
        sj::Page pg(sj::kPageBytes, 0xFF);
        std::memcpy(&pg[512], mtd2::kMainRow, 16);
        return pg;
    }());
    JobRun run(TableJob());
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(kBad[s - 1])));
    }
    // Socket 2: blocks 5 and 6 clear pairs 1 and 2 of table byte 1.
    const std::vector<uint8_t> main2 = run.Device(2).PageGet(2047 * sj::kPagesPerBlock);
    EXPECT_EQ(main2[1], 0xC3);
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Mapped socket: 1  BB/PP-table blocks to: 2046 "));
    // Every listed bad block shows where its logical block went.
    EXPECT_TRUE(e2e::Contains(r.eventLog, "SKT:1, Blocks mapped 2047 --> 2046"));
    EXPECT_TRUE(e2e::Contains(r.eventLog, "SKT:1, Blocks mapped 3 --> 4"));
    EXPECT_TRUE(e2e::Contains(r.eventLog, "PreProgram (BB-table) Block # 2047 "));
    ASSERT_EQ(r.readData.size(), Image().size());
    for (uint32_t b : {0u, 7u, 12u, 19u, 2045u}) {
        const size_t at = size_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                               r.readData.begin() + at))
            << "image block " << b;
    }
}

TEST(MtdMeccJob, ChangedTableByteFailsVerifyOnThatSocketAlone) {
    // The chunk code of socket 3's mirror (the main table is checked when
    // it is pre-programmed).
    sj::RigJob job;
    job.Host().SettingSet("BBT Enabled", 0);
    mtd2::RigPartitionsSet(job, kLayout);
    ASSERT_TRUE(mtd2::ProgrammedAndVerified(job, kId, Image()));
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::SetAtRow(3, (kDev - 2) * sj::kPagesPerBlock, 519, 0xC8, 0x48),
        [&] { job.Verify(); });
}

// A second job on the devices the first left: the scan finds each socket's
// old main table, so even with "bad block detection" 1 (no factory-mark
// scan) every socket gets its bad blocks from it; a fresh device put among
// re-programmed ones fails alone.
TEST(MtdMeccJob, SecondJobTakesTheBadBlocksFromTheOldTables) {
    JobRun first(TableJob());
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    const std::array<DeviceStart, kSockets> left = first.DevicesLeft();
    {
        Job next = e2e::OnDevicesLeft(TableJob(), left, 1);
        next.ops = {OpKind::Erase, OpKind::Program};
        JobRun second(std::move(next));
        const JobResult& r = second.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(
            e2e::Contains(r.eventLog, "BB-Signature found in device: 1  block: 2046  index: 2"));
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(second.Device(s), Expected(kBad[s - 1])));
        }
    }
    {
        Job next = e2e::OnDevicesLeft(TableJob(), left, 2, 3);  // socket 3: a fresh device
        next.ops = {OpKind::Erase};
        JobRun second(std::move(next));
        const JobResult& r = second.Run();
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Fresh and Reprogram devices are mixed 3"));
        alone::ExpectFailedAlone(r, 3);
    }
}

// A second job on devices that show factory marks their old tables do not
// record (a data block on socket 1, the main table's block on socket 4):
// those blocks are bad as well, keep what they held and their marks, and
// the data and the tables move to good blocks.
TEST(MtdMeccJob, SecondJobKeepsTheMarksOfBlocksTheOldTablesDoNotRecord) {
    JobRun first(TableJob());
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    for (uint32_t detection : {1u, 2u}) {
        SCOPED_TRACE("bad block detection " + std::to_string(detection));
        Job next = e2e::OnDevicesLeft(TableJob(), first.DevicesLeft(), detection);
        next.factoryBad[0] = {7};
        next.factoryBad[3] = {2047};
        next.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun second(std::move(next));
        const JobResult& r = second.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        std::array<std::vector<uint32_t>, kSockets> bad = kBad;
        bad[0] = {3, 7, 2047};
        bad[3] = {14, 2045, 2047};
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad[s - 1]);
            sj::DeviceExpect e = Expected(bad[s - 1]);
            // A newly marked block holds what the first job left, with its mark.
            for (auto [socket, b] : {std::pair<int, uint32_t>{1, 7}, {4, 2047}}) {
                if (socket != s) continue;
                for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
                    sj::Page pg = first.Device(s).PageGet(b * sj::kPagesPerBlock + p);
                    if (p == 0 || p == 1 || p == sj::kPagesPerBlock - 1) pg[sj::kMainBytes] = 0x00;
                    e.PageIs(b, p, pg);
                }
            }
            EXPECT_TRUE(sj::DeviceHolds(second.Device(s), e));
        }
    }
}
