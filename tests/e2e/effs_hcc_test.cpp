// "Skip HCC EFFS" (166) in whole jobs: each socket's image on its good
// blocks and its own bad-block page (worked out here from the page's rules)
// in the last page of its first good block; verify and read pass; a changed
// CRC byte fails verify on its socket alone; a socket with a bad block 0,
// where the page must go, fails alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeChecks.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kId = 166;
constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kLastPage = sj::kPagesPerBlock - 1;

// Per socket: two among the data and one far past it; none; the block
// right after the page's block and the device's last block; a run among
// the data.
const std::array<std::vector<uint32_t>, 4> kBad = {{{4, 9, 300}, {}, {1, 2047}, {6, 7, 8}}};

Job HccJob(const std::array<std::vector<uint32_t>, 4>& bad) {
    Job job;
    job.Set("Bad block handling type", kId);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// The bad-block page from its rules, the two codes from the codec library.
sj::Page BadBlockPage(const std::vector<uint32_t>& bad) {
    sj::Page p(sj::kPageBytes, 0xFF);
    const uint8_t head[4] = {0x42, 0x23, 0x1A, 0xBB}, tail[4] = {0x53, 0x74, 0x98, 0x78};
    std::memcpy(&p[0], head, 4);
    std::memcpy(&p[2056], tail, 4);
    p[8] = uint8_t(bad.size());
    p[9] = uint8_t(bad.size() >> 8);
    for (size_t i = 0; i < bad.size(); ++i) {
        p[10 + 2 * i] = uint8_t(bad[i]);
        p[11 + 2 * i] = uint8_t(bad[i] >> 8);
    }
    sj::PutLE32(&p[4], ecc::CrcHcc(&p[8], 2040));
    sj::PutLE32(&p[2052], ecc::XorPositionWord(&p[0], 2048));
    return p;
}

sj::DeviceExpect Expected(const std::vector<uint8_t>& img, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t k = 0; k < kImageBlocks; ++k) e.Block(sj::NthGood(bad, k), img, k);
    e.PageIs(sj::NthGood(bad, 0), kLastPage, BadBlockPage(bad));
    return e;
}

}  // namespace

TEST(EffsHccJob, ImageOnGoodBlocksAndEachSocketsBadBlockPage) {
    JobRun run(HccJob(kBad));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    EXPECT_TRUE(r.failReports.empty());
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Bad blocking scheme = Skip HCC EFFS"));
    for (int s = 1; s <= 4; ++s)
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(run.Image(), kBad[s - 1])))
            << "socket " << s;
    // Read gives the image, except the page the scheme wrote in block 0.
    ASSERT_EQ(r.readData.size(), run.Image().size());
    const size_t page = size_t(kLastPage) * sj::kPageBytes;
    EXPECT_TRUE(std::equal(r.readData.begin(), r.readData.begin() + page, run.Image().begin()));
    EXPECT_TRUE(std::equal(r.readData.begin() + sj::kBlockBytes, r.readData.end(),
                           run.Image().begin() + sj::kBlockBytes));
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);

    // A byte of socket 3's CRC changed: verify fails there alone.
    alone::ExpectChangedByteFailsVerifyAlone(
        run, HccJob(kBad), alone::Flip(3, sj::NthGood(kBad[2], 0), 0, page + 5, 0x01));
}

TEST(EffsHccJob, ASocketWhoseBlockZeroIsBadFailsAlone) {
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[1] = {0, 5};
    JobRun run(HccJob(bad));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 2, "Block 0 is bad on Skt2");
    for (int s : {1, 3, 4})
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(run.Image(), bad[s - 1])))
            << "socket " << s;
}
