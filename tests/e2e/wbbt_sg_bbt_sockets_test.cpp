// Scheme 227 "Skip_SG_BBT" in whole jobs: a changed table byte fails its
// socket alone, a socket with too many bad blocks fails alone, a job
// without "Hardware ECC" writes nothing.
#include "tests/e2e/wbbt_sg_bbt.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using namespace sgbbt;

TEST(SgBbtJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    JobRun first(SgJob(0, {OpKind::Program}));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    // Socket 2's BBT0 (on block 2047) header: a bit of its count (2) cleared.
    alone::ExpectChangedByteFailsVerifyAlone(first, SgJob(0), alone::Flip(2, 2047, 0, 16, 0x02));
}

TEST(SgBbtJob, ASocketWithTooManyBadBlocksFailsAlone) {
    Job job = SgJob(0, {OpKind::Program, OpKind::Verify});
    std::vector<uint32_t> many;
    for (uint32_t b = 200; b < 241; ++b) many.push_back(b);  // 41 bad blocks
    job.factoryMarks[3].clear();
    for (uint32_t b : many) job.MarkBad(4, b, sge2e::kMarkAt);
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "To many bad blocks on Skt4");
    for (int s = 1; s <= 3; ++s) {
        sge2e::ExpectDevice(run, s, Expected(kBad[s - 1], true), run.Image());
    }
}

TEST(SgBbtJob, WithoutItsSettingNothingIsWritten) {
    Job job = SgJob(0);
    job.settings.erase("Hardware ECC");
    JobRun run(std::move(job));
    sge2e::ExpectRefusedAtInitialize(run, 553, "Missing parameter: Hardware ECC");
}
