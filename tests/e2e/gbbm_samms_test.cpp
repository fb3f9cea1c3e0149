// "Samsung Windows CE style" end to end on a 16-bit device of 128 blocks of
// 64 pages of 1024 + 32 words with at most 8 bad blocks (the table lines up
// with the pages on a 16-bit bus only): each socket's bad blocks replaced
// from the top of the device, its BBFI table in its highest good block, the
// image written one page late; and on this system's 8-bit device the scheme
// refuses the job before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/runner/JobRun.h"
#include "tests/e2e/gbbm_layout.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 16;
constexpr uint32_t kBlocks = 128;
constexpr uint32_t kMaxBad = 8;
constexpr uint32_t kN = kBlocks - kMaxBad;  // logical blocks
constexpr uint32_t kT = kN - 1;             // the table's logical block

testsupport::StdNandRigConfig SmallSixteenBit() {
    testsupport::StdNandRigConfig cfg;
    cfg.nand.blocks = kBlocks;
    cfg.nand.busWidth = 16;
    cfg.nand.mainWords = 1024;
    cfg.nand.spareWords = 32;
    cfg.tables = [](DEVPARMS& p, StdNandParamsPins& a) {
        p.data_width = 16;
        a.blocks_per_device = kBlocks;
        a.image_blocks = kBlocks;
        a.max_bad_blocks = kMaxBad;
        a.main_words = 1024;
        a.spare_words = 32;
    };
    return cfg;
}

// Marks where the scheme reads them: spare byte 2 (the second spare word).
const std::map<uint32_t, uint8_t> kMark = {{4, 0x00}, {5, 0x00}};

const std::array<std::vector<uint32_t>, 4> kBad = {{
    {5, 9},  // among the data
    {},
    {127, 30},      // the top block: the table moves down
    {126, 40, 41},  // a bad replacement candidate
}};

struct Table {
    uint32_t block = 0;
    uint32_t count = 0;
    std::map<uint32_t, uint32_t> repl;
};

// The table block and replacements by the rules: the highest good block
// holds the table (each bad block stepped over counts); the walk over every
// block gives each bad one the next good candidate below the table block,
// counting it and every bad candidate stepped over.
Table TableOf(const std::vector<uint32_t>& bad) {
    Table t;
    uint32_t b = kBlocks - 1;
    while (sj::IsBad(bad, b)) ++t.count, --b;
    t.block = b;
    uint32_t c = b - 1;
    for (uint32_t x = 0; x < kBlocks; ++x) {
        if (!sj::IsBad(bad, x)) continue;
        ++t.count;
        while (sj::IsBad(bad, c)) ++t.count, --c;
        t.repl[x] = c--;
    }
    return t;
}

}  // namespace

TEST(SamMSJob, TheTableBlockHoldsTheFirstImagePageAndTheTableAndTheImageFollowsOnePageLate) {
    sj::RigJob job(SmallSixteenBit());
    const std::vector<uint8_t> img = sj::PatternImage(kN, kId, {4, 5});
    ASSERT_TRUE(gbbm_e2e::Programmed(job, kId, img, kBad, kMark));
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const Table t = TableOf(kBad[s - 1]);
        sj::DeviceExpect e;
        for (uint32_t b : kBad[s - 1]) e.MarksAt(b, kMark);
        for (uint32_t l = 0; l < kT; ++l) {
            const auto it = t.repl.find(l);
            const uint32_t phys = it == t.repl.end() ? l : it->second;
            for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
                const uint32_t next = l * sj::kPagesPerBlock + p + 1;
                e.PageIs(phys, p,
                         sj::PageCopy(img, next / sj::kPagesPerBlock, next % sj::kPagesPerBlock));
            }
        }
        e.PageIs(t.block, 0, sj::PageCopy(img, 0, 0));
        // Table page 0: the count, then one entry per block; the table of
        // 129 words completes no page, so its spare bytes stay erased.
        sj::Page table(sj::kPageBytes, 0xFF);
        table[0] = uint8_t(t.count);
        table[1] = uint8_t(t.count >> 8);
        for (const auto& [b, r] : t.repl) {
            table[2 + 2 * b] = uint8_t(r);
            table[3 + 2 * b] = uint8_t(r >> 8);
        }
        e.PageIs(t.block, 1, table);
        for (uint32_t p = 2; p < sj::kPagesPerBlock; ++p)
            e.PageIs(t.block, p, sj::Page(sj::kPageBytes, 0xFF));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), e));
    }
    // Socket 4's count changed on the device: verify fails there alone.
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(4, TableOf(kBad[3]).block * sj::kPagesPerBlock + 1, 0, 0x01),
        [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);
    // Read takes each device page back to its own place: the image comes
    // back one page early.
    std::vector<uint8_t> back;
    ASSERT_EQ(job.Read(back), 0) << job.LastError();
    EXPECT_EQ(sj::PageCopy(back, 3, 7), sj::PageCopy(img, 3, 8));
    EXPECT_EQ(sj::PageCopy(back, 3, 63), sj::PageCopy(img, 4, 0));
}

TEST(SamMSJob, ASocketWhoseCountReachesTheMaximumFailsAlone) {
    sj::RigJob job(SmallSixteenBit());
    // Seven bad blocks, one of them a candidate: a count of 8.
    for (uint32_t b : {1u, 2u, 3u, 4u, 5u, 6u, 126u}) job.MarksSet(2, b, kMark);
    job.MarksSet(3, 7, kMark);
    const std::vector<uint8_t> img = sj::PatternImage(kN, kId, {4, 5});
    job.Start(kId, img);
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 2, "Number of bad blocks exceeds maximum on dut2");
    EXPECT_EQ(job.Device(2).Stats().programs, 0u);
}

TEST(SamMSJob, ThisSystemsEightBitDeviceIsRefusedBeforeAnythingIsWritten) {
    sim::runner::Job job;
    job.Set("Bad block handling type", kId);
    job.image = sj::PatternImage(4, kId);
    job.ops = {sim::runner::OpKind::Erase, sim::runner::OpKind::Program};
    gbbm_e2e::ExpectRefusedAtInitialize(
        job, "The BBFI table needs a 16-bit device bus, the device has 8 bits");
}
