// The 16-partition scheme with whole ST table blocks (319) in whole jobs:
// the partitions' data skip their bad blocks; the main and the mirror table
// block (bitmap in page 0, ST header "(0.6.0)" in page 63, both BCH-18
// protected, every page between erased) land on the two highest good blocks
// whatever the image holds there; verify and read pass; the boot-partition
// and table-area checks fail their sockets alone; a second job reads the
// tables back from any of the last four blocks, the mirror where the main
// table is gone; a changed table byte fails its socket alone.
#include <gtest/gtest.h>

#include "tests/e2e/wbbt_st.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;
using ste2e::kDev;

namespace {

const std::vector<Partition> kLayout = {{0, 9, 8}, {10, 39, 24}};

// Bad blocks: in the boot partition and on the main table's first choice
// (socket 1), among the data and on the mirror's first choice (socket 2),
// none (socket 3), a run among the data and one in the table area
// (socket 4).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},
    {25, 2046},
    {},
    {12, 13, 2044},
}};

const char kTools[] = "STM NAND Tools (0.6.0)";
// The image's last blocks carry patterns too, which the table blocks never take.
const std::vector<uint8_t>& Img() {
    static const std::vector<uint8_t> img = ste2e::ImageOf(40, 319);
    return img;
}

Job StJob(const std::array<std::vector<uint32_t>, kSockets>& bad = kBad) {
    return ste2e::TableJob(319, 16, kLayout, Img(), bad, 0);
}

std::vector<uint8_t> TableBlock(bool main, const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> b(sj::kBlockBytes, 0xFF);
    ste2e::PagePut(b, 0, sgref::Bch18Page(sgref::BitmapPage(bad)));
    ste2e::PagePut(b, ste2e::kLastPage, sgref::Bch18Page(ste2e::HeaderPage(main, kTools)));
    return b;
}

sge2e::Expect Expected(const std::vector<uint32_t>& bad) {
    sge2e::Expect e;
    e.data = e2e::ExpectedPlacement(kLayout, bad);
    for (uint32_t copy = 0; copy < 2; ++copy)
        e.composed[sge2e::TopGood(bad, copy)] = TableBlock(copy == 0, bad);
    return e;
}

JobRun& First() {
    return ste2e::FirstRun([] { return StJob(); });
}

}  // namespace

TEST(StBlocksJob, PartitionsAndWholeTableBlocksPerSocket) {
    JobRun& run = First();
    const JobResult& r = run.Result();
    ste2e::ExpectEverySocket(run, kBad, Expected);
    sge2e::ExpectReadBlocks(r, Img(), {0, 2, 7, 10, 33});
}

// Partition 1 = blocks 0..9: bad 3 and 9 leave runs of 3 and 5 (socket 1
// fails), bad 1 leaves 2..9 (socket 4 passes); bad N-1, N-2 and N-4 fail
// socket 2, whose tables still go to N-3 and N-5.
TEST(StBlocksJob, BootPartitionAndTableAreaChecksFailTheirSocketsAlone) {
    const std::array<std::vector<uint32_t>, kSockets> bad = {{
        {3, 9},
        {kDev - 4, kDev - 2, kDev - 1},
        {},
        {1},
    }};
    Job job = StJob(bad);
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    EXPECT_TRUE(
        e2e::Contains(r.eventLog, "Bootloader partition don't have six contiguous good blocks!"))
        << e2e::Describe(r);
    EXPECT_TRUE(e2e::Contains(
        r.eventLog, "Reject NAND as more than 2 blocks are bad among blocks 4092-4095, for BBT!"))
        << e2e::Describe(r);
    EXPECT_EQ(ste2e::Passed(r), (std::set<int>{3, 4})) << e2e::Describe(r);
    for (int s : {3, 4}) sge2e::ExpectDevice(run, s, Expected(bad[s - 1]), run.Image());
    EXPECT_TRUE(ste2e::Passed(r).count(4));
}

// The second job: socket 1's main table lies on 2046 (2047 is bad), socket
// 3's main table block was erased: the mirror is read. The blocks the
// tables record stay bad where the marks are gone.
TEST(StBlocksJob, TablesReadBackFromTheLastFourBlocks) {
    Job second = ste2e::ReadBackJob(First(), StJob(), {{1, 3}, {2, 2046}, {4, 2044}}, 0);
    DeviceStart& three = second.devices[2];
    std::fill_n(three.bytes.begin() + size_t(kDev - 1 - three.firstBlock) * sj::kBlockBytes,
                sj::kBlockBytes, 0xFF);
    JobRun two(std::move(second));
    two.Run();
    ste2e::ExpectEverySocket(two, kBad, Expected);
}

TEST(StBlocksJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    Job again = StJob();
    again.factoryMarks = {};
    // Socket 4's mirror (block 2046): an erased page between bitmap and header.
    alone::ExpectChangedByteFailsVerifyAlone(First(), std::move(again),
                                             alone::Flip(4, 2046, 0, 20 * ste2e::kPB + 7, 0x40));
}
