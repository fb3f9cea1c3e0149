// "BBM Mixed MM2012" (287), whole jobs on the simulated devices: the boot
// copies with their headers, the partition-table page in block 0 and in the
// RAW area's first good block, the RSC and ARM DSP windows with bad blocks
// skipped, per socket. The expected devices are worked out from the layout's
// rules: every page the layout hands out programmed (bits only cleared) onto
// the block the rules give.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/relocation/MixedMm2012Layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using mm2012::Entry;

namespace {

constexpr uint32_t kImageBlocks = 140;
constexpr uint32_t kNone = mm2012::kNone;

// Boot copies 1..3, RAW at 10, RSC partition 0 of three blocks at 20 (window
// 20..44), ARM DSP instance 0 at 50 (two blocks) with its second part at 60
// (window 50..129).
std::vector<Entry> Entries() {
    return {{0x20000000, 1, 0, 20000},       {0x21000000, 2, 0, 131072},
            {0x22000000, 3, 0, 4096},        {0x30000000, 10, 0, 0},
            {0x40123456, 20, 2, 3 * 131072}, {0x70000000, 7, 5, 77},
            {0xA0000000, 50, 0, 2 * 131072}, {0xB0000000, 60, 1, 131072}};
}

// Data where the layout has data; erased elsewhere (the windows' tails and
// the blocks after the RAW area, which the layout may place twice).
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v = sj::PatternImage(kImageBlocks, 287);
        for (uint32_t b = 0; b < kImageBlocks; ++b) {
            const bool data =
                (b >= 1 && b <= 9) || (b >= 20 && b <= 22) || b == 50 || b == 51 || b == 60;
            if (!data) std::fill_n(v.begin() + b * sj::kBlockBytes, sj::kBlockBytes, 0xFF);
        }
        return v;
    }();
    return img;
}

// Among the data windows; in the RAW area and a boot block; none; all three
// boot blocks.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {22, 52},
    {2, 11},
    {},
    {1, 2, 3},
}};

// The map of one socket from the layout's rules.
uint32_t Phys(const std::vector<uint32_t>& bad, uint32_t l) {
    if (l >= 1 && l <= 3) return sj::IsBad(bad, l) ? kNone : l;
    if (l >= 10 && l <= 12) {
        uint32_t start = 10;
        for (uint32_t a : bad)
            if (a >= start && a <= start + 2) start = a + 1;
        return start + (l - 10);
    }
    if (l >= 20 && l < 45) return sj::NthGood(bad, l - 20, 20);
    if (l >= 50 && l < 130) return sj::NthGood(bad, l - 50, 50);
    return l;
}

void Program(std::map<uint32_t, sj::Page>& dev, uint32_t phys, uint32_t page, const uint8_t* data) {
    auto [it, fresh] =
        dev.emplace(phys * sj::kPagesPerBlock + page, sj::Page(sj::kPageBytes, 0xFF));
    for (uint32_t i = 0; i < sj::kPageBytes; ++i) it->second[i] &= data[i];
}

sj::DeviceExpect Expected(int s, bool failed) {
    const std::vector<uint32_t>& bad = kBad[s - 1];
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    if (failed) return e;
    auto phys = [&](uint32_t l) { return Phys(bad, l); };
    const std::vector<uint8_t> table = mm2012::TablePage(Entries(), phys, phys(10));
    std::vector<std::vector<uint8_t>> boot;
    for (uint32_t i = 0; i < 3; ++i) boot.push_back(mm2012::BootPage(Entries()[i], 2, 0x1000));
    std::map<uint32_t, sj::Page> dev;
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const uint32_t p = phys(l);
        if (p == kNone) continue;
        const bool window = (l >= 20 && l <= 45) || (l >= 50 && l <= 130);
        for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg) {
            const uint8_t* data = sj::PageAt(Image(), l, pg);
            if (!window && l == 0) {
                if (pg != sj::kPagesPerBlock - 1) continue;
                data = table.data();
            } else if (!window && l >= 1 && l <= 3) {
                data = pg == 0 ? boot[l - 1].data() : sj::PageAt(Image(), l, pg - 1);
            } else if (!window && l == 10) {
                if (pg != 0) continue;
                data = table.data();
            }
            Program(dev, p, pg, data);
        }
    }
    for (auto& [row, page] : dev)
        e.PageIs(row / sj::kPagesPerBlock, row % sj::kPagesPerBlock, page);
    return e;
}

void LayoutSettings(Job& job, const std::vector<Entry>& entries) {
    mm2012::Settings([&job](const std::string& n, uint32_t v) { job.Set(n, v); }, entries);
}

Job Mm2012Job() {
    Job job;
    job.Set("Bad block handling type", 287);
    LayoutSettings(job, Entries());
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(Mm2012Job, BootCopiesTablePagesAndWindowsPerSocket) {
    JobRun run(Mm2012Job());
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "All three bootloader block are bad. Bad device \n");
    ASSERT_EQ(r.failReports.size(), 1u);
    EXPECT_EQ(r.failReports[0].sockets, std::vector<int>{4});
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(s, s == 4)));
    }
    // Blocks whose data every socket holds read back as the image.
    const OpResult* read = r.Op("read");
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->raised) << read->error.Text();
    for (uint32_t b : {4u, 9u, 20u, 22u, 50u, 51u, 60u}) {
        SCOPED_TRACE(b);
        const size_t at = size_t(b) * sj::kBlockBytes;
        ASSERT_GE(r.readData.size(), at + sj::kBlockBytes);
        EXPECT_TRUE(std::equal(r.readData.begin() + at, r.readData.begin() + at + sj::kBlockBytes,
                               Image().begin() + at));
    }
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
}

// One byte of socket 2's partition-table page in its RAW block changed on the
// device fails verify there alone.
TEST(Mm2012Job, AChangedTablePageByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    mm2012::Settings([&job](const std::string& n, uint32_t v) { job.Host().SettingSet(n, v); },
                     Entries());
    job.Start(287, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    const uint32_t row = 12 * sj::kPagesPerBlock;  // the RAW area moved past 11
    ASSERT_EQ(job.Device(2).PageGet(row)[400], 12);
    // The RSC count; socket 4 failed at power-up.
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::SetAtRow(2, row, 416, -1, 0x00), [&] { job.Verify(); }, -1, 0x7);
}

// More bad blocks than "MON: Number of Reserved blocks" fail the socket alone
// with the text; a layout the table page cannot hold is refused before
// anything is written.
TEST(Mm2012Job, TooManyBadBlocksAndARefusedLayout) {
    {
        Job job = Mm2012Job();
        job.ops = {OpKind::Program, OpKind::Verify};
        std::vector<uint32_t> many;
        for (uint32_t b = 1000; b < 1017; ++b) many.push_back(b);
        job.factoryBad[2] = many;
        job.factoryBad[3] = {};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        alone::ExpectFailedAlone(r, 3,
                                 "Found too many bad blocks: 17, on DUT3, max allowed is 16 \n");
        sj::DeviceExpect untouched;
        for (uint32_t b : many) untouched.FactoryMarks(b);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(3), untouched));
    }
    {
        Job job = Mm2012Job();
        std::vector<Entry> e = Entries();
        e.push_back({0xA2000000, 300, 0, 10});
        LayoutSettings(job, e);
        JobRun run(job);
        const JobResult& r = run.Run();
        const OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr);
        EXPECT_TRUE(init->raised);
        EXPECT_EQ(init->error.code, host_error::kSetting);
        EXPECT_EQ(init->error.message, "Unexpected setting for BB: MM2012 Partition 9 Attribute");
        for (int s = 1; s <= kSockets; ++s) {
            sj::DeviceExpect marks;
            for (uint32_t b : kBad[s - 1]) marks.FactoryMarks(b);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), marks)) << s;
        }
    }
}
