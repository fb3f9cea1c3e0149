// "WSP NAND Training" (148), whole jobs on the simulated devices: bad user
// blocks replaced from the reserve's start (2006) upwards past its bad
// blocks, the image's two last blocks on each socket's two highest good
// blocks with pages 0, 3 and 4 patched for that socket (next free reserve
// block, bit mask, bad-block table) and their spare parity codes renewed.
// The host holds a whole-device image; the job programs its first blocks
// and its two table blocks. Verify and read pass; a changed bit-mask byte
// fails verify on its socket alone; a socket with too many bad blocks fails
// alone; a bit mask too small for the user area is refused before anything
// is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "sim/host/SimHost.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/TwoWindowJob.h"

namespace {

constexpr uint32_t kId = 148;
constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kHead = 12;
constexpr uint32_t kTop = kDev - 2;
constexpr uint32_t kRba = kDev - 42;  // B = 40: the reserve's B + 2 blocks
constexpr uint32_t kMaskBytes = 256;

// Among the data; the highest block (a table block) and a data block; none;
// the reserve's first block and a data block.
const std::array<std::vector<uint32_t>, 4> kBad = {{{5}, {3, kDev - 1}, {}, {7, kRba}}};

using Windows = sj::TwoWindows;
Windows MakeWindows() { return Windows(kHead, kTop, 2, 148); }

// Replacement of each bad user block: the next good reserve block upwards.
std::vector<std::pair<uint32_t, uint32_t>> Moved(const std::vector<uint32_t>& bad) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t next = kRba;
    for (uint32_t b : bad) {
        if (b >= kRba) continue;
        while (sj::IsBad(bad, next)) ++next;
        out.push_back({b, next++});
    }
    return out;
}
uint32_t NextFree(const std::vector<uint32_t>& bad) {
    uint32_t next = kRba;
    for (const auto& m : Moved(bad)) next = m.second + 1;
    return next;
}

// A table block's page with bytes put at `at` and the eight chunk codes.
sj::Page Patch(sj::Page p, uint32_t at, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), p.begin() + at);
    for (uint32_t c = 0; c < 8; ++c)
        ecc::WspChunkParity(&p[256 * c], &p[sj::kMainBytes + 8 + 16 * (c / 2) + 4 * (c % 2)]);
    return p;
}

sj::DeviceExpect Expected(const Windows& w, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    const auto moved = Moved(bad);
    for (uint32_t l = 0; l < kHead; ++l) {
        uint32_t phys = l;
        for (const auto& [from, to] : moved)
            if (from == l) phys = to;
        e.Block(phys, w.head, l);
    }
    const uint32_t next = NextFree(bad);
    std::vector<uint8_t> mask(kMaskBytes, 0xFF), table(40, 0xFF);
    size_t at = 0;
    for (const auto& m : moved) {
        mask[m.first / 8] = uint8_t(mask[m.first / 8] & ~(1u << (m.first % 8)));
        table[at++] = uint8_t(m.first);
        table[at++] = uint8_t(m.first >> 8);
    }
    for (uint32_t l = kTop; l < kDev; ++l) {
        // Logical 2047 on the highest good block, 2046 on the next.
        const uint32_t phys = sj::NthGoodFromTop(bad, kDev - 1 - l);
        e.Block(phys, w.top, l - kTop);
        e.PageIs(phys, 0,
                 Patch(sj::PageCopy(w.top, l - kTop, 0), 12, {uint8_t(next), uint8_t(next >> 8)}));
        e.PageIs(phys, 3, Patch(sj::PageCopy(w.top, l - kTop, 3), 0, mask));
        e.PageIs(phys, 4, Patch(sj::PageCopy(w.top, l - kTop, 4), 0, table));
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad,
                                      uint32_t maskBytes = kMaskBytes) {
    return sj::ProgramTwoWindows(
        job, w, kId, bad, {{"Bad Block Table Size", 40}, {"Bit Mask Table Size", maskBytes}});
}

}  // namespace

TEST(WspReserveJob, ReplacementsUpwardsAndEachSocketsTableBlocks) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        sj::RigJob job(path);
        Windows w = MakeWindows();
        ASSERT_TRUE(Programmed(job, w, kBad));
        EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = WSP NAND Training"));
        EXPECT_EQ(w.Verify(job), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, kBad[s - 1])));
        }
        std::vector<uint8_t> got(w.head.size(), 0x00);
        EXPECT_EQ(job.ReadWindow(0, got), 0) << job.LastError();
        EXPECT_TRUE(sj::ReadIs(got, w.head));
    }
}

TEST(WspReserveJob, AChangedBitMaskByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    Windows w = MakeWindows();
    ASSERT_TRUE(Programmed(job, w, kBad));
    ASSERT_EQ(w.Verify(job), 0) << job.LastError();
    // Socket 2's bit mask (bad block 3: byte 0 = 0xF7) on its highest good block.
    const uint32_t row = sj::NthGoodFromTop(kBad[1], 0) * sj::kPagesPerBlock + 3;
    alone::ExpectChangedByteFailsVerifyAlone(
        job, {2, row / sj::kPagesPerBlock, row % sj::kPagesPerBlock, 0, 0xF7, 0xF3},
        [&] { EXPECT_NE(w.Verify(job), -1) << job.LastError(); });
}

TEST(WspReserveJob, ASocketWithTooManyBadBlocksFailsAlone) {
    sj::RigJob job;
    Windows w = MakeWindows();
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[2].clear();
    for (uint32_t b = 100; b < 100 + sj::kMaxBad + 1; ++b) bad[2].push_back(b);
    ASSERT_TRUE(Programmed(job, w, bad));
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 3, "To many bad blocks on Skt3, need:42 blocks");
    for (int s : {1, 2, 4}) EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, kBad[s - 1])));
}

TEST(WspReserveJob, ABitMaskTooSmallForTheUserAreaIsRefusedBeforeAnythingIsWritten) {
    sj::RigJob job;
    Windows w = MakeWindows();
    EXPECT_FALSE(Programmed(job, w, kBad, 200));
    EXPECT_NE(job.LastError().find("error 553 (BBMgr_MTK_WSP)"), std::string::npos)
        << job.LastError();
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(job.Device(s).Stats().programs, 0u) << "socket " << s;
}
