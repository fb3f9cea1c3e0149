// "Samsung GBBM2.2 For PIA File" end to end on this system's device: the
// image placed from the UBA start with each socket's bad blocks replaced
// from the RBA; the UPCB page and unlocked map in each socket's first UPCB,
// the LPCB page, the partition record (starts and lengths given in bytes)
// and the locked map in its first LPCB, each chunk with the 4-byte code of
// its page's first sector; verify and read over the special blocks too.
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

constexpr uint32_t kId = 77;
constexpr uint32_t kUba = gbbm_e2e::kUba;
constexpr uint32_t kUnlocked = gbbm_e2e::kUnlocked;
constexpr uint32_t kRbaStart = gbbm_e2e::kRbaStart;
constexpr uint32_t kRbaSize = gbbm_e2e::kRbaSize;
constexpr uint32_t kL = gbbm_e2e::kL;
constexpr uint32_t kBlockMain = sj::kPagesPerBlock * sj::kMainBytes;  // 128 KiB
const std::map<uint32_t, uint8_t> kMark = {{0, 0x00}};
const uint8_t kMapHead[4] = {0xFE, 0xFC, 0x01, 0x00};

const std::array<std::vector<uint32_t>, 4> kBad = {{
    {1965, 2000},
    {},
    {1990, 2002, 2047},
    {1000, 1961, 1970, 2046},
}};

// Partition 1 at 0, 2 at 1 MiB, 3 one byte short of nine blocks (8 when
// counted in blocks): three records.
const std::vector<Part> kGiven = {{1, 0x10, 0, 8 * kBlockMain},
                                  {2, 0x20, 8 * kBlockMain, 16 * kBlockMain},
                                  {3, 0x30, 9 * kBlockMain - 1, kBlockMain}};
const std::vector<Part> kRecords = {{1, 0x10, 0, 8}, {2, 0x20, 8, 16}, {3, 0x30, 8, 1}};

void SettingsSet(sim::SimHost& h) {
    h.SettingSet("Unlocked area: Start block", kUnlocked);
    h.SettingSet("RBA area: Start block", kRbaStart);
    h.SettingSet("RBA area: Number of blocks", kRbaSize);
    h.SettingSet("UBA area: Start block", kUba);
    h.SettingSet("Partition Table Format start size", 1);
    PartitionsSet(h, kGiven);
}

std::vector<uint8_t> ChunkOf(const Sector& first) {
    std::vector<uint8_t> c = Chunk(Code4(first.data()));
    return c;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const std::vector<uint8_t>& img) {
    const Layout6 l = Layout6Of(bad, kUnlocked, kRbaStart);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.MarksAt(b, kMark);
    for (uint32_t b = 0; b < kL; ++b) e.Block(PhysicalOf(l, kUba + b), img, b);
    const sj::Page blank(sj::kPageBytes, 0xFF);
    for (uint32_t blk : l.special)
        for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg) e.PageIs(blk, pg, blank);
    const char kSig[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
    const Sector upcb = ControlSector("ULOCKPCH", l.special[3]);
    const Sector lpcb = ControlSector("LOCKPCHD", l.special[4]);
    const Sector part = PartSector(kSig, 0x00011000, 3, kRecords, 0xFF);
    const Sector blankSector(512, 0xFF);
    {
        const Sector* s[4] = {&upcb, &upcb, &blankSector, &blankSector};
        const std::vector<uint8_t> c[4] = {ChunkOf(upcb), ChunkOf(upcb), kBlankChunk, kBlankChunk};
        e.PageIs(l.special[2], 0, Assembled(s, c));
    }
    {
        const Sector* s[4] = {&lpcb, &lpcb, &part, &part};
        const std::vector<uint8_t> c[4] = {ChunkOf(lpcb), ChunkOf(lpcb), ChunkOf(part),
                                           ChunkOf(part)};
        e.PageIs(l.special[4], 0, Assembled(s, c));
    }
    // A map page: its sector twice, then its header alone twice; every
    // chunk the map page's own.
    auto map = [&](uint32_t first, uint32_t end) {
        const Sector m = MapSector(l.repl, first, end, kRbaStart, 0, kMapHead);
        Sector head(512, 0xFF);
        std::copy(m.begin(), m.begin() + 4, head.begin());
        const Sector* s[4] = {&m, &m, &head, &head};
        const std::vector<uint8_t> c = ChunkOf(m);
        const std::vector<uint8_t> cs[4] = {c, c, c, c};
        return Assembled(s, cs);
    };
    e.PageIs(l.special[2], 1, map(kUnlocked, kRbaStart));
    e.PageIs(l.special[4], 1, map(0, kUnlocked));
    return e;
}

}  // namespace

TEST(PiaJob, ImagePlacedAndEachSocketsPagesWithTheirCodes) {
    sj::RigJob job;
    SettingsSet(job.Host());
    const std::vector<uint8_t> img = sj::PatternImage(kL + 6, kId, {0, 1});
    ASSERT_TRUE(gbbm_e2e::Programmed(job, kId, img, kBad, kMark));
    EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = Samsung GBBM2.2 For PIA File"));
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    std::vector<uint8_t> back;
    ASSERT_EQ(job.Read(back), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], img)));
    }
    // Read covers the special blocks too: the read socket's UPCB page is
    // logical block L + 2's page 0.
    const std::vector<uint8_t> got(back.begin(), back.begin() + size_t(kL) * sj::kBlockBytes);
    EXPECT_TRUE(sj::ReadIs(
        got, std::vector<uint8_t>(img.begin(), img.begin() + size_t(kL) * sj::kBlockBytes)));
    const uint8_t* upcbRead = sj::PageAt(back, kL + 2, 0);
    bool found = false;
    for (int s = 1; s <= 4; ++s) {
        const Layout6 l = Layout6Of(kBad[s - 1], kUnlocked, kRbaStart);
        const sj::Page dev = job.Device(s).PageGet(l.special[2] * sj::kPagesPerBlock);
        found = found || std::equal(dev.begin(), dev.end(), upcbRead);
    }
    EXPECT_TRUE(found);
}

TEST(PiaJob, OneChangedRecordByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    SettingsSet(job.Host());
    ASSERT_TRUE(gbbm_e2e::Programmed(job, kId, sj::PatternImage(kL + 6, kId, {0, 1}), kBad, kMark));
    // Socket 4's partition record in sector 2 of its LPCB page: record 2's start.
    const Layout6 l = Layout6Of(kBad[3], kUnlocked, kRbaStart);
    const uint32_t row = l.special[4] * sj::kPagesPerBlock;
    ASSERT_EQ(job.Device(4).PageGet(row)[1024 + 16 + 16 + 8], 8);
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(4, row, 1024 + 16 + 16 + 8, 0x01),
        [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);
}

TEST(PiaJob, ASocketWithMoreBadBlocksThanTheRbaCanReplaceFailsAlone) {
    sj::RigJob job;
    SettingsSet(job.Host());
    job.Host().SettingSet("RBA area: Start block", 2038);
    job.Host().SettingSet("RBA area: Number of blocks", 10);
    for (uint32_t b : {1961u, 1962u, 1963u, 1964u, 1965u}) job.MarksSet(3, b, kMark);
    job.Start(kId, sj::PatternImage(2048 - kUba - 10 + 6, kId, {0, 1}));
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 3, "To many bad blocks on Skt3");
    EXPECT_EQ(job.Device(3).Stats().programs, 0u);
}

TEST(PiaJob, BadSettingsAreRefusedBeforeAnythingIsWritten) {
    ExpectEachRefused(
        kId,
        {{"Unlocked area: Start block", kUnlocked},
         {"RBA area: Start block", kRbaStart},
         {"RBA area: Number of blocks", kRbaSize},
         {"UBA area: Start block", kUba}},
        {
            {"an RBA without room for the six special blocks", "RBA area: Number of blocks", 4,
             "Unexpected setting for BB: RBA area: Number of blocks = 4, the page control blocks "
             "need 6"},
            {"an unlocked area starting inside the RBA", "Unlocked area: Start block", 2000,
             "Start of second partition overlaps with RBA area"},
        });
}
