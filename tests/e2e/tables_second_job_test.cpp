// The partition schemes with bad-block tables of their own (SG, ST, HCC,
// NewSTO, ZIMG) on devices a job has just written or an earlier job left:
// the power-down re-check on tables that bad top blocks moved down, ZIMG's
// tables on 2045/2044, factory marks beside an old table (the job keeps the
// block out and its table lists it), and image data in the partitions' gaps
// named in the event log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/wbbt/SgTableRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kSgMarkAt = 48;  // the SG and 256-partition schemes read marks there

Job Base(uint32_t id, uint32_t imageBlocks) {
    Job job;
    job.Set("Bad block handling type", id);
    job.Set("bad block detection", 2);
    job.image = sj::PatternImage(imageBlocks, id, {0, kSgMarkAt});
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// "QMP Partition 1" .. count with the Attribute the schemes ask for.
void Partitions(Job& job, uint32_t count, const std::vector<Partition>& parts,
                uint32_t attribute = 0) {
    e2e::PartitionSettingsSet(job, "QMP", 1, count, parts);
    for (uint32_t j = 1; j <= count; ++j)
        job.Set("QMP Partition " + std::to_string(j) + " Attribute", attribute);
}

// The catalogue's layouts (jobs/<id>-*.ini).
Job SgJob(uint32_t id, uint32_t imageBlocks = 16) {
    Job job = Base(id, imageBlocks);
    Partitions(job, id == 335 ? 256 : 16, {{0, 19, 16}, {24, 47, 16}});
    return job;
}
Job StBlocksJob() {
    Job job = Base(319, 8);
    Partitions(job, 16, {{0, 9, 8}, {10, 39, 24}});
    return job;
}
Job HccJob() {
    Job job = Base(323, 16);
    Partitions(job, 16, {{0, 19, 16}, {30, 59, 20}});
    job.Set("Spare area size in data file", 12);
    return job;
}
const std::vector<Partition> kThreeParts = {{0, 11, 8}, {20, 31, 8}, {2030, 2047, 12}};
Job ZimgJob(uint32_t imageBlocks = 8) {
    Job job = Base(75, imageBlocks);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kThreeParts);
    job.Set("ZIMG: SwVersion", 0x100);
    job.Set("ZIMG: TotalBlocks", 5);
    return job;
}
Job NewStoJob() {
    Job job = Base(313, 8);
    Partitions(job, 16, kThreeParts, 0xFFFFFFFF);
    job.Set("QMP Partition 3 Attribute", 0);
    job.Set("Version Number", 0x107);
    return job;
}

void Marks(Job& job, int socket, const std::vector<uint32_t>& blocks, uint32_t at) {
    for (uint32_t b : blocks) job.MarkBad(socket, b, at);
}

bool MixedLine(const JobResult& r) {
    for (const std::string& l : r.eventLog)
        if (l.find("Fresh and Reprogram devices are mixed") != std::string::npos) return true;
    return false;
}

// A page of a device an earlier job left, where a later job starts.
uint8_t* PageOf(DeviceStart& d, uint32_t block, uint32_t page) {
    EXPECT_GE(block, d.firstBlock);
    const size_t at = size_t(block - d.firstBlock) * sj::kBlockBytes + size_t(page) * sj::kPageBytes;
    EXPECT_LE(at + sj::kPageBytes, d.bytes.size());
    return d.bytes.data() + at;
}

// The two bits of block b in a two-bit table (pairs from bit 0 up).
uint32_t Pair(const std::vector<uint8_t>& page, uint32_t b) {
    return (page[b / 4] >> (2 * (b % 4))) & 0x3u;
}

}  // namespace

// The power-down re-check reads the tables this job has just written: on a
// socket whose two top blocks are bad they lie lower, where the read-back
// does not look (or, for ZIMG, looks now), and the rule on fresh and
// re-programmed devices in one gang, which judges the devices as they were
// at power-up, must not fail it then.
TEST(TablesSecondJob, ThePowerDownRecheckPassesSocketsWhoseTablesLieLower) {
    struct Case {
        const char* what;
        Job (*make)();
        int socket;
        std::vector<uint32_t> bad;
        uint32_t markAt;
    };
    const Case cases[] = {
        {"272", [] { return SgJob(272); }, 1, {2046, 2047}, kSgMarkAt},
        {"303", [] { return SgJob(303); }, 1, {2046, 2047}, kSgMarkAt},
        {"335", [] { return SgJob(335); }, 1, {2044, 2045, 2046, 2047}, kSgMarkAt},
        {"75", [] { return ZimgJob(); }, 3, {2046, 2047}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = c.make();
        Marks(job, c.socket, c.bad, c.markAt);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_FALSE(MixedLine(r)) << e2e::Describe(r);
    }
}

// ZIMG's main and mirror tables lie on the two highest good blocks, 2045 and
// 2044 on a socket whose 2047 and 2046 are bad: a second job finds them
// there and leaves every device as the first job did.
TEST(TablesSecondJob, ZimgFindsTheTablesThatBadTopBlocksMovedDown) {
    Job job = ZimgJob();
    Marks(job, 3, {9, 2046, 2047}, 0);
    JobRun first(std::move(job));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    Job again = ZimgJob();
    again.devices = first.DevicesLeft();
    JobRun second(std::move(again));
    const JobResult& r = second.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    EXPECT_FALSE(MixedLine(r));
    EXPECT_EQ(r.sockets[2].detectedBad, (std::vector<uint32_t>{9, 2046, 2047}));
    const auto before = first.DevicesLeft();
    const auto after = second.DevicesLeft();
    for (int s = 0; s < kSockets; ++s) {
        EXPECT_EQ(after[s].firstBlock, before[s].firstBlock) << "socket " << s + 1;
        EXPECT_TRUE(after[s].bytes == before[s].bytes) << "socket " << s + 1;
    }
}

// A second job that takes the bad blocks from the old tables ("bad block
// detection" 1) on devices where a block got a factory mark since: the mark
// keeps the block out whatever the old table says of it (not recorded, a
// code the scheme counts good), it is not erased, and the table the job
// writes lists it.
TEST(TablesSecondJob, AFactoryMarkBesideAnOldTableKeepsItsBlockOut) {
    struct Case {
        const char* what;
        Job (*make)();
        uint32_t block;   // the newly marked block of socket 1
        uint32_t markAt;  // where the scheme reads marks
        // Changes the old tables socket 1 carries (null: as the first job
        // wrote them).
        void (*tables)(DeviceStart& d, uint32_t block);
        uint32_t listed;  // the pair the new table gives the block
    };
    const Case cases[] = {
        {"319, a block the old table does not record", StBlocksJob, 20, 0, nullptr, 0x0},
        {"323, a tail block the old table does not record", HccJob, 18, 0, nullptr, 0x0},
        {"313, a block the old tables give code 00 (which it counts good)", NewStoJob, 5, 0,
         [](DeviceStart& d, uint32_t b) {
             for (uint32_t t : {2047u, 2046u}) {
                 uint8_t* p = PageOf(d, t, 0);
                 p[b / 4] = uint8_t(p[b / 4] & ~(0x3u << (2 * (b % 4))));
             }
         },
         0x2},
        {"335, a block the old tables give code 10 (which it counts good)",
         [] { return SgJob(335); }, 5, kSgMarkAt,
         [](DeviceStart& d, uint32_t b) {
             // The bitmap page with the pair 10, its page code recomputed.
             sgref::Page bitmap = sgref::BitmapPage({});
             bitmap[b / 4] = uint8_t(bitmap[b / 4] & ~(0x1u << (2 * (b % 4))));
             const sgref::Page page = sgref::Bch18Page(bitmap);
             for (uint32_t t : {2047u, 2046u}) std::memcpy(PageOf(d, t, 0), page.data(), page.size());
         },
         0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobRun first(c.make());
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
        Job again = c.make();
        again.devices = first.DevicesLeft();
        if (c.tables != nullptr) c.tables(again.devices[0], c.block);
        again.MarkBad(1, c.block, c.markAt);
        again.Set("bad block detection", 1);
        JobRun second(std::move(again));
        const JobResult& r = second.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_EQ(r.sockets[0].detectedBad, std::vector<uint32_t>{c.block});
        EXPECT_EQ(second.Device(1).EraseCount(c.block), 0u);
        std::vector<uint8_t> table;
        second.BlockBytes(1, 2047, table);
        EXPECT_EQ(Pair(table, c.block), c.listed);
        EXPECT_EQ(Pair(table, c.block + 1), 0x3u);
        for (int s = 2; s <= kSockets; ++s) EXPECT_TRUE(r.sockets[s - 1].detectedBad.empty());
    }
}

// Image data that a layout leaves out on purpose, in the gaps between the
// partitions' data, are named in the event log (the blocks are not
// programmed, on any socket).
TEST(TablesLayout, ImageDataInThePartitionGapsIsNamed) {
    struct Case {
        const char* what;
        Job (*make)();
        const char* line;
    };
    const char* kSgLine = "Image blocks 16-23,40-47 carry data that the layout leaves out (not "
                          "programmed)\n";
    const Case cases[] = {
        {"272", [] { return SgJob(272, 48); }, kSgLine},
        {"303", [] { return SgJob(303, 48); }, kSgLine},
        {"309", [] { return SgJob(309, 48); }, kSgLine},
        {"314", [] { return SgJob(314, 48); }, kSgLine},
        {"335", [] { return SgJob(335, 48); }, kSgLine},
        {"75", [] { return ZimgJob(24); },
         "Image blocks 8-19 carry data that the layout leaves out (not programmed)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = c.make();
        job.ops = {OpKind::Erase, OpKind::Program};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(e2e::Contains(r.eventLog, c.line)) << e2e::Describe(r);
        EXPECT_FALSE(run.BlockWritten(1, 16)) << "block 16";
    }
    // An image inside the partitions' data: nothing to name.
    JobRun inside(SgJob(335, 16));
    const JobResult& r = inside.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::Describe(r);
    EXPECT_FALSE(e2e::Contains(r.eventLog, "carry data that the layout leaves out"));
}
