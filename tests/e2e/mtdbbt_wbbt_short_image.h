// What the short-image jobs of the MTD-style and SG table schemes share: a
// scheme's settings, a job with a 48-block image or the same image padded
// with erased blocks to the whole device, and the check that both leave
// every socket's device byte for byte the same, the table blocks included
// (a page never written reads as erased). The tables lie at the top of the
// device, far past the short image's end: they are programmed whatever the
// image's length.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

namespace shortimg {

using namespace sim::runner;
using e2e::Partition;

inline constexpr uint32_t kShortBlocks = 48;

struct Case {
    uint32_t id;
    uint32_t markAt;         // the spare byte of the scheme's factory marks
    uint32_t tableBlock;     // a block the tables of socket 3 (no bad blocks) lie in
    void (*settings)(Job&);  // the scheme's settings
};

inline void Qmp(Job& job, const std::vector<Partition>& parts, bool attributes = false) {
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, parts);
    if (!attributes) return;
    for (uint32_t j = 1; j <= 16; ++j)
        job.Set("QMP Partition " + std::to_string(j) + " Attribute", 0);
}

inline const std::vector<Partition> kTablePartition = {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}};
inline const std::vector<Partition> kGapLayout = {{2, 13, 8}, {20, 31, 8}, {2030, 2047, 12}};
inline const std::vector<Partition> kSgLayout = {{0, 19, 16}, {24, 47, 16}};

inline void MtdTables(Job& job) {
    job.Set("BBT Enabled", 0);
    Qmp(job, kTablePartition);
}

// Data and a table block's first choice (socket 1), the other top block
// (socket 2), none (socket 3), data and a run below the tables (socket 4).
inline const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},
    {2046},
    {},
    {5, 2044, 2045},
}};

inline Job CaseJob(const Case& c, uint32_t imageBlocks) {
    Job job;
    job.Set("Bad block handling type", c.id);
    c.settings(job);
    job.image = sj::PatternImage(kShortBlocks, c.id, {0, c.markAt});
    job.image.resize(size_t(imageBlocks) * sj::kBlockBytes, 0xFF);
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : kBad[size_t(s - 1)]) job.MarkBad(s, b, c.markAt);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

// A case as the test's name shows it.
inline void PrintTo(const Case& c, std::ostream* os) { *os << "scheme " << c.id; }

inline void ExpectShortImageAsWhole(const Case& c) {
    SCOPED_TRACE("scheme " + std::to_string(c.id));
    SCOPED_TRACE("scheme " + std::to_string(c.id));
    JobRun whole(CaseJob(c, sj::kDevBlocks));
    const JobResult& w = whole.Run();
    ASSERT_TRUE(w.SocketPassed(3)) << e2e::OpErrors(w) << e2e::Describe(w);
    JobRun shortRun(CaseJob(c, kShortBlocks));
    const JobResult& r = shortRun.Run();
    ASSERT_TRUE(r.SocketPassed(3)) << e2e::OpErrors(r) << e2e::Describe(r);
    EXPECT_TRUE(shortRun.BlockWritten(3, c.tableBlock));
    // (A socket whose bad blocks the scheme does not take fails in both.)
    for (int s = 1; s <= kSockets; ++s)
        EXPECT_EQ(r.SocketPassed(s), w.SocketPassed(s)) << "socket " << s;
    std::vector<uint8_t> a, b;
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        // (The whole image programs its erased blocks as erased pages,
        // the short one leaves them: the bytes are the same.)
        for (uint32_t blk = 0; blk < sj::kDevBlocks; ++blk) {
            if (!whole.BlockWritten(s, blk) && !shortRun.BlockWritten(s, blk)) continue;
            shortRun.BlockBytes(s, blk, a);
            whole.BlockBytes(s, blk, b);
            ASSERT_TRUE(a == b) << "block " << blk;
        }
    }
}

}  // namespace shortimg
