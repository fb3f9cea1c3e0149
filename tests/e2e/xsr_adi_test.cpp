// "XSR with ADI solution" end to end on this system's device: the boot code
// on the first good blocks of blocks 0-7, the locked and unlocked blocks in
// place or on their replacements from the RBA, and each socket's six
// special blocks from the RBA start (the image ends at the RBA's end) with
// the UPCB page, the partition record, the maps and the map without
// entries, each chunk with the 3-byte code of its page's first sector.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/gbbm_layout.h"
#include "tests/e2e/xsr_layout.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace xsr_e2e;

namespace {

constexpr uint32_t kId = 172;
constexpr uint32_t kBoot = 3;       // "BootCode SizeBlock"
constexpr uint32_t kUnlocked = 10;  // locked area 8-9
constexpr uint32_t kRbaStart = 2000;
constexpr uint32_t kRbaSize = 48;
constexpr uint32_t kImageFileBlocks = 12;
const std::map<uint32_t, uint8_t> kMark = {{0, 0x00}};
const uint8_t kMapHead[4] = {0xFE, 0xFC, 0x01, 0x00};

// Per socket (1..4): a boot block, a locked block and the second RBA block;
// none; an unlocked block and the last block; a padding block, both locked
// blocks and the third RBA block (the first UPCB).
const std::array<std::vector<uint32_t>, 4> kBad = {{
    {1, 9, 2001},
    {},
    {10, 2047},
    {5, 8, 9, 2002},
}};
const std::vector<Part> kParts = {{7, 1, 8, 2}, {8, 2, 10, 1990}};

// The job over two windows of the device's image: its first blocks and the
// six special blocks after the RBA start (the image's own data there are
// never used).
struct Windows {
    std::vector<uint8_t> head = sj::PatternImage(kImageFileBlocks, kId, {0, 1});
    std::vector<uint8_t> special = std::vector<uint8_t>(6 * sj::kBlockBytes, 0x5A);
    int Program(sj::RigJob& job) {
        const int r = job.ProgramWindow(0, head);
        return r != 0 ? r : job.ProgramWindow(kRbaStart, special);
    }
    int Verify(sj::RigJob& job) {
        const int r = job.VerifyWindow(0, head);
        return r != 0 ? r : job.VerifyWindow(kRbaStart, special);
    }
};

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, kMark);
    job.StartWindowed(kId);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (job.Erase() != 0) return ::testing::AssertionFailure() << "erase: " << job.LastError();
    if (w.Program(job) != 0) return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

void SettingsSet(sim::SimHost& h) {
    h.SettingSet("Unlocked area: Start block", kUnlocked);
    h.SettingSet("RBA area: Start block", kRbaStart);
    h.SettingSet("RBA area: Number of blocks", kRbaSize);
    h.SettingSet("BootCode SizeBlock", kBoot);
    h.SettingSet("Partition Table Format start size", 0);
    PartitionsSet(h, kParts);
}

// Chunk of a large page: 0-4 FF, 5 FE, 6-7 FF, the 3-byte code, then FF.
std::vector<uint8_t> ChunkOf(const Sector& first) { return Chunk(Code3(first.data(), false)); }

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const std::vector<uint8_t>& img) {
    const Layout6 l = Layout6Of(bad, kUnlocked, kRbaStart, 8);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.MarksAt(b, kMark);
    // Boot code: the good blocks from 0 up, block 0 never skipped.
    uint32_t phys = 0;
    for (uint32_t b = 0; b < kBoot; ++b, ++phys) {
        while (phys != 0 && sj::IsBad(bad, phys)) ++phys;
        e.Block(phys, img, b);
    }
    for (uint32_t b = 8; b < kImageFileBlocks; ++b) e.Block(PhysicalOf(l, b), img, b);
    const sj::Page blank(sj::kPageBytes, 0xFF);
    for (uint32_t blk : l.special)
        for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg) e.PageIs(blk, pg, blank);
    const char kSig[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
    const Sector upcb = ControlSector("ULOCKPCH", l.special[3]);
    const Sector lpcb = ControlSector("LOCKPCHD", l.special[5]);
    const Sector part = PartSector(kSig, 0x00010000, 2, kParts, 0xFF);
    Sector empty(512, 0xFF);
    std::copy(kMapHead, kMapHead + 4, empty.begin());
    const Sector blankSector(512, 0xFF);
    auto page = [&](const Sector& a, const Sector& b, bool bBlank) {
        const Sector* s[4] = {&a, &a, &b, &b};
        const std::vector<uint8_t> cb = bBlank ? kBlankChunk : ChunkOf(b);
        const std::vector<uint8_t> c[4] = {ChunkOf(a), ChunkOf(a), cb, cb};
        return Assembled(s, c);
    };
    e.PageIs(l.special[2], 0, page(upcb, blankSector, true));
    e.PageIs(l.special[2], 1,
             page(MapSector(l.repl, kUnlocked, kRbaStart, kRbaStart, 0, kMapHead), empty, false));
    e.PageIs(l.special[4], 0, page(lpcb, part, false));
    e.PageIs(l.special[4], 1,
             page(MapSector(l.repl, 8, kUnlocked, kRbaStart, 0, kMapHead), empty, false));
    return e;
}

}  // namespace

TEST(AdiXsrJob, BootCodeOnGoodBootBlocksAndEachSocketsSpecialBlocksCarryItsPages) {
    sj::RigJob job;
    SettingsSet(job.Host());
    Windows w;
    ASSERT_TRUE(Programmed(job, w, kBad));
    const std::vector<uint8_t>& img = w.head;
    EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = XSR with ADI solution"));
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], img)));
    }
}

TEST(AdiXsrJob, OneChangedCodeByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    SettingsSet(job.Host());
    Windows w;
    ASSERT_TRUE(Programmed(job, w, kBad));
    // Socket 1's unlocked map page: the code of the map without entries.
    const Layout6 l = Layout6Of(kBad[0], kUnlocked, kRbaStart, 8);
    const uint32_t row = l.special[2] * sj::kPagesPerBlock + 1;
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(1, row, 2048 + 32 + 8, 0x04),
        [&] { EXPECT_EQ(w.Verify(job), 0) << job.LastError(); }, 1);
}

TEST(AdiXsrJob, ASocketWithMoreBootBadBlocksThanPaddingFailsAlone) {
    sj::RigJob job;
    SettingsSet(job.Host());
    job.Host().SettingSet("BootCode SizeBlock", 6);  // two blocks of padding
    std::array<std::vector<uint32_t>, 4> bad;
    bad[1] = {2, 4, 6};
    bad[2] = {3};
    Windows w;
    ASSERT_TRUE(Programmed(job, w, bad));
    // Socket 2 is DUT 3, socket entry 2, which the text shows as 2.
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    alone::ExpectFailedAlone(
        job, 2,
        "There are too many bad blocks in BootLoader Area on the device need:3 blocks of padding "
        "on DUT2 \n");
    EXPECT_EQ(job.Device(2).Stats().programs, 0u);
}

TEST(AdiXsrJob, BadSettingsAreRefusedBeforeAnythingIsWritten) {
    ExpectEachRefused(
        kId,
        {{"Unlocked area: Start block", kUnlocked},
         {"RBA area: Start block", kRbaStart},
         {"RBA area: Number of blocks", kRbaSize},
         {"BootCode SizeBlock", kBoot}},
        {
            {"boot code filling the boot area", "BootCode SizeBlock", 8,
             "bootloader block size overlaps with XSR area"},
            {"an unlocked area inside the boot area", "Unlocked area: Start block", 7,
             "Start of second partition is below UBA start"},
            {"an RBA that ends before the image", "RBA area: Start block", 1990,
             "Unexpected setting for BB: RBA area: Start block = 1990, the image of 2048 blocks "
             "must end at the end of the RBA area"},
            {"an RBA without room for the six special blocks", "RBA area: Number of blocks", 5,
             "Unexpected setting for BB: RBA area: Number of blocks = 5, the page control blocks "
             "need 6"},
        });
}
