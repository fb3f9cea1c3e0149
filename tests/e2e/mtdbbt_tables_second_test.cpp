// The MTD-style table schemes without tables ("BBT Enabled" not 0), a socket
// without room for its tables, and a second job on the devices a first one
// left.
#include "tests/e2e/mtdbbt_tables.h"
#include "tests/support/SocketAloneChecks.h"

using namespace mtdtables;

TEST(MtdBbtJob, NoTablesWhenBbtEnabledIsNotZero) {
    const Variant& v = kVariants[2];
    Job job = TableJob(v);
    job.Set("BBT Enabled", 1);
    // Without tables the last partition is programmed from its Start.
    const std::vector<Partition> parts = kLayout;
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        sj::DeviceExpect e;
        for (uint32_t b : kBad[s - 1]) e.FactoryMarks(b);
        for (const auto& [phys, logical] : e2e::ExpectedPlacement(parts, kBad[s - 1]))
            e.Block(phys, Image(), logical);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
}

TEST(MtdBbtJob, SocketWithoutRoomForItsTablesFailsAlone) {
    const Variant& v = kVariants[2];
    Job job = TableJob(v);
    job.factoryBad = kBad;
    job.factoryBad[3] = {2045, 2046, 2047, 2044, 2043, 2042, 2041};  // only 2040 left
    std::sort(job.factoryBad[3].begin(), job.factoryBad[3].end());
    JobRun run(job);
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "Not enough blocks in partition 2 on DUT4 \n");
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
    }
}

// A second job on the devices the first one left: the table scan reads page
// 0 of the top four blocks, but these schemes recognise no table, so the
// bad blocks come from the factory marks again ("bad block detection" 0,
// or 2 after the scan found nothing) and the same tables are written anew;
// with detection 1 a scan without a recognised table fails every socket.
TEST(MtdBbtJob, SecondJobRecognisesNoTableAndWritesTheTablesAgain) {
    const Variant& v = kVariants[0];
    JobRun first(TableJob(v));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    const std::array<DeviceStart, kSockets> left = first.DevicesLeft();
    for (uint32_t detection : {0u, 1u, 2u}) {
        SCOPED_TRACE("bad block detection " + std::to_string(detection));
        JobRun second(e2e::OnDevicesLeft(TableJob(v), left, detection));
        const JobResult& r = second.Run();
        if (detection == 1) {
            EXPECT_TRUE(e2e::Contains(r.eventLog, "BB mark style As error met"));
            for (int s = 1; s <= kSockets; ++s) EXPECT_FALSE(r.SocketPassed(s)) << "socket " << s;
            continue;
        }
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_EQ(e2e::Contains(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"),
                  detection == 2);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(second.Device(s), Expected(v, kBad[s - 1])));
        }
    }
}
