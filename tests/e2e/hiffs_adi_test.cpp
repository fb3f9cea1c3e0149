// "ADI With HiFFS System" (163) end to end on the four-socket rig. The
// image covers the device; the job programs its first blocks and its two
// map blocks (2006 and 2007) in two windows: the boot code on the socket's
// first good blocks (padding blocks unprogrammed), every other image block
// in its own block or on its replacement from the device's top down, and
// the map blocks in the first good blocks of the reserved area (2006 up),
// page 0 the map page with its spare codes built here from the layout's
// rules, the other pages erased. Verify and read pass; a changed spare code
// fails verify on its socket alone; sockets whose boot area or reserved
// area cannot take their bad blocks fail alone; bad settings are refused
// before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/ftl/HiffsRef.h"
#include "tests/e2e/hiffs_job.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 163;
constexpr uint32_t kBoot = 5;  // "BootCode SizeBlock": three blocks of padding
using hiffs_e2e::kHead;
using hiffs_e2e::Windows;

// Per socket: a boot block, a data block and the top block; none; a data
// block and the first reserved block (the maps move up); a boot block, two
// data blocks and a block inside the reserved area.
const std::array<std::vector<uint32_t>, 4> kBad = {{
    {3, 12, 2047},
    {},
    {15, 2006},
    {1, 9, 10, 2020},
}};

std::set<uint32_t> SetOf(const std::vector<uint32_t>& v) { return {v.begin(), v.end()}; }

// Physical block of map copy c: the c-th good block from 2006.
uint32_t MapBlock(const std::set<uint32_t>& bad, uint32_t c) {
    return testsupport::NthGood(bad, c, 2048, 2006);
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& badList, const Windows& w) {
    const std::set<uint32_t> bad = SetOf(badList);
    const std::vector<uint32_t> entries = hiffsref::AdiEntries(bad, 2048, 40, 2);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t b = 0; b < kBoot; ++b) e.Block(testsupport::NthGood(bad, b, 2048), w.head, b);
    for (uint32_t b = 8; b < kHead; ++b) {
        uint32_t phys = b;
        for (uint32_t j = 0; j < entries.size(); ++j)
            if (bad.count(b) && entries[j] == b) phys = 2006 + j;
        e.Block(phys, w.head, b);
    }
    for (uint32_t c = 0; c < 2; ++c) {
        const uint32_t blk = MapBlock(bad, c);
        e.PageIs(blk, 0, hiffsref::AdiPage(entries, c, 0, 2048, 64, 1));
        for (uint32_t p = 1; p < sj::kPagesPerBlock; ++p)
            e.PageIs(blk, p, sj::Page(sj::kPageBytes, 0xFF));
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    return hiffs_e2e::Programmed(job, kId, w, bad,
                                 {{"HiFFS Version", 0}, {"BootCode SizeBlock", kBoot}});
}

}  // namespace

TEST(HiffsAdiJob, BootCodeDataReplacementsAndEachSocketsMapPagesLandAsTheLayoutSays) {
    sj::RigJob job;
    Windows w(kId);
    ASSERT_TRUE(Programmed(job, w, kBad));
    EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = ADI With HiFFS System"));
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w)));
    }
    // Read gives every programmed image block back (what it reads for the
    // padding blocks is whatever lies where the boot walk puts them).
    std::vector<uint8_t> back(w.head.size(), 0x00);
    ASSERT_EQ(job.ReadWindow(0, back), 0) << job.LastError();
    for (uint32_t b = 0; b < kHead; ++b) {
        if (b >= kBoot && b < 8) continue;
        const size_t at = size_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(
            std::equal(back.begin() + at, back.begin() + at + sj::kBlockBytes, w.head.begin() + at))
            << "image block " << b;
    }
}

TEST(HiffsAdiJob, OneChangedSpareCodeByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    Windows w(kId);
    ASSERT_TRUE(Programmed(job, w, kBad));
    // Socket 3's copy 1 (in 2008: its 2006 is bad), a byte of its main-area code.
    const uint32_t row = MapBlock(SetOf(kBad[2]), 1) * sj::kPagesPerBlock;
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(3, row, 2048 + 9, 0x10),
        [&] { EXPECT_EQ(w.Verify(job), 0) << job.LastError(); }, 1);
}

TEST(HiffsAdiJob, ASocketWhoseBadBlocksTheLayoutCannotTakeFailsAlone) {
    std::vector<uint32_t> crowded = {2006};  // the maps move up, 2006 takes a replacement
    for (uint32_t b = 100; b < 139; ++b) crowded.push_back(b);
    struct Case {
        const char* what;
        int socket;
        std::vector<uint32_t> bad;
        const char* text;
    } cases[] = {
        {"more boot bad blocks than padding",
         2,
         {1, 2, 3, 4},
         "There are too many bad blocks in boot partition on the device need:3 blocks of padding "
         "on DUT2 \n"},
        {"replacements reaching the map blocks", 4, crowded,
         "Reserved area too small for the map blocks and the replacements of 40 bad blocks on "
         "DUT4 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<std::vector<uint32_t>, 4> bad = kBad;
        bad[c.socket - 1] = c.bad;
        sj::RigJob job;
        Windows w(kId);
        ASSERT_TRUE(Programmed(job, w, bad));
        EXPECT_EQ(w.Verify(job), 0) << job.LastError();
        alone::ExpectFailedAlone(job, c.socket, c.text);
        EXPECT_EQ(job.Device(c.socket).Stats().programs, 0u);
        for (int s = 1; s <= 4; ++s) {
            if (s != c.socket) {
                EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w))) << s;
            }
        }
    }
}

TEST(HiffsAdiJob, BadSettingsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, uint32_t>> settings;
        const char* error;
    } cases[] = {
        {"no HiFFS Version",
         {{"BootCode SizeBlock", kBoot}},
         "error 553 (BBMgr_HiFFS_ADI): Missing parameter: HiFFS Version"},
        {"boot code longer than the boot area",
         {{"HiFFS Version", 2}, {"BootCode SizeBlock", 9}},
         "error 553 (BBMgr_HiFFS_ADI): Unexpected setting for BB: BootCode SizeBlock = 9, the "
         "boot area has 8 blocks"},
        {"more map copies than the device has blocks",
         {{"HiFFS Version", 2009}, {"BootCode SizeBlock", kBoot}},
         "error 553 (BBMgr_HiFFS_ADI): RBA area exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sj::RigJob job;
        for (const auto& [n, v] : c.settings) job.Host().SettingSet(n, v);
        job.StartWindowed(kId);
        EXPECT_FALSE(job.PowerUp());
        EXPECT_EQ(job.LastError(), c.error);
        EXPECT_EQ(job.Host().FlagsUpdateCount(), 0u);
        for (int s = 1; s <= 4; ++s) {
            EXPECT_EQ(job.Device(s).Stats().programs, 0u) << s;
            EXPECT_EQ(job.Device(s).Stats().erases, 0u) << s;
        }
    }
}
