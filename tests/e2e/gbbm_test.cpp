// "Samsung GBBM2" end to end: the image placed one to one from the UBA start
// with each socket's bad blocks replaced from the reserved block area, and
// the page-control and block-map pages in each socket's own special blocks,
// read back from the simulated devices. The pages have a placement on pages
// of 1024 words (a 16-bit device of 2048 + 64 bytes a page); on this
// system's 8-bit device the scheme places the image and then refuses the
// first page of a special block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/e2e/gbbm_layout.h"
#include "alg/include/ResultCodes.h"

using namespace sim::runner;
using namespace gbbm_e2e;

namespace {

constexpr uint32_t kId = 33;
// A whole 16-bit word 0 of the spare area cleared: the factory's mark.
const std::map<uint32_t, uint8_t> kMark = {{0, 0x00}, {1, 0x00}};

// What the socket's device holds after the job.
sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const std::vector<uint8_t>& img,
                          bool swapped) {
    const Layout l = LayoutOf(bad, kUnlocked, kRbaStart);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.MarksAt(b, kMark);
    for (uint32_t b = 0; b < kL; ++b) e.Block(PhysicalOf(l, kUba, b), img, b);
    auto page = [&](sj::Page p) {
        if (swapped) Swap16(p);
        return p;
    };
    const sj::Page blank(sj::kPageBytes, 0xFF);
    for (uint32_t blk : {l.upcb1, l.upcb2, l.lpcb})
        for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg) e.PageIs(blk, pg, blank);
    e.PageIs(l.upcb1, 0, Assembled(page(ControlPage("ULOCKPCH", l.upcb2)), false, nullptr));
    e.PageIs(l.upcb1, 1,
             Assembled(page(MapPage(l, kUnlocked, kRbaStart, kRbaStart)), true, nullptr));
    e.PageIs(l.lpcb, 0,
             Assembled(page(ControlPage("LOCKPCHD", l.lpcb)), false, sj::PageAt(img, kL + 2, 0)));
    e.PageIs(l.lpcb, 1, Assembled(page(MapPage(l, 0, kUnlocked, kRbaStart)), true, nullptr));
    return e;
}

}  // namespace

TEST(Gbbm2Job, ImagePlacedFromTheUbaAndEachSocketsControlPagesInItsOwnSpecialBlocks) {
    for (int dataFlag : {1, 0}) {
        SCOPED_TRACE("data flag 8 = " + std::to_string(dataFlag));
        sj::RigJob job(sj::kPagePaths[0], true);
        AreaSettingsSet(job.Host());
        job.Host().DataFlagSet(8, dataFlag);
        const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, kId, {0, 1});
        ASSERT_TRUE(Programmed(job, kId, img, kBad, kMark));
        EXPECT_EQ(job.Verify(), 0) << job.LastError();
        std::vector<uint8_t> back;
        ASSERT_EQ(job.Read(back), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], img, dataFlag == 0)));
        }
        // Read covers the image blocks only.
        EXPECT_TRUE(sj::ReadHolds(back, img, [](uint32_t b) { return b < kL; }));
    }
}

TEST(Gbbm2Job, OneChangedControlByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job(sj::kPagePaths[0], true);
    AreaSettingsSet(job.Host());
    ASSERT_TRUE(Programmed(job, kId, sj::PatternImage(kImageBlocks, kId, {0, 1}), kBad, kMark));
    // Socket 3's unlocked map: the replacement field of its first entry.
    const Layout l = LayoutOf(kBad[2], kUnlocked, kRbaStart);
    const uint32_t row = l.upcb1 * sj::kPagesPerBlock + 1;
    ASSERT_EQ(job.Device(3).PageGet(row)[6], uint8_t(l.repl.at(1990) - kRbaStart));
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(3, row, 6, 0x01),
        [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);
}

TEST(Gbbm2Job, ASocketWithMoreBadBlocksThanTheRbaCanReplaceFailsAlone) {
    sj::RigJob job(sj::kPagePaths[0], true);
    AreaSettingsSet(job.Host());
    job.MarksSet(4, 1962, kMark);
    const std::vector<uint8_t> img =
        ExpectRbaOverflowFailsAlone(job, kId, 2, {1961, 1962, 1963, 1964, 1965, 1966}, kMark);
    // Socket 4's bad block takes the highest good block below the LPCB.
    EXPECT_EQ(job.Device(4).PageGet(2046 * sj::kPagesPerBlock + 5),
              sj::PageCopy(img, 1962 - kUba, 5));
}

TEST(Gbbm2Job, OnThisDeviceTheImageIsPlacedAndTheFirstSpecialPageIsRefused) {
    Job job;
    job.Set("Bad block handling type", kId);
    job.Set("Unlocked area: Start block", kUnlocked);
    job.Set("RBA area: Start block", kRbaStart);
    job.Set("RBA area: Number of blocks", kRbaSize);
    job.Set("UBA area: Start block", kUba);
    job.Set("OS: Start block", 0);
    job.Set("OS: Number of blocks", 0);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = {{{1965, 2000}, {}, {1990, 2047}, {1000, 1961}}};
    job.ops = {OpKind::Program};
    JobRun run(job);
    const JobResult& r = run.Run();
    const OpResult* prog = r.Op("program");
    ASSERT_NE(prog, nullptr);
    ASSERT_TRUE(prog->raised);
    EXPECT_EQ(prog->error.code, host_error::kAlgInternal);
    EXPECT_EQ(prog->error.message, "Under development.");
    for (int s = 1; s <= 4; ++s) {
        const Layout l = LayoutOf(job.factoryBad[s - 1], kUnlocked, kRbaStart);
        std::map<uint32_t, uint32_t> placed;
        for (uint32_t b = 0; b < kL; ++b) placed[PhysicalOf(l, kUba, b)] = b;
        e2e::ExpectDeviceHolds(run, s, placed, job.image);
    }
}

TEST(Gbbm2Job, ALayoutThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
    Job job;
    job.Set("Bad block handling type", kId);
    job.Set("Unlocked area: Start block", kUnlocked);
    job.Set("RBA area: Start block", 1990);  // ends at block 2037
    job.Set("RBA area: Number of blocks", kRbaSize);
    job.Set("UBA area: Start block", kUba);
    job.Set("OS: Start block", 0);
    job.Set("OS: Number of blocks", 0);
    job.image = e2e::PatternImage(4);
    job.ops = {OpKind::Erase, OpKind::Program};
    ExpectRefusedAtInitialize(job, "RBA area is not at the end of the device");
}
