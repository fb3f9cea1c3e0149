// The GXO partition scheme (300) in whole jobs: page 0 of every block of
// the BBM partition carries the socket's BBM page (header, BBT, SBT,
// checksums, spare codes) and its other pages stay erased; the IPL
// partition skips; from the replacement partition up to the SBT area the
// blocks stay in place and a bad one is replaced by the next good SBT
// block; verify and read pass; a socket whose IPL blocks are bad fails
// alone, as does one whose SBT area runs out; a changed BBM page byte fails
// its socket alone; refused settings write nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "bbm/BBMgr_ECC.h"
#include "tests/e2e/wbbt_st.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using ste2e::kPB;

namespace {

struct GxoPart {
    uint32_t start, end, size, id;
};

// BBM 0..2, IPL 3..6, replacement range from 7, the 0x524F partition 20..29,
// SBT area 30..39.
const GxoPart kLayout[] = {
    {0, 2, 2, 0x4D42},   {3, 6, 2, 0x4950},   {7, 19, 10, 0x534F},
    {20, 29, 8, 0x524F}, {30, 39, 0, 0x5342},
};
constexpr uint32_t kRepl = 7, kSbtStart = 30, kSbtEnd = 39;

// Bad blocks: in the replacement range and in the SBT area (socket 1), in
// the BBM partition and twice in the replacement range (socket 2), none
// (socket 3), an IPL block (socket 4).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {9, 33},
    {1, 12, 21},
    {},
    {4},
}};

const std::vector<uint8_t>& Img() {
    static const std::vector<uint8_t> img = e2e::PatternImage(40);
    return img;
}

Job GxoJob(const std::array<std::vector<uint32_t>, kSockets>& bad = kBad) {
    Job job;
    job.Set("Bad block handling type", 300);
    for (uint32_t n = 0; n < 16; ++n) {
        const std::string base = "GXO Partition " + std::to_string(n + 1) + " ";
        const GxoPart p = n < 5 ? kLayout[n] : GxoPart{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
        job.Set(base + "Start", p.start)
            .Set(base + "End", p.end)
            .Set(base + "Size", p.size)
            .Set(base + "ID", p.id);
    }
    job.image = Img();
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : bad[s - 1]) job.MarkBad(s, b, 0);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

void LE(ste2e::Page& p, uint32_t at, uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) p[at + i] = uint8_t(v >> (8 * i));
}

// The replacement of each bad block of the replacement range (0xFFFF: none).
std::map<uint32_t, uint32_t> Replacements(const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> free;
    for (uint32_t x = kSbtStart; x < kSbtEnd; ++x)
        if (!sj::IsBad(bad, x)) free.push_back(x);
    std::map<uint32_t, uint32_t> out;
    size_t next = 0;
    for (uint32_t b : bad)
        if (b >= kRepl && b < kSbtStart) out[b] = next < free.size() ? free[next++] : 0xFFFF;
    return out;
}

ste2e::Page BbmPage(const std::vector<uint32_t>& bad) {
    ste2e::Page p(kPB, 0xFF);
    uint32_t bbt[340], sbt[340];
    std::fill_n(bbt, 340, 0xFF);
    std::fill_n(sbt, 340, 0xFFFF);
    for (uint32_t b : bad)
        if (b < 340) bbt[b] = 0x00;
    for (uint32_t b : bad)
        if (b >= kSbtStart && b < kSbtEnd) sbt[b] = 0;
    for (const auto& [b, x] : Replacements(bad)) {
        bbt[b] = 0x01;
        sbt[b] = x;
        if (x != 0xFFFF) sbt[x] = b;
    }
    std::memcpy(&p[0], "BBM", 4);
    LE(p, 4, 32, 4);
    LE(p, 8, 372, 4);
    LE(p, 12, 340, 2);
    LE(p, 14, 50, 2);
    LE(p, 16, 260, 2);
    LE(p, 18, 60, 2);
    uint32_t sumBbt = 0, sumSbt = 0, sumHeader = 0;
    for (uint32_t b = 0; b < 340; ++b) {
        p[32 + b] = uint8_t(bbt[b]);
        LE(p, 372 + 2 * b, sbt[b], 2);
        sumBbt += bbt[b];
        sumSbt += (sbt[b] & 0xFF) + (sbt[b] >> 8);
    }
    LE(p, 20, sumBbt, 4);
    LE(p, 24, sumSbt, 4);
    for (uint32_t i = 0; i < 28; ++i) sumHeader += p[i];
    LE(p, 28, sumHeader, 4);
    uint8_t* spare = &p[sj::kMainBytes];
    for (uint32_t i = 0; i < 4; ++i) EccGen_S(&p[512 * i], spare + 16 * i + 2);
    spare[6] = 0x42;
    spare[7] = 0x4D;
    spare[8] = spare[9] = 0;
    LE(p, sj::kMainBytes + 12, 1052, 4);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 62; ++i) sum += spare[i];
    LE(p, sj::kMainBytes + 62, sum & 0xFFFF, 2);
    return p;
}

sge2e::Expect Expected(const std::vector<uint32_t>& bad) {
    sge2e::Expect e;
    std::vector<uint8_t> bbm(sj::kBlockBytes, 0xFF);
    ste2e::PagePut(bbm, 0, BbmPage(bad));
    for (uint32_t k = 0; k < 2; ++k) e.composed[e2e::NthGoodFrom(bad, 0, k)] = bbm;
    for (uint32_t k = 0; k < 2; ++k) e.data[e2e::NthGoodFrom(bad, 3, k)] = 3 + k;
    const auto repl = Replacements(bad);
    for (const GxoPart& p : {kLayout[2], kLayout[3]})
        for (uint32_t b = p.start; b < p.start + p.size; ++b) {
            const auto r = repl.find(b);
            if (r == repl.end())
                e.data[b] = b;
            else if (r->second != 0xFFFF)
                e.data[r->second] = b;
        }
    return e;
}

}  // namespace

TEST(GxoJob, BbmPagesPlacementAndReplacementsPerSocket) {
    JobRun run(GxoJob());
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "4 socket at least one of blk 27 or 28 is bad!!!\n");
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        sge2e::ExpectDevice(run, s, Expected(kBad[s - 1]), run.Image());
    }
    // The image's data that the layout leaves out are named: the BBM
    // partition (its BBM page alone) and the blocks past each Size.
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Image blocks 0-2,5-6,17-19,28-39 carry data that the "
                                          "layout leaves out (not programmed)\n"))
        << e2e::Describe(r);
    // The header of a socket without bad blocks.
    const ste2e::Page none = BbmPage({});
    const uint8_t header[32] = {0x42, 0x42, 0x4D, 0x00, 0x20, 0x00, 0x00, 0x00, 0x74, 0x01, 0x00,
                                0x00, 0x54, 0x01, 0x32, 0x00, 0x04, 0x01, 0x3C, 0x00, 0xAC, 0x52,
                                0x01, 0x00, 0x58, 0xA5, 0x02, 0x00, 0x2C, 0x04, 0x00, 0x00};
    EXPECT_TRUE(std::equal(header, header + 32, none.begin()));
}

TEST(GxoJob, AnSbtAreaRunningOutFailsItsSocketAlone) {
    std::array<std::vector<uint32_t>, kSockets> bad = {
        {{}, {}, {8, 9, 21, 22, 30, 31, 32, 33, 34, 35}, {}}};
    Job job = GxoJob(bad);
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    bool reported = false;
    for (const auto& f : r.failReports)
        if (f.sockets == std::vector<int>{3} && f.address == 0xDEAD && f.data == 0x11)
            reported = true;
    EXPECT_TRUE(reported) << e2e::Describe(r);
    // Blocks 8, 9 and 21 take 36, 37 and 38; block 22 finds none.
    alone::ExpectFailedAlone(r, 3,
                             "Fetal error, unable find replacment for block: Dut 1 blk 22 => \n");
}

TEST(GxoJob, AChangedBbmPageByteFailsVerifyOnThatSocketAlone) {
    std::array<std::vector<uint32_t>, kSockets> bad = kBad;
    bad[3] = {};  // every socket passes the IPL check
    Job first = GxoJob(bad);
    first.ops = {OpKind::Program};
    JobRun one(std::move(first));
    one.Run();
    Job again = GxoJob(bad);
    again.factoryMarks = {};
    // Socket 2's BBM page on block 2 (its block 1 is bad): the SBT entry of block 12.
    alone::ExpectChangedByteFailsVerifyAlone(one, std::move(again),
                                             alone::Flip(2, 2, 0, 372 + 24, 0x01));
}

TEST(GxoJob, RefusedSettingsWriteNothing) {
    struct Case {
        const char* what;
        void (*change)(Job&);
        const char* text;
    };
    const Case cases[] = {
        {"no BBM partition", [](Job& j) { j.Set("GXO Partition 1 ID", 0x1234); },
         "Unexpected setting for BB: GXO Partition ID (the BBM 0x4D42, the replacement 0x534F and "
         "the "
         "0x524F partition followed by the SBT area are all needed)"},
        {"the 0x524F partition last",
         [](Job& j) {
             j.Set("GXO Partition 4 ID", 0);
             j.Set("GXO Partition 16 ID", 0x524F);
         },
         "Unexpected setting for BB: GXO Partition ID (the BBM 0x4D42, the replacement 0x534F and "
         "the "
         "0x524F partition followed by the SBT area are all needed)"},
        {"an End past the device", [](Job& j) { j.Set("GXO Partition 5 End", 2049); },
         "Partition End Address exceeds device ID."},
        {"a missing ID", [](Job& j) { j.settings.erase("GXO Partition 16 ID"); },
         "Missing parameter: GXO Partition 16 ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = GxoJob();
        c.change(job);
        JobRun run(std::move(job));
        sge2e::ExpectRefusedAtInitialize(run, 553, c.text);
        if (std::string(c.what) == "the 0x524F partition last") {
            EXPECT_TRUE(e2e::Contains(run.Result().eventLog, "Please Add SBT area\n"));
            EXPECT_TRUE(e2e::Contains(run.Result().eventLog,
                                      "Error : at least One of partition is incorrect\n"));
        }
    }
}
