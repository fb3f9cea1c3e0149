// The SG partition schemes (244, 272, 303, 309, 314) in whole jobs: each
// partition's data skip their bad blocks, the gaps stay unprogrammed, the
// SG table (Hamming or BCH-18, on two or four pages) lands on the two highest
// good blocks of every socket in the schemes that write it; verify and read
// pass, a changed table byte fails its socket alone, a partition without room
// fails its socket alone, a refused layout writes nothing. The V2 schemes
// read their tables back in a second job: the blocks recorded there stay bad
// even where a device no longer shows their marks, and a fresh device among
// re-programmed ones fails alone.
#include <gtest/gtest.h>

#include "tests/e2e/wbbt_sg.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;
using sge2e::kDev;

namespace {

const std::vector<Partition> kLayout = {{0, 19, 16}, {30, 59, 20}};

// Bad blocks: among the data and on BBT0's first choice (socket 1), on
// BBT1's first choice and in a partition's spare blocks (socket 2), none
// (socket 3), a run among the data and a block outside every partition
// (socket 4).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},
    {35, 2046},
    {},
    {10, 11, 2045},
}};

enum class Tables { None, Hamming2, Bch2, Bch4 };

struct Variant {
    uint32_t id;
    uint32_t markAt;  // the scheme's mark offset: 48, or the device's own 0
    Tables tables;
    bool topProgrammed;
};

const Variant kVariants[] = {
    {244, 48, Tables::Hamming2, true}, {272, 48, Tables::Bch4, true}, {303, 48, Tables::Bch2, true},
    {309, 48, Tables::None, false},    {314, 0, Tables::None, false},
};

const std::vector<uint8_t>& Img() {
    static const std::vector<uint8_t> img = [] {
        std::set<uint32_t> blocks;
        for (uint32_t b = 0; b < 60; ++b) blocks.insert(b);
        for (uint32_t b = 2040; b < kDev; ++b) blocks.insert(b);
        return sge2e::Image(blocks, 244);
    }();
    return img;
}

Job PartitionJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    job.Set("Hardware ECC", 0);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kLayout);
    for (uint32_t j = 1; j <= 16; ++j)
        job.Set("QMP Partition " + std::to_string(j) + " Attribute", 0);
    if (v.tables == Tables::Bch2 || v.tables == Tables::Bch4) {
        // Fresh devices carry no table: the factory marks are scanned.
        job.Set("bad block detection", 2);
    }
    job.image = Img();
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : kBad[s - 1]) job.MarkBad(s, b, v.markAt);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

std::vector<sgref::Page> TablePages(Tables t, uint32_t copy, const std::vector<uint32_t>& bad) {
    const bool bch = t == Tables::Bch2 || t == Tables::Bch4;
    sgref::Page header = sgref::HeaderPage(copy, uint32_t(bad.size()), 0x200, bch ? 64 : 31);
    sgref::Page bitmap = sgref::BitmapPage(bad);
    if (bch) {
        header = sgref::Bch18Page(header);
        bitmap = sgref::Bch18Page(bitmap);
    } else {
        sgref::HammingStore(header);
        sgref::HammingStore(bitmap);
    }
    if (t == Tables::Bch4) return {header, bitmap, header, bitmap};
    return {header, bitmap};
}

sge2e::Expect Expected(const Variant& v, const std::vector<uint32_t>& bad,
                       const std::vector<Partition>& layout = kLayout) {
    sge2e::Expect e;
    e.data = e2e::ExpectedPlacement(layout, bad);
    if (v.topProgrammed)
        for (uint32_t copy = 0; copy < 2; ++copy)
            e.TableBlock(sge2e::TopGood(bad, copy), Img(), kDev - 1 - copy,
                         v.tables == Tables::None ? std::vector<sgref::Page>{}
                                                  : TablePages(v.tables, copy, bad));
    return e;
}

}  // namespace

TEST(SgPartitionJob, PartitionsAndTablesOnEveryScheme) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE("scheme " + std::to_string(v.id));
        JobRun run(PartitionJob(v));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            sge2e::ExpectDevice(run, s, Expected(v, kBad[s - 1]), run.Image());
        }
        sge2e::ExpectReadBlocks(r, Img(), {0, 3, 15, 30, 49});
    }
}

// A second job on the devices the first left: the tables are read back.
TEST(SgPartitionJob, TablesReadBackKeepTheirBadBlocks) {
    for (const Variant& v : {kVariants[1], kVariants[2]}) {
        SCOPED_TRACE("scheme " + std::to_string(v.id));
        Job first = PartitionJob(v);
        first.ops = {OpKind::Program};
        JobRun one(std::move(first));
        ASSERT_EQ(one.Run().ExitStatus(), 0) << e2e::Describe(one.Result());

        Job second = PartitionJob(v);
        second.factoryMarks = {};  // the devices carry what the first job left
        second.devices = one.DevicesLeft();
        // A table must be found now (1: no table fails every socket).
        second.Set("bad block detection", 1);
        // Socket 1 lost the marks of its bad block 3, socket 2 those of
        // 2046 (a top block, recorded in BBT0): both stay bad by the tables.
        for (auto [s, b] : {std::pair<int, uint32_t>{1, 3}, {2, 2046}}) {
            DeviceStart& d = second.devices[size_t(s - 1)];
            for (uint32_t p : {0u, 1u, 63u})
                d.bytes[size_t(b - d.firstBlock) * sj::kBlockBytes + p * sj::kPageBytes +
                        sj::kMainBytes + 48] = 0xFF;
        }
        second.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun two(std::move(second));
        const JobResult& r = two.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]) << "socket " << s;
            sge2e::Expect e = Expected(v, kBad[s - 1]);
            sge2e::ExpectDevice(two, s, e, two.Image());
        }
    }
}

// A second job on devices that show marks their tables do not record (a
// data block on socket 1, the main table's block on socket 4): the marked
// blocks are bad as well, are not erased (they keep their marks), and the
// data and the tables move to good blocks.
TEST(SgPartitionJob, TablesReadBackKeepTheMarksOfBlocksTheyDoNotRecord) {
    for (const Variant& v : {kVariants[1], kVariants[2]}) {
        SCOPED_TRACE("scheme " + std::to_string(v.id));
        Job first = PartitionJob(v);
        first.ops = {OpKind::Program};
        JobRun one(std::move(first));
        ASSERT_EQ(one.Run().ExitStatus(), 0) << e2e::Describe(one.Result());

        Job second = PartitionJob(v);
        second.factoryMarks = {};
        second.devices = one.DevicesLeft();
        second.Set("bad block detection", 1);
        second.MarkBad(1, 40, 48);
        second.MarkBad(4, 2047, 48);
        second.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun two(std::move(second));
        const JobResult& r = two.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        std::array<std::vector<uint32_t>, kSockets> bad = kBad;
        bad[0] = {3, 40, 2047};
        bad[3] = {10, 11, 2045, 2047};
        std::vector<uint8_t> got;
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad[s - 1]);
            const sge2e::Expect e = Expected(v, bad[s - 1]);
            // The data and the tables where the bad blocks put them.
            for (const auto& [phys, logical] : e.data) {
                two.BlockBytes(s, phys, got);
                ASSERT_TRUE(std::equal(got.begin(), got.end(),
                                       Img().begin() + size_t(logical) * sj::kBlockBytes))
                    << "device block " << phys;
            }
            for (const auto& [phys, bytes] : e.composed) {
                two.BlockBytes(s, phys, got);
                ASSERT_TRUE(got == bytes) << "table block " << phys;
            }
        }
        // The marked blocks kept their marks.
        for (auto [s, b] : {std::pair<int, uint32_t>{1, 40}, {4, 2047}}) {
            two.BlockBytes(s, b, got);
            EXPECT_EQ(got[sj::kMainBytes + 48], 0x00) << "socket " << s << " block " << b;
        }
    }
}

TEST(SgPartitionJob, AFreshDeviceAmongReprogrammedOnesFailsAlone) {
    const Variant& v = kVariants[1];
    Job first = PartitionJob(v);
    first.ops = {OpKind::Program};
    JobRun one(std::move(first));
    ASSERT_EQ(one.Run().ExitStatus(), 0) << e2e::Describe(one.Result());
    Job second = PartitionJob(v);
    second.factoryMarks = {};
    second.devices = one.DevicesLeft();
    second.devices[2] = DeviceStart{};  // socket 3: a fresh device
    second.ops = {OpKind::Program, OpKind::Verify};
    JobRun two(std::move(second));
    const JobResult& r = two.Run();
    // The last bitmap decoded was a mirror (socket 1 has its BBT0 on block
    // 2046, its block 2047 being bad): page index 3.
    alone::ExpectFailedAlone(r, 3, "Fresh and Reprogram devices are mixed 3");
    bool reported = false;
    for (const auto& f : r.failReports)
        if (f.sockets == std::vector<int>{3} && f.address == 0x4242 && f.data == 1) reported = true;
    EXPECT_TRUE(reported) << e2e::Describe(r);
}

TEST(SgPartitionJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    const Variant& v = kVariants[1];
    Job first = PartitionJob(v);
    first.ops = {OpKind::Program};
    JobRun one(std::move(first));
    ASSERT_EQ(one.Run().ExitStatus(), 0) << e2e::Describe(one.Result());
    Job again = PartitionJob(v);
    again.factoryMarks = {};
    // Socket 3's BBT1 (block 2046), page 3 (the second bitmap copy): a
    // parity byte of its second sector.
    alone::ExpectChangedByteFailsVerifyAlone(
        one, std::move(again), alone::Flip(3, 2046, 0, 3 * sj::kPageBytes + 2100, 0x10));
}

TEST(SgPartitionJob, APartitionWithoutRoomFailsItsSocketAlone) {
    for (const Variant& v : {kVariants[0], kVariants[4]}) {
        SCOPED_TRACE("scheme " + std::to_string(v.id));
        Job job = PartitionJob(v);
        job.ops = {OpKind::Program, OpKind::Verify};
        job.factoryMarks[3].clear();
        for (uint32_t b : {2u, 4u, 6u, 8u, 12u}) job.MarkBad(4, b, v.markAt);  // 5 > 20 - 16
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, 4, "Not enough blocks in partition 0 on DUT4 \n");
        for (int s = 1; s <= 3; ++s) {
            sge2e::ExpectDevice(run, s, Expected(v, kBad[s - 1]), run.Image());
        }
    }
}

TEST(SgPartitionJob, ARefusedLayoutWritesNothing) {
    struct Case {
        uint32_t id;
        std::vector<Partition> layout;
        const char* text;
    };
    const Case cases[] = {
        {272,
         {{0, 19, 16}, {10, 59, 20}},
         "Partition layout refused: partition 2 (Start 10, End 59) "
         "overlaps partition 1 (Start 0, End 19)"},
        {303,
         {{0, 19, 16}, {}, {30, 59, 20}},
         "Unexpected setting for BB: QMP Partition 3 Start (a "
         "partition in use follows partition 2, which is not)"},
        {244, {{0, 19, 16}, {2040, 2047, 9}}, "Partition Length is invalid value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.id));
        Variant v{c.id, 48, Tables::None, false};
        Job job = PartitionJob(v);
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, c.layout);
        JobRun run(std::move(job));
        sge2e::ExpectRefusedAtInitialize(run, 553, c.text);
    }
}

// Scheme 309 without partitions: the gap rule clears no flag, every
// logical block but the top two names no block, and those two take their
// image blocks to the highest and the next lower good block of each socket.
TEST(SgPartitionJob, TopBlocksOfTheSchemeWithoutTables) {
    const Variant& v = kVariants[3];
    Job job = PartitionJob(v);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, {});
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        sge2e::Expect e;
        for (uint32_t copy = 0; copy < 2; ++copy)
            e.TableBlock(sge2e::TopGood(kBad[s - 1], copy), Img(), kDev - 1 - copy, {});
        sge2e::ExpectDevice(run, s, e, run.Image());
    }
}
