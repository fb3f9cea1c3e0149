// "Samsung GBBM2 XSR" end to end. Its pages have a placement on pages of
// 1024 words (a 16-bit device of 2048 + 64 bytes a page): the GBBM2 layout
// with the partition page beside the LPCB page and every chunk carrying the
// code of its sector; the locked map's header FE FC 00 00. On this system's
// 8-bit device the scheme places the image and then refuses the first page
// of a special block.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/gbbm_layout.h"
#include "tests/e2e/xsr_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"

namespace {

using gbbm_e2e::kBad;
using gbbm_e2e::kImageBlocks;
using gbbm_e2e::kL;
using gbbm_e2e::kRbaSize;
using gbbm_e2e::kRbaStart;
using gbbm_e2e::kUba;
using gbbm_e2e::kUnlocked;
using xsr_e2e::Sector;

constexpr uint32_t kId = 262;
const std::map<uint32_t, uint8_t> kMark = {{0, 0x00}, {1, 0x00}};
const uint8_t kUnlockedHead[4] = {0xFE, 0xFC, 0x01, 0x00};
const uint8_t kLockedHead[4] = {0xFE, 0xFC, 0x00, 0x00};
// Partition 1 at block 0, 2 at block 20; "Partition 3 ID" missing: two
// partitions read, one of them above block 0, two records.
const std::vector<xsr_e2e::Part> kParts = {{0xA1, 0x01, 0, 20}, {0xA2, 0x02, 20, 20}};

void SettingsSet(sim::SimHost& h) {
    h.SettingSet("Unlocked area: Start block", kUnlocked);
    h.SettingSet("RBA area: Start block", kRbaStart);
    h.SettingSet("RBA area: Number of blocks", kRbaSize);
    h.SettingSet("UBA area: Start block", kUba);
    h.SettingSet("Partition Table Format start size", 0);
    xsr_e2e::PartitionsSet(h, kParts);
}

// A source page as the target reads it: the sector, 0x00 or 0xFF to the end
// of the main area, the large-page spare bytes; words swapped on request.
sj::Page SourcePage(const Sector& first, uint8_t mainFill, bool swapped) {
    sj::Page p(sj::kPageBytes, 0xFF);
    std::fill(p.begin(), p.begin() + sj::kMainBytes, mainFill);
    std::copy(first.begin(), first.end(), p.begin());
    p[sj::kMainBytes + 5] = 0xFE;
    if (swapped) gbbm_e2e::Swap16(p);
    return p;
}

// Each chunk's bytes 8-11: the code of the sector with the 16-bit halves of
// its 4-byte groups exchanged, the bytes of both words then exchanged.
sj::Page WithCodes(sj::Page p) {
    for (int i = 0; i < 4; ++i) {
        Sector copy(p.begin() + 512 * i, p.begin() + 512 * (i + 1));
        for (size_t g = 0; g < 512; g += 4) {
            std::swap(copy[g], copy[g + 2]);
            std::swap(copy[g + 1], copy[g + 3]);
        }
        const std::vector<uint8_t> e = xsr_e2e::CodeGenM(copy.data());
        uint8_t* c = &p[2048 + 16 * i];
        c[8] = e[1];
        c[9] = e[0];
        c[10] = c[11];
        c[11] = e[2];
    }
    return p;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const std::vector<uint8_t>& img,
                          bool swapped) {
    const gbbm_e2e::Layout l = gbbm_e2e::LayoutOf(bad, kUnlocked, kRbaStart);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.MarksAt(b, kMark);
    for (uint32_t b = 0; b < kL; ++b) e.Block(gbbm_e2e::PhysicalOf(l, kUba, b), img, b);
    const sj::Page blank(sj::kPageBytes, 0xFF);
    for (uint32_t blk : {l.upcb1, l.upcb2, l.lpcb})
        for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg) e.PageIs(blk, pg, blank);
    const sj::Page upcb = SourcePage(xsr_e2e::ControlSector("ULOCKPCH", l.upcb2), 0xFF, swapped);
    const sj::Page lpcb = SourcePage(xsr_e2e::ControlSector("LOCKPCHD", l.lpcb), 0xFF, swapped);
    const char kSig[8] = {'P', 'A', 'R', 'T', 'I', 0, 0, 0};
    const sj::Page part =
        SourcePage(xsr_e2e::PartSector(kSig, 0x00011000, 2, kParts, 0x00), 0x00, swapped);
    auto map = [&](uint32_t first, uint32_t end, const uint8_t head[4]) {
        return SourcePage(xsr_e2e::MapSector(l.repl, first, end, kRbaStart, 0, head), 0xFF,
                          swapped);
    };
    // UPCB #1 page 0: sectors 2 and 3 carry 01 F8 00 00 at bytes 4-7 and
    // their chunks 0xFE at byte 4.
    sj::Page p0 = gbbm_e2e::Assembled(upcb, false, nullptr);
    for (int i = 2; i < 4; ++i) {
        const uint8_t mark[4] = {0x01, 0xF8, 0x00, 0x00};
        std::copy(mark, mark + 4, &p0[512 * i + 4]);
        p0[2048 + 16 * i + 4] = 0xFE;
    }
    e.PageIs(l.upcb1, 0, WithCodes(p0));
    e.PageIs(
        l.upcb1, 1,
        WithCodes(gbbm_e2e::Assembled(map(kUnlocked, kRbaStart, kUnlockedHead), true, nullptr)));
    sj::Page lp = gbbm_e2e::Assembled(lpcb, false, nullptr);
    for (int i = 2; i < 4; ++i) {
        std::copy(part.begin(), part.begin() + 512, &lp[512 * i]);
        std::copy(part.begin() + 2048, part.begin() + 2064, &lp[2048 + 16 * i]);
    }
    e.PageIs(l.lpcb, 0, WithCodes(lp));
    e.PageIs(l.lpcb, 1,
             WithCodes(gbbm_e2e::Assembled(map(0, kUnlocked, kLockedHead), true, nullptr)));
    return e;
}

}  // namespace

TEST(Gbbm2XsrJob, OnSixteenBitPagesEachSocketsPagesCarryTheirSectorCodes) {
    for (int dataFlag : {1, 0}) {
        SCOPED_TRACE("data flag 8 = " + std::to_string(dataFlag));
        sj::RigJob job(sj::kPagePaths[0], true);
        SettingsSet(job.Host());
        job.Host().DataFlagSet(8, dataFlag);
        const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, kId, {0, 1});
        ASSERT_TRUE(gbbm_e2e::Programmed(job, kId, img, kBad, kMark));
        EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = Samsung GBBM2 XSR"));
        EXPECT_EQ(job.Verify(), 0) << job.LastError();
        std::vector<uint8_t> back;
        ASSERT_EQ(job.Read(back), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], img, dataFlag == 0)));
        }
        EXPECT_TRUE(sj::ReadHolds(back, img, [](uint32_t b) { return b < kL; }));
    }
}

TEST(Gbbm2XsrJob, OneChangedPartitionByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job(sj::kPagePaths[0], true);
    SettingsSet(job.Host());
    ASSERT_TRUE(
        gbbm_e2e::Programmed(job, kId, sj::PatternImage(kImageBlocks, kId, {0, 1}), kBad, kMark));
    const gbbm_e2e::Layout l = gbbm_e2e::LayoutOf(kBad[1], kUnlocked, kRbaStart);
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(2, l.lpcb * sj::kPagesPerBlock, 1024 + 12, 0x01),
        [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);
}

TEST(Gbbm2XsrJob, ASocketWithMoreBadBlocksThanTheRbaCanReplaceFailsAlone) {
    sj::RigJob job(sj::kPagePaths[0], true);
    SettingsSet(job.Host());
    gbbm_e2e::ExpectRbaOverflowFailsAlone(job, kId, 4, {1961, 1962, 1963, 1964, 1965, 1966}, kMark);
}

TEST(Gbbm2XsrJob, OnThisDeviceTheImageIsPlacedAndTheFirstSpecialPageIsRefused) {
    sim::runner::Job job;
    job.Set("Bad block handling type", kId);
    job.Set("Unlocked area: Start block", kUnlocked);
    job.Set("RBA area: Start block", kRbaStart);
    job.Set("RBA area: Number of blocks", kRbaSize);
    job.Set("UBA area: Start block", kUba);
    job.Set("Partition Table Format start size", 0);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = {{{1965, 2000}, {}, {1990, 2047}, {1000, 1961}}};
    job.ops = {sim::runner::OpKind::Program};
    sim::runner::JobRun run(job);
    const sim::runner::JobResult& r = run.Run();
    const sim::runner::OpResult* prog = r.Op("program");
    ASSERT_NE(prog, nullptr);
    ASSERT_TRUE(prog->raised);
    EXPECT_EQ(prog->error.code, host_error::kAlgInternal);
    EXPECT_EQ(prog->error.message, "Under development.");
    for (int s = 1; s <= 4; ++s) {
        const gbbm_e2e::Layout l = gbbm_e2e::LayoutOf(job.factoryBad[s - 1], kUnlocked, kRbaStart);
        std::map<uint32_t, uint32_t> placed;
        for (uint32_t b = 0; b < kL; ++b) placed[gbbm_e2e::PhysicalOf(l, kUba, b)] = b;
        e2e::ExpectDeviceHolds(run, s, placed, job.image);
    }
}
