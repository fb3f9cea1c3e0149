// "PAN No Map style" (127) and "PAN No Map Config style" (169) in whole jobs
// on the simulated devices: the image in the 512-block boot area of this
// device, each bad block of its usable part (below 480) replaced by a block
// from the area's top downwards, worked out here as the e-th good block
// counted down from block 511; nothing else written. Verify and read pass; a
// changed byte of a replacement block fails verify on its socket alone; a
// socket with more bad blocks than its limit fails alone with the twin's text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kArea = 512;
constexpr uint32_t kUsable = 480;

// Among the data; among the data with the area's top block bad; none; among
// the data, at the reserve's start and beyond the area.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{{5}, {3, 511}, {}, {9, 480, 1000}}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 127);
    return img;
}

// Where logical block l of the usable part goes.
uint32_t Placed(const std::vector<uint32_t>& bad, uint32_t l) {
    uint32_t e = 0;
    for (uint32_t b : bad) {
        if (b == l) {
            for (uint32_t c = kArea; c-- > 0;)
                if (!sj::IsBad(bad, c) && e-- == 0) return c;
        }
        ++e;
    }
    return l;
}

struct Variant {
    uint32_t id;
    const char* tooMany;  // the text of socket 3 with 33 bad blocks
};
const Variant kVariants[] = {
    {127, "Too many bad blocks in SKT3 (33 bad blks)"},
    {169, "Too many bad blocks in Boot Storage Area of SKT3 (33 bad blks)"},
};

Job PanJob(uint32_t id, const std::array<std::vector<uint32_t>, kSockets>& bad) {
    Job job;
    job.Set("Bad block handling type", id);
    job.image = Image();
    job.factoryBad = bad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kImageBlocks; ++l) e.Block(Placed(bad, l), Image(), l);
    return e;
}

}  // namespace

TEST(PanJob, ImageInTheBootAreaWithReplacementsFromItsTop) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        for (const sj::PagePath& path : sj::kPagePaths) {
            SCOPED_TRACE(path.name);
            Job job = PanJob(v.id, kBad);
            job.fpgaGiven = true;
            job.fpgaVersion = path.version;
            job.fpgaRevision = path.revision;
            job.windowBytes = sj::WindowBytesFor(path);
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            EXPECT_TRUE(r.failReports.empty());
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(kBad[s - 1])));
            }
            // The worked examples: 5 on 511; 3 on 510 past the bad top block.
            EXPECT_EQ(Placed(kBad[0], 5), 511u);
            EXPECT_EQ(Placed(kBad[1], 3), 510u);
            EXPECT_EQ(Placed(kBad[3], 9), 511u);
            const OpResult* read = r.Op("read");
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->result, 0);
            EXPECT_EQ(r.readData, Image());
            EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
            for (uint32_t b : {kUsable, kArea - 1, 2047u})
                EXPECT_EQ(run.Plat().Host().FlagGet(1, b), 0) << b;
        }
    }
}

// A byte of socket 1's replacement block changed on the device: verify fails
// there alone.
TEST(PanJob, AChangedByteOfAReplacementFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        sj::RigJob job;
        for (int s = 1; s <= kSockets; ++s)
            for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
        job.Start(v.id, Image());
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        ASSERT_EQ(job.Verify(), 0) << job.LastError();
        alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(1, 511 * 64 + 3, 100),
                                                 [&] { job.Verify(); });
    }
}

// Socket 3 with 33 bad blocks in the usable part: more than the reserve's 32
// (the Config twin's default limit): it fails alone, the job goes on.
TEST(PanJob, ASocketWithMoreBadBlocksThanTheLimitFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        std::array<std::vector<uint32_t>, kSockets> bad = kBad;
        bad[2].clear();
        for (uint32_t b = 1; b <= 33; ++b) bad[2].push_back(b * 10);
        Job job = PanJob(v.id, bad);
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        alone::ExpectFailedAlone(r, 3, v.tooMany);
        EXPECT_EQ(run.Device(3).Stats().programs, 0u);
        for (int s : {1, 2, 4})
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(bad[s - 1]))) << s;
    }
}
