// "Monahans_FX41_MIX" in whole jobs on the four-socket rig, the image in two
// windows (its start, and the two block-map blocks after the window's user
// area near the device's end): the boot area
// (blocks 0 to 5) block for block with its bad blocks relocated into the
// pool at the device end and each socket's relocation table in the last page
// of block 0; the window from block 6 up to the pool holding the FlashFX
// data block for block with the socket's bad blocks replaced from the
// window's reserved area at its top, and the two block-map pages in page 0
// of each socket's own pair of reserved blocks, their spare bytes 0 to 7 the
// composite's, the later pages the image. Every composed byte is worked out
// here from the layouts' rules. A changed table or map byte fails verify on
// its socket alone; a socket with more bad blocks than the pool fails alone;
// a job without the pool setting, or whose boot area and pool leave no
// window, is refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/bbm/schemes/relocation/NrTableRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kId = 236;
constexpr uint32_t kDev = 2048;
constexpr uint32_t kM = 6;                     // the boot area
constexpr uint32_t kR = 5;                     // the pool
constexpr uint32_t kWindow = kDev - kM - kR;   // the window's device: 2037 blocks
constexpr uint32_t kRba = kWindow * 24 >> 10;  // its reserved area: 47 blocks
constexpr uint32_t kE = kM + kWindow - kRba;   // the block-map blocks 1996 and 1997
constexpr uint32_t kHead = 12;                 // the first request: blocks 0 to 11
constexpr uint32_t kFxData = kHead - kM;       // the window's data blocks it holds

// Among the boot area; among the window's data and in the pool; none; in the
// boot area and at the top of the window's reserve (the pair moves down).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{{3}, {7, 2045}, {}, {1, 2042}}};

using BadSets = std::array<std::vector<uint32_t>, kSockets>;

// The image's start and its two blocks at the block-map blocks.
struct Windows {
    std::vector<uint8_t> head = sj::PatternImage(kHead, kId);
    std::vector<uint8_t> top = sj::PatternImage(2, kId + 1);
};

ffxref::BmpLayout WindowLayout(const std::vector<uint32_t>& bad) {
    std::set<uint32_t> inner;
    for (uint32_t b : bad)
        if (b >= kM && b < kDev - kR) inner.insert(b - kM);
    return ffxref::Map30(inner, kWindow, kRba, 504);
}

// The relocation target of a bad boot-area block: counted down from the
// device end over the whole list.
uint32_t BootTarget(const std::vector<uint32_t>& bad, uint32_t b) {
    const auto at = std::find(bad.begin(), bad.end(), b);
    return nrref::Down(bad, uint32_t(at - bad.begin()) + 1, kDev);
}

// Page 0 of block-map copy `copy` as the socket's device must hold it.
sj::Page BmpPage(const ffxref::BmpLayout& l, uint32_t copy) {
    const ffxref::BmpHead h = ffxref::DeviceHead(kWindow, kRba, 2048 * 64, 2048);
    ffxref::Bytes page = ffxref::BmpPage(h, l.map, copy, 2048, 64);
    uint8_t c[3];
    ecc::DclEcc3Bytes(page.data(), c);
    for (uint32_t at : {12u, 8u}) std::copy(c, c + 3, page.begin() + 2048 + at);
    const uint8_t spare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    std::copy(spare, spare + 8, page.begin() + 2048);
    return page;
}

uint32_t BmpBlock(const std::vector<uint32_t>& bad, uint32_t copy) {
    return kM + WindowLayout(bad).bmpLower + copy;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const Windows& w) {
    const std::vector<uint8_t>& img = w.head;
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kM; ++l)
        e.Block(nrref::Listed(bad, l) ? BootTarget(bad, l) : l, img, l);
    e.PageIs(0, 63, nrref::Table(sj::PageCopy(img, 0, 63), nrref::EntriesDown(bad, kDev, kR), kR));
    const ffxref::BmpLayout l = WindowLayout(bad);
    for (uint32_t k = 0; k < kFxData; ++k) {
        const auto it = l.repl.find(k);
        e.Block(kM + (it == l.repl.end() ? k : it->second), img, kM + k);
    }
    for (uint32_t copy = 0; copy < 2; ++copy) {
        e.Block(BmpBlock(bad, copy), w.top, copy);  // the later pages: the image's
        e.PageIs(BmpBlock(bad, copy), 0, BmpPage(l, copy));
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w, const BadSets& bad,
                                      const sj::PagePath& path = sj::kPagePaths[0]) {
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    job.Host().SettingSet("MON: Number of Reserved blocks", kR);
    job.StartWindowed(kId);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (!job.OnPath(path)) return ::testing::AssertionFailure() << "not on " << path.name;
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

TEST(Fx41MixJob, BootAreaRelocatedWindowReplacedAndBlockMapPagesOnEachSocket) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        sj::RigJob job(path);
        Windows w;
        ASSERT_TRUE(Programmed(job, w, kBad, path));
        EXPECT_EQ(Verify(job, w), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w)));
        }
        // The worked placements: socket 1's block 3 on 2047, socket 2's
        // window block 7 below its block-map pair, socket 4's pair moved
        // down past its bad top block.
        EXPECT_EQ(BootTarget(kBad[0], 3), 2047u);
        EXPECT_EQ(WindowLayout(kBad[1]).repl.at(1) + kM, 2040u);
        EXPECT_EQ(BmpBlock(kBad[3], 1), 2041u);
        std::vector<uint8_t> back(w.head.size(), 0x00);
        ASSERT_EQ(job.ReadWindow(0, back), 0) << job.LastError();
        for (uint32_t b = 1; b < kHead; ++b)
            EXPECT_TRUE(std::equal(w.head.begin() + b * sj::kBlockBytes,
                                   w.head.begin() + (b + 1) * sj::kBlockBytes,
                                   back.begin() + b * sj::kBlockBytes))
                << "block " << b;
    }
}

// A byte of a composed page changed on one device: socket 2's relocation
// table ("to" of block 7), socket 4's first block-map page (a map entry in
// the main area: the window's spare bytes are left to the device's code).
TEST(Fx41MixJob, AChangedTableOrMapByteFailsVerifyOnThatSocketAlone) {
    const std::pair<int, std::pair<uint32_t, size_t>> cases[] = {
        {2, {63, 6}},
        {4, {BmpBlock(kBad[3], 0) * 64, 32}},
    };
    for (const auto& [socket, where] : cases) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        sj::RigJob job;
        Windows w;
        ASSERT_TRUE(Programmed(job, w, kBad));
        ASSERT_EQ(Verify(job, w), 0) << job.LastError();
        alone::ExpectChangedByteFailsVerifyAlone(
            job, alone::FlipAtRow(socket, where.first, where.second),
            [&] { EXPECT_EQ(Verify(job, w), 0) << job.LastError(); }, 1);
    }
}

// Socket 3 with six bad blocks for a pool of five fails alone with the
// text; the others are laid out as usual.
TEST(Fx41MixJob, ASocketWithMoreBadBlocksThanThePoolFailsAlone) {
    BadSets bad = kBad;
    bad[2] = {2, 4, 6, 100, 200, 300};
    sj::RigJob job;
    Windows w;
    ASSERT_TRUE(Programmed(job, w, bad));
    alone::ExpectFailedAlone(job, 3, "Found too many bad blocks: 6, on DUT3, max allowed is 5 \n");
    EXPECT_EQ(job.Device(3).Stats().programs, 0u);
    for (int s : {1, 2, 4})
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(bad[s - 1], w))) << s;
}

// A 48-block image, far shorter than the window: each socket's block-map
// pair is written all the same, page 0 of both copies composed as above, the
// later pages erased (the image has none for them).
TEST(Fx41MixJob, AShortImageStillGetsItsBlockMapPair) {
    Job job;
    job.Set("Bad block handling type", kId);
    job.Set("MON: Number of Reserved blocks", kR);
    job.image = sj::PatternImage(48, kId);
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint32_t>& bad = kBad[s - 1];
        sim::NandDevice& dev = run.Device(s);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const uint32_t row = BmpBlock(bad, copy) * sj::kPagesPerBlock;
            EXPECT_TRUE(dev.PageWritten(row)) << "copy " << copy;
            EXPECT_TRUE(dev.PageGet(row) == BmpPage(WindowLayout(bad), copy)) << "copy " << copy;
            EXPECT_FALSE(dev.PageWritten(row + 1)) << "copy " << copy;
        }
    }
}

// Without the pool size (scheme 108 requires it), or with a boot area and a
// pool that leave no window, the job ends at Initialize: nothing written.
TEST(Fx41MixJob, JobsRefusedBeforeAnythingIsWritten) {
    const std::pair<std::vector<std::pair<std::string, uint32_t>>, std::string> cases[] = {
        {{}, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {{{"MON: Number of Reserved blocks", 48}, {"MONFX41_MIX: Monahans blocks", 2000}},
         "Unexpected setting for BB: MONFX41_MIX: Monahans blocks (2000) and MON: Number of "
         "Reserved blocks (48) leave no blocks of the 2048-block device"},
    };
    for (const auto& [settings, text] : cases) {
        SCOPED_TRACE(text);
        Job job;
        job.Set("Bad block handling type", kId);
        for (const auto& [name, value] : settings) job.Set(name, value);
        job.image = sj::PatternImage(kHead, kId);
        job.factoryBad = kBad;
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        EXPECT_TRUE(r.ops.front().raised);
        EXPECT_EQ(r.ops.front().error.code, host_error::kSetting);
        EXPECT_EQ(r.ops.front().error.message, text);
        e2e::ExpectNothingWritten(run, kHead);
    }
}
