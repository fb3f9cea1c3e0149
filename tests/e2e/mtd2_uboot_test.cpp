// The U-Boot partition scheme (184), whole jobs on the simulated devices:
// the partitions skip their bad blocks, the last block carries the main
// table and the block before it the mirror, page 0 of each in the
// controller's four 528-byte chunks with the chunk code in every chunk, the
// other pages erased. Bad blocks are found by the page check of positions
// 512, 517 and 2048 of page 0; a socket with a bad block among the last four
// blocks fails alone; verify compares the composed pages.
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
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kId = 184;
constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kImageBlocks = 20;

const std::vector<Partition> kLayout = {{0, 9, 8}, {10, 19, 6}};

// The table page: main area (bits) and spare groups (header in group 0,
// the chunk code of each chunk at bytes 7-15 of its group), then laid out
// as four chunks of 512 main bytes and their spare group.
sj::Page TablePage(const std::vector<uint32_t>& bad, bool main) {
    sj::Page flat(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) flat[b / 4] = uint8_t(flat[b / 4] & ~(0x3u << (2 * (b % 4))));
    std::memcpy(&flat[2048], main ? "Bbt0" : "1tbB", 4);
    flat[2052] = 0x01;
    sj::Page out(sj::kPageBytes);
    for (uint32_t c = 0; c < 4; ++c) {
        std::memcpy(&out[528 * c], &flat[512 * c], 512);
        std::memcpy(&out[528 * c + 512], &flat[2048 + 16 * c], 7);
        ecc::ComputeNFC_ECC_IMX25(out.data(), &out[528 * c + 519], int(528 * c));
    }
    return out;
}

// The image reaches the last block: the table blocks are programmed only
// inside the image.
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kDeviceImageBytes, 0xFF);
        const std::vector<uint8_t> low = sj::PatternImage(kImageBlocks, 184);
        std::copy(low.begin(), low.end(), v.begin());
        return v;
    }();
    return img;
}

// A device range of `blocks` blocks from `first`, page 0 of each listed
// block carrying 0x00 at positions 512, 517 and 2048.
std::vector<uint8_t> MarkedRange(uint32_t first, uint32_t blocks,
                                 const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> v(size_t(blocks) * sj::kBlockBytes, 0xFF);
    for (uint32_t b : bad) {
        uint8_t* pg = &v[size_t(b - first) * sj::kBlockBytes];
        pg[512] = pg[517] = pg[2048] = 0x00;
    }
    return v;
}

struct Socket {
    uint32_t first, blocks;
    std::vector<uint32_t> bad;
};
// Data, a table-area block, none, a data block with only the two chunk
// positions 512 and 517 marked (not bad).
const Socket kSockets4[kSockets] = {{0, 12, {3}}, {2040, 8, {2045}}, {0, 0, {}}, {0, 12, {}}};

Job UbootJob() {
    Job job;
    job.Set("Bad block handling type", kId);
    job.Set("bad block detection", 2);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kLayout);
    job.image = Image();
    for (int s = 1; s <= kSockets; ++s) {
        const Socket& k = kSockets4[s - 1];
        if (k.blocks == 0) continue;
        std::vector<uint8_t> bytes = MarkedRange(k.first, k.blocks, k.bad);
        if (s == 4) bytes[5 * sj::kBlockBytes + 512] = bytes[5 * sj::kBlockBytes + 517] = 0x00;
        job.DeviceHolds(s, k.first, std::move(bytes));
    }
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) {
        sj::Page pg(sj::kPageBytes, 0xFF);
        pg[512] = pg[517] = pg[2048] = 0x00;
        e.PageIs(b, 0, pg);
    }
    for (const auto& [phys, logical] : e2e::ExpectedPlacement(kLayout, bad))
        e.Block(phys, Image(), logical);
    for (bool main : {true, false}) {
        const uint32_t b = main ? kDev - 1 : kDev - 2;
        for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p)
            e.PageIs(b, p, p == 0 ? TablePage(bad, main) : sj::Page(sj::kPageBytes, 0xFF));
    }
    return e;
}

}  // namespace

TEST(MtdUbootJob, TablesInTheLastTwoBlocksAndDataOnTheGoodBlocks) {
    // The published rows of the empty tables.
    EXPECT_EQ(std::memcmp(&TablePage({}, true)[512], mtd2::kMainRow, 16), 0);
    EXPECT_EQ(std::memcmp(&TablePage({}, false)[512], mtd2::kMirrorRow, 16), 0);
    EXPECT_EQ(TablePage({}, true)[1055], 0xFF);

    JobRun run(UbootJob());
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 2,
                             "Device failed due to bad block in table area: skt:2 blkNum:2045");
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        if (s == 2) continue;
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kSockets4[s - 1].bad);
        sj::DeviceExpect e = Expected(kSockets4[s - 1].bad);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
}

TEST(MtdUbootJob, ChangedTableByteFailsVerifyOnThatSocketAlone) {
    // The code of chunk 1 of socket 4's mirror.
    sj::RigJob job;
    mtd2::RigPartitionsSet(job, kLayout);
    ASSERT_TRUE(mtd2::ProgrammedAndVerified(job, kId, Image()));
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::SetAtRow(4, (kDev - 2) * sj::kPagesPerBlock, 1055, 0xFF, 0x00),
        [&] { job.Verify(); });
}

// A factory mark in the standard position (spare byte 0) alone makes a block
// bad whatever "bad block detection" chooses: it is not erased or
// programmed, and the data go to the next good block.
TEST(MtdUbootJob, AStandardFactoryMarkAloneIsABadBlock) {
    for (uint32_t detection : {0u, 1u, 2u}) {
        SCOPED_TRACE("bad block detection " + std::to_string(detection));
        Job job = UbootJob();
        job.Set("bad block detection", detection);
        job.devices = {};
        job.factoryBad = {{{5}, {}, {}, {12, 13}}};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::vector<uint32_t>& bad = run.JobDescription().factoryBad[size_t(s - 1)];
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad);
            sj::DeviceExpect e;
            for (uint32_t b : bad) e.FactoryMarks(b);
            for (const auto& [phys, logical] : e2e::ExpectedPlacement(kLayout, bad))
                e.Block(phys, Image(), logical);
            for (bool main : {true, false}) {
                const uint32_t b = main ? kDev - 1 : kDev - 2;
                for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p)
                    e.PageIs(b, p, p == 0 ? TablePage(bad, main) : sj::Page(sj::kPageBytes, 0xFF));
            }
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
        }
    }
}
