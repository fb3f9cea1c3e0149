// Scheme 227 "Skip_SG_BBT" in whole jobs: the image skips each socket's bad
// blocks from block 0, the SG table (header and bitmap, BBT0 and BBT1, with
// the table Hamming code) lands on the two highest good blocks of every
// socket with the rest of those blocks from the image; verify and read pass,
// a changed table byte fails its socket alone, a socket with too many bad
// blocks fails alone, a job without "Hardware ECC" writes nothing.
#include <gtest/gtest.h>

#include "tests/e2e/wbbt_sg.h"

using namespace sim::runner;
using sge2e::kDev;

namespace {

// Bad blocks: among the data and on the first choice for BBT0 (socket 1),
// on the first choice for BBT1 and among the data (socket 2), none
// (socket 3), a run among the data and a block below the tables (socket 4).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {7, 2047},
    {1500, 2046},
    {},
    {100, 101, 2045},
}};

const std::vector<uint8_t>& Img() {
    static const std::vector<uint8_t> img = sge2e::Image(
        {0, 1, 6, 7, 8, 99, 100, 101, 102, 1499, 1500, 1501, 2005, 2006, 2007, 2046, 2047}, 227);
    return img;
}

Job SgJob(uint32_t hardwareEcc, std::vector<OpKind> ops = {OpKind::Erase, OpKind::Program,
                                                           OpKind::Verify, OpKind::Read}) {
    Job job;
    job.Set("Bad block handling type", 227);
    job.Set("Hardware ECC", hardwareEcc);
    job.image = Img();
    sge2e::MarksSet(job, kBad);
    job.ops = std::move(ops);
    return job;
}

sge2e::Expect Expected(const std::vector<uint32_t>& bad, bool hamming) {
    sge2e::Expect e;
    for (uint32_t j = 0; j < kDev - 40; ++j) e.data[sj::NthGood(bad, j)] = j;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        sgref::Page header = sgref::HeaderPage(copy, uint32_t(bad.size()), 0x200, 31);
        sgref::Page bitmap = sgref::BitmapPage(bad);
        if (hamming) {
            sgref::HammingStore(header);
            sgref::HammingStore(bitmap);
        }
        e.TableBlock(sge2e::TopGood(bad, copy), Img(), kDev - 1 - copy, {header, bitmap});
    }
    return e;
}

}  // namespace

TEST(SgBbtJob, TablesOnTheTopGoodBlocksAndTheDataSkipped) {
    for (uint32_t hw : {0u, 1u}) {
        SCOPED_TRACE("Hardware ECC " + std::to_string(hw));
        // The second variant only programs: its devices show its spare bytes.
        JobRun run(hw == 0 ? SgJob(hw) : SgJob(hw, {OpKind::Program}));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            sge2e::ExpectDevice(run, s, Expected(kBad[s - 1], hw == 0), run.Image());
        }
        if (hw != 0) continue;
        // The read delivers the image of the data area.
        sge2e::ExpectReadBlocks(r, Img(), {0, 7, 100, 1500, 2007});
    }
}

TEST(SgBbtJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    JobRun first(SgJob(0, {OpKind::Program}));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    // Socket 2's BBT0 (on block 2047) header: a bit of its count (2) cleared.
    sge2e::ExpectChangedByteFailsAlone(first, SgJob(0), 2, 2047, 16, 0x02);
}

TEST(SgBbtJob, ASocketWithTooManyBadBlocksFailsAlone) {
    Job job = SgJob(0, {OpKind::Program, OpKind::Verify});
    std::vector<uint32_t> many;
    for (uint32_t b = 200; b < 241; ++b) many.push_back(b);  // 41 bad blocks
    job.factoryMarks[3].clear();
    for (uint32_t b : many) job.MarkBad(4, b, sge2e::kMarkAt);
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    EXPECT_FALSE(r.SocketPassed(4));
    EXPECT_TRUE(e2e::Contains(r.eventLog, "To many bad blocks on Skt4")) << e2e::Describe(r);
    for (int s = 1; s <= 3; ++s) {
        EXPECT_TRUE(r.SocketPassed(s)) << s << e2e::Describe(r);
        sge2e::ExpectDevice(run, s, Expected(kBad[s - 1], true), run.Image());
    }
}

TEST(SgBbtJob, WithoutItsSettingNothingIsWritten) {
    Job job = SgJob(0);
    job.settings.erase("Hardware ECC");
    JobRun run(std::move(job));
    sge2e::ExpectRefusedAtInitialize(run, 553, "Missing parameter: Hardware ECC");
}
