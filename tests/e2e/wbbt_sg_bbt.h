// What the whole-job tests of scheme 227 "Skip_SG_BBT" share: the bad
// blocks of the four sockets, the image, the job and the device each socket
// must hold (the image skipping its bad blocks from block 0, the SG table on
// the two highest good blocks with the rest of those blocks from the image).
#pragma once
#include <gtest/gtest.h>

#include "tests/e2e/wbbt_sg.h"

namespace sgbbt {

using namespace sim::runner;
using sge2e::kDev;

// Bad blocks: among the data and on the first choice for BBT0 (socket 1),
// on the first choice for BBT1 and among the data (socket 2), none
// (socket 3), a run among the data and a block below the tables (socket 4).
inline const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {7, 2047},
    {1500, 2046},
    {},
    {100, 101, 2045},
}};

inline const std::vector<uint8_t>& Img() {
    static const std::vector<uint8_t> img = sge2e::Image(
        {0, 1, 6, 7, 8, 99, 100, 101, 102, 1499, 1500, 1501, 2005, 2006, 2007, 2046, 2047}, 227);
    return img;
}

inline Job SgJob(uint32_t hardwareEcc, std::vector<OpKind> ops = {OpKind::Erase, OpKind::Program,
                                                                  OpKind::Verify, OpKind::Read}) {
    Job job;
    job.Set("Bad block handling type", 227);
    job.Set("Hardware ECC", hardwareEcc);
    job.image = Img();
    sge2e::MarksSet(job, kBad);
    job.ops = std::move(ops);
    return job;
}

inline sge2e::Expect Expected(const std::vector<uint32_t>& bad, bool hamming) {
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

// One job with "Hardware ECC" hw: every socket holds its data and tables;
// the job with the table code also reads the data area back.
inline void ExpectTablesAndData(uint32_t hw) {
    SCOPED_TRACE("Hardware ECC " + std::to_string(hw));
    // The second variant only programs: its devices show its spare bytes.
    JobRun run(hw == 0 ? SgJob(hw) : SgJob(hw, {OpKind::Program}));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        sge2e::ExpectDevice(run, s, Expected(kBad[s - 1], hw == 0), run.Image());
    }
    if (hw != 0) return;
    // The read delivers the image of the data area.
    sge2e::ExpectReadBlocks(r, Img(), {0, 7, 100, 1500, 2007});
}

}  // namespace sgbbt
