// "Techsonic Mode4 style" (53) and "Techsonic Mode5 style" (72), whole jobs
// on the simulated devices: each socket's image one good block higher than
// the skip scheme and its bad-block list page in every page of its first
// good block. The algorithm hands the scheme the device's image size, so the
// list block is logical block 2008 on both layouts: the host holds a
// whole-device image and the job programs two windows of it, the image's
// first blocks and block 2008 (whose image data give way to the list page).
// Verify and read pass; a changed list byte fails verify on its socket
// alone; a socket with too many bad blocks fails alone; an offset that
// leaves no room is refused before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/TwoWindowJob.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kHead = 12;    // image blocks programmed from the start
constexpr uint32_t kList = 2008;  // the list block: 2048 - 40 bad blocks

// Among the data; the block the image starts on and one more; none; two
// neighbours among the data.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{{5}, {1, 9}, {}, {7, 8}}};

struct Variant {
    uint32_t id;
    const char* name;
    const char* signature;
    uint32_t listStart;
};
constexpr Variant kVariants[] = {
    {53, "Techsonic Mode4 style", "NAND128MMODE4", 19},
    {72, "Techsonic Mode5 style", "NAND002GMODE5", 20},
};

// The list page from the layout's rules.
sj::Page ListPage(const Variant& v, const std::vector<uint32_t>& bad) {
    sj::Page p(sj::kPageBytes, 0xFF);
    for (int i = 0; i < 13; ++i) p[size_t(i)] = uint8_t(v.signature[i]);
    p[13] = 0x00;
    const uint32_t c = uint32_t(bad.size()) + 1;
    p[16] = uint8_t(c);
    p[v.listStart - 2] = p[v.listStart - 1] = 0x00;
    if (v.id == 72) p[17] = uint8_t(c >> 8);
    uint32_t at = v.listStart;
    for (uint32_t b : bad) {
        p[at++] = uint8_t(b);
        p[at++] = uint8_t(b >> 8);
    }
    return p;
}

sj::DeviceExpect Expected(const sj::TwoWindows& w, const Variant& v,
                          const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kHead; ++l) e.Block(sj::NthGood(bad, l + 1), w.head, l);
    const sj::Page list = ListPage(v, bad);
    for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) e.PageIs(sj::NthGood(bad, 0), p, list);
    return e;
}

using Windows = sj::TwoWindows;
Windows MakeWindows() { return Windows(kHead, kList, 1, 53); }

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w, const Variant& v,
                                      const std::array<std::vector<uint32_t>, kSockets>& bad) {
    return sj::ProgramTwoWindows(job, w, v.id, bad);
}

}  // namespace

TEST(TechsonicListJob, ImageOneGoodBlockUpAndEachSocketsListOnItsFirstGoodBlock) {
    for (const Variant& v : kVariants)
        for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
            SCOPED_TRACE(std::to_string(v.id) + " " + path.name);
            sj::RigJob job(path);
            Windows w = MakeWindows();
            ASSERT_TRUE(Programmed(job, w, v, kBad));
            EXPECT_TRUE(
                job.Host().EventLogContains(std::string("Bad blocking scheme = ") + v.name));
            EXPECT_EQ(w.Verify(job), 0) << job.LastError();
            EXPECT_TRUE(job.Host().FailReports().empty());
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, v, kBad[s - 1])));
            }
            // Read gives back the image's head from each socket's blocks.
            std::vector<uint8_t> got(w.head.size(), 0x00);
            EXPECT_EQ(job.ReadWindow(0, got), 0) << job.LastError();
            EXPECT_TRUE(sj::ReadIs(got, w.head));
        }
}

TEST(TechsonicListJob, AChangedListByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        sj::RigJob job;
        Windows w = MakeWindows();
        ASSERT_TRUE(Programmed(job, w, v, kBad));
        ASSERT_EQ(w.Verify(job), 0) << job.LastError();
        // Socket 2's count byte (two bad blocks: 3) in page 40 of block 0.
        alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(2, 40, 16, 3, 0x02), [&] {
            EXPECT_NE(w.Verify(job), -1) << job.LastError();
        });
    }
}

// A socket whose list block has no place (block 0 bad), whose bad blocks
// exceed the reserve, or whose good blocks end before the image's last block
// with data fails alone with its text; the others are laid out as usual.
TEST(TechsonicListJob, ASocketWhoseLayoutCannotBeBuiltFailsAlone) {
    std::vector<uint32_t> many;
    for (uint32_t b = 100; b < 100 + sj::kMaxBad + 1; ++b) many.push_back(b);
    // Exactly the framework's limit: one good block too few for an image
    // that fills the room with data (image block 2007 holds data here).
    const std::vector<uint32_t> limit(many.begin(), many.end() - 1);
    const struct {
        std::vector<uint32_t> bad;
        const char* text;
        uint32_t topFirst;  // the image's blocks with data up there
    } cases[] = {
        {many, "To many bad blocks on Skt3, need:42 blocks", kList},
        {{0, 4}, "Block 0 is bad on Skt3", kList},
        {limit, "Not enough good blocks on Skt3 for image block 2007", kList - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sj::RigJob job;
        Windows w(kHead, c.topFirst, kList + 1 - c.topFirst, 53);
        std::array<std::vector<uint32_t>, kSockets> bad = kBad;
        bad[2] = c.bad;
        ASSERT_TRUE(Programmed(job, w, kVariants[0], bad));
        EXPECT_EQ(w.Verify(job), 0) << job.LastError();
        alone::ExpectFailedAlone(job, 3, c.text);
        if (c.topFirst != kList) continue;
        for (int s : {1, 2, 4})
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, kVariants[0], kBad[s - 1])))
                << "socket " << s;
    }
}

// Only image data needs a good block: image blocks past a short image (the
// algorithm hands the scheme the device's size, and Mode5 flags the last
// block of its count) or erased ones up to the room's end need none, so a
// socket at the framework's 40 bad blocks passes; its blocks whose walk
// runs past the device's end are left out there.
TEST(TechsonicListJob, ErasedImageBlocksAtTheRoomsEndNeedNoGoodBlock) {
    std::vector<uint32_t> forty;
    for (uint32_t b = 1; b <= sj::kMaxBad; ++b) forty.push_back(b);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        {
            SCOPED_TRACE("offset 3, a 30-block image");
            Job job;
            job.Set("Bad block handling type", v.id);
            job.Set("device blocks offset", 3);
            job.image = sj::PatternImage(30, 53);
            job.factoryBad[0] = forty;
            job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            EXPECT_TRUE(r.failReports.empty());
        }
        {
            SCOPED_TRACE("the whole-device image erased below the list block");
            sj::RigJob job;
            Windows w = MakeWindows();
            std::array<std::vector<uint32_t>, kSockets> bad = kBad;
            bad[2] = forty;
            ASSERT_TRUE(Programmed(job, w, v, bad));
            EXPECT_EQ(w.Verify(job), 0) << job.LastError();
            EXPECT_TRUE(job.Host().FailReports().empty());
            for (int s = 1; s <= kSockets; ++s)
                EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, v, bad[s - 1])))
                    << "socket " << s;
        }
    }
}

// A socket whose skip walk runs past the device's end with image data (too
// many bad blocks for the framework, the list cut at its maximum) fails
// alone; the job goes on for the others.
TEST(TechsonicListJob, AWalkPastTheDeviceFailsOnlyItsSocket) {
    struct Case {
        uint32_t id;
        uint32_t offset;
        uint32_t imageBlocks;
        uint32_t firstBad;
    };
    const Case cases[] = {{53, 0, 2009, 1}, {72, 3, 30, 100}, {72, 3, 30, 2007}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " bad from " + std::to_string(c.firstBad));
        Job job;
        job.Set("Bad block handling type", c.id);
        if (c.offset != 0) job.Set("device blocks offset", c.offset);
        job.image = sj::PatternImage(c.imageBlocks, 53);
        for (uint32_t b = c.firstBad; b <= c.firstBad + sj::kMaxBad; ++b)
            job.factoryBad[3].push_back(b);
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 1) << e2e::OpErrors(r) << e2e::Describe(r);
        alone::ExpectFailedAlone(r, 4, "To many bad blocks on Skt4");
    }
}

TEST(TechsonicListJob, AnOffsetLeavingNoRoomIsRefusedBeforeAnythingIsWritten) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        Job job;
        job.Set("Bad block handling type", v.id);
        job.Set("device blocks offset", 2008);
        job.image = sj::PatternImage(kHead, 53);
        job.factoryBad = kBad;
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 2);
        const OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr);
        EXPECT_TRUE(init->raised);
        EXPECT_EQ(init->error.code, host_error::kSetting);
        EXPECT_EQ(init->error.message, "Unexpected setting for BB: device blocks offset");
        e2e::ExpectNothingWritten(run, kHead);
    }
}
