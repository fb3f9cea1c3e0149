// The MTD-style table schemes, whole jobs on the simulated devices: the
// image partitions skip their bad blocks, the table partition at the top of
// the device carries per socket the main table ("Bbt0") on its highest good
// block and the mirror ("1tbB") on the next good block below, each page 0
// composed as the scheme lays it out; verify compares the composed pages, a
// changed byte fails its socket alone, a socket without room for its tables
// fails alone, and a bad layout is refused before anything is written.
#include "tests/e2e/mtdbbt_tables.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace mtdtables;

TEST(MtdBbtJob, TablesOnTheTopGoodBlocksAndDataOnEachPartitionsGoodBlocks) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        JobRun run(TableJob(v));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
        }
        // The main table moved off its bad first choice on socket 1.
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Mapped socket: 1  BB/PP-table blocks to: 2046 "));
        // The read gives back the image blocks.
        ASSERT_EQ(r.readData.size(), Image().size());
        for (uint32_t b : {0u, 7u, 12u, 19u, 2045u}) {
            const size_t at = size_t(b) * sj::kBlockBytes;
            EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                                   r.readData.begin() + at))
                << "image block " << b;
        }
    }
}

TEST(MtdBbtJob, BadLayoutIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* text;
    };
    const Case cases[] = {
        {"overlapping partitions",
         {{0, 11, 8}, {11, 23, 8}, {2040, 2047, 3}},
         "Partition overlap."},
        {"an End past the device",
         {{0, 11, 8}, {2040, 2048, 3}},
         "Partition End Address exceeds device size."},
        {"a Length beyond its partition",
         {{0, 11, 13}, {2040, 2047, 3}},
         "Partition length exceeds partition size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = TableJob(kVariants[2]);
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, c.parts);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        const OpResult& init = r.ops.front();
        EXPECT_TRUE(init.raised);
        EXPECT_EQ(init.error.code, host_error::kSetting);
        EXPECT_EQ(init.error.message, c.text);
        e2e::ExpectNothingWritten(run, kDev);
    }
}

TEST(MtdBbtJob, ChangedTableByteFailsVerifyOnThatSocketAlone) {
    const Variant& v = kVariants[2];
    sj::RigJob job;
    job.Host().SettingSet("BBT Enabled", 0);
    for (uint32_t j = 0; j < 16; ++j) {
        const Partition p = j < kLayout.size() ? kLayout[j] : Partition();
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", p.start);
        job.Host().SettingSet(base + "End", p.end);
        job.Host().SettingSet(base + "Length", p.length);
    }
    job.Start(v.id, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    // One byte of socket 2's mirror page cleared further.
    sim::NandDevice& dev = job.Device(2);
    const uint32_t row = (kDev - 2) * sj::kPagesPerBlock;
    ASSERT_TRUE(dev.PageWritten(row));
    ASSERT_EQ(dev.PageGet(row)[2059], 0x31);
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(2, row, 100, -1, 0x7F),
                                             [&] { job.Verify(); });
}
