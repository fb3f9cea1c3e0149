// The QMP v2.1 with FlashFX 4 composite in whole jobs on the four-socket rig,
// the image in two windows: the partitions and the FlashFX data at its start,
// the two block-map blocks (logical blocks after the FlashFX region's user
// area, near the device's end) at its top. Two partitions skip each
// socket's bad blocks; the FlashFX region from block 8 holds its data block
// for block with the socket's bad blocks replaced from the region's reserved
// area, and the two block-map pages in page 0 of each socket's own pair of
// reserved blocks, their spare bytes 0 to 7 the composite's, the later pages
// the image. Every composed byte is worked out here from the layouts' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/e2e/ftl_job.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 279;
constexpr uint32_t kFx = 8;                   // the FlashFX region's first block
constexpr uint32_t kFxDev = 2048 - kFx;       // its device
constexpr uint32_t kRba = kFxDev * 24 >> 10;  // 47
constexpr uint32_t kFxData = 6;               // its data blocks (composite 8..13)
constexpr uint32_t kHead = kFx + kFxData;     // the first window: blocks 0..13
constexpr uint32_t kE = 2048 - kRba;          // the block-map blocks 2001 and 2002

struct Part {
    uint32_t start, end, length;
};
const Part kParts[] = {{0, 3, 2}, {4, 7, 3}, {kFx, 2047, kFxData}};

// Per socket: among the partition data; a FlashFX data block and the top
// of its reserved area; none; a partition's spare block and a reserved block.
const std::array<std::vector<uint32_t>, 4> kBad = {{{1}, {10, 2047}, {}, {7, 2046}}};

ftl_e2e::Settings Settings() {
    ftl_e2e::Settings s = {{"QMP Max Partitions", 3}, {"QMP Data Offset", 0}};
    static std::vector<std::string> names;
    names.clear();
    for (uint32_t j = 0; j < 3; ++j)
        for (const char* f : {"Start", "End", "Length"})
            names.push_back("QMP Partition " + std::to_string(j) + " " + f);
    for (uint32_t j = 0; j < 3; ++j) {
        s.push_back({names[3 * j].c_str(), kParts[j].start});
        s.push_back({names[3 * j + 1].c_str(), kParts[j].end});
        s.push_back({names[3 * j + 2].c_str(), kParts[j].length});
    }
    return s;
}

ffxref::BmpLayout FxLayout(const std::vector<uint32_t>& bad) {
    std::set<uint32_t> inner;
    for (uint32_t b : bad)
        if (b >= kFx) inner.insert(b - kFx);
    return ffxref::Map30(inner, kFxDev, kRba, 504);
}

struct Windows {
    std::vector<uint8_t> head = sj::PatternImage(kHead, kId);
    std::vector<uint8_t> top = sj::PatternImage(2, kId + 1);
};

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const Windows& w) {
    const std::vector<uint8_t>& img = w.head;
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t j = 0; j < 2; ++j)
        for (uint32_t k = 0; k < kParts[j].length; ++k)
            e.Block(sj::NthGood(bad, k, kParts[j].start), img, kParts[j].start + k);
    const ffxref::BmpLayout l = FxLayout(bad);
    for (uint32_t k = 0; k < kFxData; ++k) {
        const auto it = l.repl.find(k);
        e.Block(kFx + (it == l.repl.end() ? k : it->second), img, kFx + k);
    }
    const ffxref::BmpHead h = ffxref::DeviceHead(kFxDev, kRba, 2048 * 64, 2048);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        ffxref::Bytes page = ffxref::BmpPage(h, l.map, copy, 2048, 64);
        uint8_t c[3];
        ecc::DclEcc3Bytes(page.data(), c);
        for (uint32_t at : {12u, 8u}) std::copy(c, c + 3, page.begin() + 2048 + at);
        const uint8_t spare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
        std::copy(spare, spare + 8, page.begin() + 2048);
        const uint32_t phys = kFx + l.bmpLower + copy;
        e.Block(phys, w.top, copy);  // the later pages: the image's
        e.PageIs(phys, 0, page);
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    for (const auto& [name, value] : Settings()) job.Host().SettingSet(name, value);
    job.StartWindowed(kId);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (job.Erase() != 0) return ::testing::AssertionFailure() << "erase: " << job.LastError();
    if (job.ProgramWindow(0, w.head) != 0 || job.ProgramWindow(kE, w.top) != 0)
        return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

int Verify(sj::RigJob& job, Windows& w) {
    const int r = job.VerifyWindow(0, w.head);
    return r != 0 ? r : job.VerifyWindow(kE, w.top);
}

}  // namespace

TEST(QmpFlashFx4Job, PartitionsFlashFxRegionAndBlockMapPagesOnEachSocket) {
    sj::RigJob job;
    Windows w;
    ASSERT_TRUE(Programmed(job, w, kBad));
    EXPECT_EQ(Verify(job, w), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w)));
    }
    std::vector<uint8_t> back(w.head.size(), 0x00);
    ASSERT_EQ(job.ReadWindow(0, back), 0) << job.LastError();
    for (uint32_t b : {0u, 1u, 4u, 5u, 6u, 8u, 9u, 10u, 11u, 12u, 13u})
        EXPECT_TRUE(std::equal(w.head.begin() + b * sj::kBlockBytes,
                               w.head.begin() + (b + 1) * sj::kBlockBytes,
                               back.begin() + b * sj::kBlockBytes))
            << "block " << b;
    // One byte of socket 2's first block-map page changed: verify fails there alone.
    const uint32_t row = (kFx + FxLayout(kBad[1]).bmpLower) * sj::kPagesPerBlock;
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(2, row, 2050),
        [&] { EXPECT_EQ(job.VerifyWindow(kE, w.top), 0) << job.LastError(); }, 1);
}

// A whole job whose image carries data in the partitions' spare blocks and
// past the FlashFX region's data: the composite names those blocks, in its
// own numbering, once; the FlashFX scheme inside, which composes only its
// block-map pages, names nothing.
TEST(QmpFlashFx4Job, TheImageBlocksLeftOutAreNamedOnceInTheCompositesNumbering) {
    sim::runner::Job job;
    job.Set("Bad block handling type", kId);
    for (const auto& [name, value] : Settings()) job.Set(name, value);
    job.image = e2e::PatternImage(48);
    job.ops = {sim::runner::OpKind::Erase, sim::runner::OpKind::Program,
               sim::runner::OpKind::Verify};
    sim::runner::JobRun run(std::move(job));
    const sim::runner::JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    std::vector<std::string> named;
    for (const std::string& l : r.eventLog)
        if (l.find("carry data that the layout leaves out") != std::string::npos) named.push_back(l);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0],
              "Image blocks 2-3,7,14-47 carry data that the layout leaves out (not programmed)\n");
}

TEST(QmpFlashFx4Job, ASocketWithoutRoomInAPartitionFailsAlone) {
    sj::RigJob job;
    Windows w;
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[3] = {1, 2, 3};  // partition 0: two data blocks in four
    ASSERT_TRUE(Programmed(job, w, bad));
    alone::ExpectFailedAlone(job, 4, "Not enough blocks in partition 0 on DUT4 \n");
    EXPECT_EQ(job.Device(4).Stats().programs, 0u);
    for (int s = 1; s <= 3; ++s)
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w))) << s;
}
