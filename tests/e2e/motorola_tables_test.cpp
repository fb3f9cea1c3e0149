// "Motorola NAND" (174), whole jobs on the simulated devices: bad user
// blocks replaced from R0 = 2003 upwards, the five table blocks (logical
// 2003..2007) on each socket's five highest good blocks with its BBT and BBM
// pages, their sector codes and markers; the pool (2008..2047) never
// programmed. The host holds a whole-device image; the job programs its
// first blocks and the table blocks. Verify and read pass; a changed BBM
// byte fails verify on its socket alone; a socket with too many bad blocks
// fails alone; a marker offset on the mark list's end code is refused before
// anything is written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "sim/host/SimHost.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/TwoWindowJob.h"

namespace {

constexpr uint32_t kId = 174;
constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kHead = 12;
constexpr uint32_t kN = kDev - sj::kMaxBad;  // 2008: the tables are N - 5 .. N - 1
constexpr uint32_t kTables = kN - 5;
constexpr uint32_t kR0 = kTables;
const char* const kMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

// Among the data; the highest block (a table block) and a data block; none;
// a data block and the first replacement candidate.
const std::array<std::vector<uint32_t>, 4> kBad = {{{5}, {3, kDev - 1}, {}, {7, kR0}}};

using Windows = sj::TwoWindows;
Windows MakeWindows() { return Windows(kHead, kTables, 5, 174); }

// Bad user block -> the (j + 1)-th good block from R0.
std::vector<std::pair<uint32_t, uint32_t>> Moved(const std::vector<uint32_t>& bad) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t j = 0;
    for (uint32_t b : bad)
        if (b + 6 <= kN) out.push_back({b, sj::NthGood(bad, j++, kR0)});
    return out;
}

sj::Page Finished(sj::Page p, uint32_t page, uint32_t k) {
    for (uint32_t s = 0; s < 4; ++s)
        ecc::ECC_Hamming_3BYTE(&p[512 * s], &p[sj::kMainBytes + 40 + 3 * s], false);
    if (page == 0) {
        p[sj::kMainBytes + 1] = 0x00;
        std::memcpy(&p[sj::kPageBytes - 4], kMarkers[k], 4);
    }
    return p;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const Windows& w) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    const auto moved = Moved(bad);
    for (uint32_t l = 0; l < kHead; ++l) {
        uint32_t phys = l;
        for (const auto& [from, to] : moved)
            if (from == l) phys = to;
        e.Block(phys, w.head, l);
    }
    std::vector<sj::Page> bbm(3, sj::Page(sj::kPageBytes, 0xFF));
    sj::Page bbt(sj::kPageBytes, 0xFF);
    for (const auto& [b, r] : moved) {
        bbm[2 * b / 2048][2 * b % 2048] = uint8_t(r - kR0);
        bbm[2 * b / 2048][2 * b % 2048 + 1] = uint8_t((r - kR0) >> 8);
    }
    for (uint32_t b : bad) bbt[b / 4] = uint8_t(bbt[b / 4] & ~(3u << (2 * (b % 4))));
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t phys = sj::NthGoodFromTop(bad, k);
        for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
            sj::Page page(sj::kPageBytes, 0xFF);
            if (k >= 3 && p < 3) page = Finished(bbm[p], p, k);
            if (k < 3 && p < 1) page = Finished(bbt, p, k);
            e.PageIs(phys, p, page);
        }
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    return sj::ProgramTwoWindows(job, w, kId, bad);
}

}  // namespace

TEST(MotorolaTablesJob, ReplacementsAndEachSocketsTableBlocks) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        sj::RigJob job(path);
        Windows w = MakeWindows();
        ASSERT_TRUE(Programmed(job, w, kBad));
        EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = Motorola NAND"));
        EXPECT_EQ(w.Verify(job), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w)));
        }
        std::vector<uint8_t> got(w.head.size(), 0x00);
        EXPECT_EQ(job.ReadWindow(0, got), 0) << job.LastError();
        EXPECT_TRUE(sj::ReadIs(got, w.head));
    }
}

TEST(MotorolaTablesJob, AChangedMapByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    Windows w = MakeWindows();
    ASSERT_TRUE(Programmed(job, w, kBad));
    ASSERT_EQ(w.Verify(job), 0) << job.LastError();
    // Socket 4's BBM entry of block 7 (replacement 2004: 01 00) in its "m1Bb" copy.
    const uint32_t row = sj::NthGoodFromTop(kBad[3], 4) * sj::kPagesPerBlock;
    alone::ExpectChangedByteFailsVerifyAlone(
        job, {4, row / sj::kPagesPerBlock, row % sj::kPagesPerBlock, 14, 0x01, 0x00},
        [&] { EXPECT_NE(w.Verify(job), -1) << job.LastError(); });
}

TEST(MotorolaTablesJob, ASocketWithTooManyBadBlocksFailsAlone) {
    sj::RigJob job;
    Windows w = MakeWindows();
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[2].clear();
    for (uint32_t b = 100; b < 100 + sj::kMaxBad + 1; ++b) bad[2].push_back(b);
    ASSERT_TRUE(Programmed(job, w, bad));
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 3, "To many bad blocks on Skt3, need:42 blocks");
    for (int s : {1, 2, 4}) EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w)));
}

TEST(MotorolaTablesJob, AMarkerOffsetOnTheListsEndIsRefusedBeforeAnythingIsWritten) {
    sj::RigJob job;
    Windows w = MakeWindows();
    job.Host().SettingSet("Special BB Mark Valid", 1);
    job.Host().SettingSet("Bad Block Marker Offset", 63);
    EXPECT_FALSE(Programmed(job, w, kBad));
    EXPECT_NE(
        job.LastError().find(
            "error 553 (BBMgr_Motorola_NAND): Unexpected setting for BB: Bad Block Marker Offset"),
        std::string::npos)
        << job.LastError();
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(job.Device(s).Stats().programs, 0u) << "socket " << s;
}
