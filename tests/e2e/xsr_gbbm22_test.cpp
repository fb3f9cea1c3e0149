// "GBBM v2.2 for SMD Image Format" and "AMAX GBBM v2.2" end to end on this
// system's device (2048-byte pages on an 8-bit bus): the image placed one to
// one from the UBA start with each socket's bad blocks replaced from the
// RBA, and in each socket's own six special blocks the UPCB page and its
// copy, the EPIA and partition records and the block maps, assembled from
// 512-byte sectors whose spare chunks carry each sector's code.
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

constexpr uint32_t kUba = gbbm_e2e::kUba;            // 1960
constexpr uint32_t kUnlocked = gbbm_e2e::kUnlocked;  // 1980
constexpr uint32_t kRbaStart = gbbm_e2e::kRbaStart;  // 2000
constexpr uint32_t kRbaSize = gbbm_e2e::kRbaSize;    // 48
constexpr uint32_t kL = gbbm_e2e::kL;                // 40
const std::map<uint32_t, uint8_t> kMark = {{0, 0x00}};

// Bad blocks per socket (1..4): locked data and the first RBA block; none;
// unlocked data, the first UPCB and the last block (the first LPCB); below
// the UBA, locked and unlocked data and the second LPCB.
const std::array<std::vector<uint32_t>, 4> kBad = {{
    {1965, 2000},
    {},
    {1990, 2002, 2047},
    {1000, 1961, 1970, 2046},
}};

const std::vector<Part> kParts = {{0x11, 0x1000, 0, 20}, {0x22, 0x2000, 20, 20}};
const uint8_t kMapHead[4] = {0xFE, 0xFC, 0x01, 0x00};

struct Variant {
    uint32_t id;
    const char* name;
};
const Variant kVariants[] = {{95, "GBBM v2.2 for SMD Image Format"}, {112, "AMAX GBBM v2.2"}};

std::vector<uint8_t> Inf(uint8_t seed, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + 7 * i);
    return v;
}

void SettingsSet(sim::SimHost& h) {
    h.SettingSet("Unlocked area: Start block", kUnlocked);
    h.SettingSet("RBA area: Start block", kRbaStart);
    h.SettingSet("RBA area: Number of blocks", kRbaSize);
    h.SettingSet("UBA area: Start block", kUba);
    h.SettingSet("NumOfPartEntry", uint32_t(kParts.size()));
    PartitionsSet(h, kParts);
    h.SettingSet("EPIAID", 0x12345678);
    h.SettingSet("EPIASize", 0x9ABC);
    h.DataSettingSet("EPIAInf1", Inf(1, 300));  // longer than its field
    h.DataSettingSet("EPIAInf2", Inf(9, 100));  // shorter: the rest stays 0xFF
}

Sector EpiaSector() {
    Sector s(512, 0xFF);
    LE32(&s[0], 0x12345678);
    LE32(&s[4], 0x9ABC);
    const std::vector<uint8_t> a = Inf(1, 252), b = Inf(9, 100);
    std::copy(a.begin(), a.end(), &s[8]);
    std::copy(b.begin(), b.end(), &s[260]);
    return s;
}

// Sectors 0 and 1 of `a` and 2 and 3 of `b`, each chunk from `chunkA` /
// `chunkB` with the code of the sector beside it.
sj::Page Pairs(const Sector& a, const Sector& b) {
    const Sector* sectors[4] = {&a, &a, &b, &b};
    const std::vector<uint8_t> ca = Chunk(SmartMediaCode(a.data()));
    const std::vector<uint8_t> cb = Chunk(SmartMediaCode(b.data()));
    const std::vector<uint8_t> chunks[4] = {ca, ca, cb, cb};
    return Assembled(sectors, chunks);
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const std::vector<uint8_t>& img) {
    const Layout6 l = Layout6Of(bad, kUnlocked, kRbaStart);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.MarksAt(b, kMark);
    for (uint32_t b = 0; b < kL; ++b) e.Block(PhysicalOf(l, kUba + b), img, b);
    const sj::Page blank(sj::kPageBytes, 0xFF);
    for (uint32_t blk : l.special)
        for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg) e.PageIs(blk, pg, blank);
    const Sector epia = EpiaSector();
    const Sector um0 = MapSector(l.repl, kUnlocked, kRbaStart, kRbaStart, 0, kMapHead);
    const Sector um1 = MapSector(l.repl, kUnlocked, kRbaStart, kRbaStart, 1, kMapHead);
    const Sector lm0 = MapSector(l.repl, 0, kUnlocked, kRbaStart, 0, kMapHead);
    const Sector lm1 = MapSector(l.repl, 0, kUnlocked, kRbaStart, 1, kMapHead);
    const char kSig[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
    const Sector part = PartSector(kSig, 0x00011000, 2, kParts, 0xFF);
    e.PageIs(l.special[2], 0, Pairs(ControlSector("ULOCKPCH", l.special[3]), epia));
    e.PageIs(l.special[3], 0, Pairs(ControlSector("ULOCKPCH", l.special[2]), epia));
    for (int k : {2, 3}) e.PageIs(l.special[k], 1, Pairs(um0, um1));
    e.PageIs(l.special[4], 0, Pairs(ControlSector("LOCKPCHD", l.special[5]), part));
    e.PageIs(l.special[4], 1, Pairs(lm0, lm1));
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, uint32_t id,
                                      const std::vector<uint8_t>& img) {
    return gbbm_e2e::Programmed(job, id, img, kBad, kMark);
}

}  // namespace

TEST(Gbbm22Job, ImagePlacedAndEachSocketsSixSpecialBlocksCarryItsPages) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        sj::RigJob job;
        SettingsSet(job.Host());
        const std::vector<uint8_t> img = sj::PatternImage(kL + 6, v.id, {0, 1});
        ASSERT_TRUE(Programmed(job, v.id, img));
        EXPECT_TRUE(job.Host().EventLogContains(std::string("Bad blocking scheme = ") + v.name));
        EXPECT_EQ(job.Verify(), 0) << job.LastError();
        std::vector<uint8_t> back;
        ASSERT_EQ(job.Read(back), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], img)));
        }
        EXPECT_TRUE(sj::ReadHolds(back, img, [](uint32_t b) { return b < kL; }));
    }
}

TEST(Gbbm22Job, OneChangedCodeByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        sj::RigJob job;
        SettingsSet(job.Host());
        ASSERT_TRUE(Programmed(job, v.id, sj::PatternImage(kL + 6, v.id, {0, 1})));
        // Socket 3's LPCB page: the code of the partition sector in chunk 2.
        const Layout6 l = Layout6Of(kBad[2], kUnlocked, kRbaStart);
        alone::ExpectChangedByteFailsVerifyAlone(
            job, alone::FlipAtRow(3, l.special[4] * sj::kPagesPerBlock, 2048 + 32 + 9, 0x01),
            [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);
    }
}

TEST(Gbbm22Job, ASocketWithMoreBadBlocksThanTheRbaCanReplaceFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        sj::RigJob job;
        SettingsSet(job.Host());
        // Ten RBA blocks: six special blocks and four replacements.
        job.Host().SettingSet("RBA area: Start block", 2038);
        job.Host().SettingSet("RBA area: Number of blocks", 10);
        std::array<std::vector<uint32_t>, 4> bad;
        bad[1] = {1961, 1962, 1963, 1964, 1965};
        bad[3] = {1962};
        for (int s = 1; s <= 4; ++s)
            for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, kMark);
        const std::vector<uint8_t> img = sj::PatternImage(2048 - kUba - 10 + 6, v.id, {0, 1});
        job.Start(v.id, img);
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        ASSERT_EQ(job.Erase(), 0) << job.LastError();
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        EXPECT_EQ(job.Verify(), 0) << job.LastError();
        alone::ExpectFailedAlone(job, 2, "To many bad blocks on Skt2");
        EXPECT_EQ(job.Device(2).Stats().programs, 0u);
        // Socket 4's bad block takes the highest good block below the LPCB pair.
        EXPECT_EQ(job.Device(4).PageGet(2045 * sj::kPagesPerBlock + 5),
                  sj::PageCopy(img, 1962 - kUba, 5));
    }
}

TEST(Gbbm22Job, BadSettingsAreRefusedBeforeAnythingIsWritten) {
    const std::vector<BadSetting> cases = {
        {"an RBA without room for the six special blocks", "RBA area: Number of blocks", 5,
         "Unexpected setting for BB: RBA area: Number of blocks = 5, the page control blocks "
         "need 6"},
        {"more partitions than the record holds", "NumOfPartEntry", 32,
         "Unexpected setting for BB: NumOfPartEntry = 32 (at most 31)"},
        {"an RBA that is not at the device's end", "RBA area: Start block", 1990,
         "RBA area is not at the end of the device"},
        {"a partition the count names but the job lacks", "NumOfPartEntry", 3,
         "Missing parameter: Partition 3 ID"},
    };
    std::map<std::string, uint32_t> base = {{"Unlocked area: Start block", kUnlocked},
                                            {"RBA area: Start block", kRbaStart},
                                            {"RBA area: Number of blocks", kRbaSize},
                                            {"UBA area: Start block", kUba},
                                            {"NumOfPartEntry", 2},
                                            {"EPIAID", 1},
                                            {"EPIASize", 2}};
    for (uint32_t i = 1; i <= 2; ++i) {
        const std::string p = "Partition " + std::to_string(i) + " ";
        for (const char* f : {"ID", "Attribute", "Start", "Length"}) base[p + f] = i;
    }
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        ExpectEachRefused(v.id, base, cases);
    }
}
