// The 256-partition MTD-style table scheme (335) in whole jobs: the
// partitions' data skip their bad blocks, the main table ("Bbt0") and the
// mirror ("1tbB") land on the two highest good blocks with the bitmap in
// page 0 and the ST header in page 63 (where the image does not bring a
// page of its own), both BCH-18 protected; verify and read pass; a second
// job reads the tables back so that the blocks they record stay bad, and a
// fresh device among re-programmed ones fails alone; a changed table byte
// fails its socket alone; a partition without room fails its socket alone;
// refused settings write nothing.
#include <gtest/gtest.h>

#include "tests/e2e/wbbt_st.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;
using ste2e::kDev;

namespace {

const std::vector<Partition> kLayout = {{0, 19, 16}, {30, 59, 20}, {60, 99, 30}};

// Bad blocks: among the data and on the mirror's first choice (socket 1),
// among the data and in a partition's spare blocks (socket 2), none
// (socket 3), a run among the data and a block outside every partition
// (socket 4).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2046},
    {35, 59},
    {},
    {10, 11, 2040},
}};

const char kTools[] = "STM NAND Tools (0.6.2)";

// Image blocks 0..99 and the last eight carry patterns (block 2047's pages
// start with 0xFF, block 2046's with 0xFE: the main table takes the
// scheme's header, the mirror keeps the image's page 63).
const std::vector<uint8_t>& Img() {
    static const std::vector<uint8_t> img = ste2e::ImageOf(100, 335);
    return img;
}

Job StJob(const std::array<std::vector<uint32_t>, kSockets>& bad = kBad) {
    return ste2e::TableJob(335, 256, kLayout, Img(), bad, sge2e::kMarkAt);
}

sge2e::Expect Expected(const std::vector<uint32_t>& bad) {
    sge2e::Expect e;
    e.data = e2e::ExpectedPlacement(kLayout, bad);
    const sgref::Page bitmap = sgref::Bch18Page(sgref::BitmapPage(bad));
    for (uint32_t copy = 0; copy < 2; ++copy) {
        std::vector<uint8_t> b = ste2e::ImageBlock(Img(), kDev - 1 - copy);
        ste2e::PagePut(b, 0, bitmap);
        if (copy == 0) ste2e::PagePut(b, 63, sgref::Bch18Page(ste2e::HeaderPage(true, kTools)));
        const uint32_t phys = sge2e::TopGood(bad, copy);
        e.composed[phys] = b;
        e.data.erase(phys);
    }
    return e;
}

JobRun& First() {
    return ste2e::FirstRun([] { return StJob(); });
}

}  // namespace

// A socket whose last block is bad has its main table one block lower: the
// power-down scan of the first job and a second job's read-back find it
// there, and the socket passes beside the others.
TEST(StMpf256Job, AMainTableBelowABadLastBlockIsReadBack) {
    std::array<std::vector<uint32_t>, kSockets> bad = kBad;
    bad[3] = {10, 11, 2040, 2047};
    JobRun one(StJob(bad));
    one.Run();
    ste2e::ExpectEverySocket(one, bad, Expected);
    JobRun two(ste2e::ReadBackJob(one, StJob(bad), {}, sge2e::kMarkAt));
    two.Run();
    ste2e::ExpectEverySocket(two, bad, Expected);
}

TEST(StMpf256Job, PartitionsAndTablesPerSocket) {
    JobRun& run = First();
    const JobResult& r = run.Result();
    ste2e::ExpectEverySocket(run, kBad, Expected);
    sge2e::ExpectReadBlocks(r, Img(), {0, 3, 15, 30, 49, 60, 89});
    // The main table block goes ahead of every other block.
    EXPECT_TRUE(e2e::Contains(r.eventLog, "PreProgVeriBlocks() LogicBlock 2047"))
        << e2e::Describe(r);
}

// A second job on the devices the first left, socket 3 with a fresh device:
// the tables of the others are read back and their blocks stay bad even
// where the marks are gone; the fresh device fails alone.
TEST(StMpf256Job, TablesReadBackAndAFreshDeviceFailsAlone) {
    // Socket 1 lost the marks of its bad block 3, socket 2 those of its
    // spare block 59, socket 4 those of 2040: the tables keep them bad.
    Job second = ste2e::ReadBackJob(First(), StJob(), {{1, 3}, {2, 59}, {4, 2040}}, sge2e::kMarkAt);
    second.devices[2] = DeviceStart{};
    JobRun two(std::move(second));
    const JobResult& r = two.Run();
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Fresh and Reprogram devices are mixed 1"))
        << e2e::Describe(r);
    EXPECT_TRUE(e2e::Contains(r.eventLog, "- Searching BBTABLE pageindex:  0 800"))
        << e2e::Describe(r);
    bool reported = false;
    for (const auto& f : r.failReports)
        if (f.sockets == std::vector<int>{3} && f.address == 0x4242 && f.data == 1) reported = true;
    EXPECT_TRUE(reported) << e2e::Describe(r);
    alone::ExpectFailedAlone(r, 3);
    for (int s : {1, 2, 4}) {
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]) << "socket " << s;
        sge2e::ExpectDevice(two, s, Expected(kBad[s - 1]), two.Image());
    }
}

TEST(StMpf256Job, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    Job again = StJob();
    again.factoryMarks = {};
    // Socket 3's main table (block 2047): a byte of the tool name in page 63.
    alone::ExpectChangedByteFailsVerifyAlone(First(), std::move(again),
                                             alone::Flip(3, 2047, 0, 63 * ste2e::kPB + 30, 0x01));
}

TEST(StMpf256Job, APartitionWithoutRoomFailsItsSocketAlone) {
    std::array<std::vector<uint32_t>, kSockets> bad = kBad;
    bad[3] = {2, 4, 6, 8, 12};  // 5 > 20 - 16
    Job job = StJob(bad);
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "Not enough blocks in partition 0 on DUT4 \n");
    for (int s = 1; s <= 3; ++s) sge2e::ExpectDevice(run, s, Expected(kBad[s - 1]), run.Image());
}

TEST(StMpf256Job, RefusedSettingsWriteNothing) {
    struct Case {
        const char* what;
        void (*change)(Job&);
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"a missing setting of partition 256",
         [](Job& j) { j.settings.erase("QMP Partition 256 Attribute"); }, 553,
         "Missing parameter: QMP Partition 256 Attribute"},
        {"an End past the device",
         [](Job& j) {
             e2e::PartitionSettingsSet(j, "QMP", 1, 256, {{0, 19, 16}, {30, 2049, 20}});
         },
         553, "Partition End Address exceeds device size."},
        {"a used partition after an unused one",
         [](Job& j) {
             e2e::PartitionSettingsSet(j, "QMP", 1, 256, {{0, 19, 16}, {}, {30, 59, 20}});
         },
         553,
         "Unexpected setting for BB: QMP Partition 3 Start (a partition in use follows partition "
         "2, "
         "which is not)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = StJob();
        c.change(job);
        JobRun run(std::move(job));
        sge2e::ExpectRefusedAtInitialize(run, c.code, c.text);
    }
}
