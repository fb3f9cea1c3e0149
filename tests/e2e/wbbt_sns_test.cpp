// Scheme 269 "Skip SNS" in whole jobs: the image skips each socket's bad
// blocks; the pages of the SN ranges that are not blank reach the devices
// with the BCH-12 parity of their sectors computed again (worked out here
// with the codec library's bit-serial reference), every other page as the
// image holds it; verify and read pass, a changed parity byte fails its
// socket alone, a socket with too many bad blocks fails alone, a job
// without its settings writes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "bbm/ecc/Bch.h"
#include "tests/e2e/wbbt_sg.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kBlocks = 12;
constexpr uint32_t kWordsPerBlock = 2048 * 64;

// Bad blocks: among the data (socket 1), on the first SN block (socket 2),
// none (socket 3), a run (socket 4).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{{2}, {1}, {}, {5, 6}}};

// The SN ranges: block 1 page 0 whole; from block 4 page 10 word 1000 on,
// 1500 words (into page 11); block 6 page 5, which the image leaves blank.
const std::pair<uint32_t, uint32_t> kRanges[] = {
    {kWordsPerBlock, 2048},
    {4 * kWordsPerBlock + 10 * 2048 + 1000, 1500},
    {6 * kWordsPerBlock + 5 * 2048, 2048},
};
const std::set<std::pair<uint32_t, uint32_t>> kRegenerated = {{1, 0}, {4, 10}, {4, 11}};

const std::vector<uint8_t>& Img() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v = sj::PatternImage(kBlocks, 269);
        std::memset(sj::PageAt(v, 6, 5), 0xFF, sj::kPageBytes);
        return v;
    }();
    return img;
}

// What the devices must hold in place of the image: the regenerated pages.
const std::vector<uint8_t>& Programmed() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v = Img();
        const ecc::BchSpec spec{14, 0x4443, 12, 1033, ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst,
                                21};
        for (const auto& [b, p] : kRegenerated) {
            for (uint32_t s = 0; s < 2; ++s) {
                uint8_t* sector = sj::PageAt(v, b, p) + s * 1056;
                std::memset(sector + 1024, 0xFF, 32);
                ecc::BchReferenceEncode(spec, sector, 1033, sector + 1033);
            }
        }
        return v;
    }();
    return img;
}

Job SnsJob() {
    Job job;
    job.Set("Bad block handling type", 269);
    for (uint32_t i = 0; i < 8; ++i) {
        const auto r = i < 3 ? kRanges[i] : std::make_pair(0xFFFFFFFFu, 0u);
        job.Set("SNS Partition " + std::to_string(i + 1) + " Start", r.first);
        job.Set("SNS Partition " + std::to_string(i + 1) + " Size", r.second);
    }
    job.image = Img();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

std::map<uint32_t, uint32_t> Placement(const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    for (uint32_t j = 0; j < kBlocks; ++j) out[sj::NthGood(bad, j)] = j;
    return out;
}

}  // namespace

TEST(SnsJob, SnPagesGetFreshParityAndTheRestIsTheImage) {
    // The image's own parity of the SN pages differs from the fresh one.
    for (const auto& [b, p] : kRegenerated)
        ASSERT_NE(0, std::memcmp(sj::PageAt(Img(), b, p), sj::PageAt(Programmed(), b, p),
                                 sj::kPageBytes));
    JobRun run(SnsJob());
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        e2e::ExpectDeviceHolds(run, s, Placement(kBad[s - 1]), Programmed());
    }
    // The read delivers what the devices hold (socket 4's copy).
    EXPECT_TRUE(sj::ReadIs(r.readData, Programmed()));
}

TEST(SnsJob, AChangedParityByteFailsVerifyOnThatSocketAlone) {
    Job first = SnsJob();
    first.ops = {OpKind::Program};
    JobRun one(std::move(first));
    ASSERT_EQ(one.Run().ExitStatus(), 0) << e2e::Describe(one.Result());
    Job again = SnsJob();
    again.factoryBad = {};
    // Socket 2 holds logical block 1 on block 2: sector 0's first parity byte.
    alone::ExpectChangedByteFailsVerifyAlone(one, std::move(again),
                                             alone::Flip(2, 2, 0, 1033, 0x01));
}

TEST(SnsJob, ASocketWithTooManyBadBlocksFailsAlone) {
    Job job = SnsJob();
    job.factoryBad[3].clear();
    for (uint32_t b = 100; b < 141; ++b) job.factoryBad[3].push_back(b);
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "To many bad blocks on Skt4");
    for (int s = 1; s <= 3; ++s) {
        e2e::ExpectDeviceHolds(run, s, Placement(kBad[s - 1]), Programmed());
    }
}

TEST(SnsJob, WithoutItsSettingsNothingIsWritten) {
    Job job = SnsJob();
    job.settings.erase("SNS Partition 5 Size");
    JobRun run(std::move(job));
    sge2e::ExpectRefusedAtInitialize(run, 553, "Missing parameter: SNS Partition 5 Size");
}
