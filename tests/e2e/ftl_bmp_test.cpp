// The FlashFX block-map-page schemes, whole jobs on the four-socket rig:
// the image block for block with each socket's bad blocks replaced from the
// reserved block area at the top, the two block-map pages in page 0 of each
// socket's own pair of RBA blocks (every byte computed here from the
// layout's rules), their other pages erased; verify and read pass, a changed
// map byte fails verify on its socket alone, and a socket with more bad
// blocks than its RBA takes fails alone while the others are programmed.
//
// The image reaches the two block-map blocks (so the host's requests cover
// them); its data are the first blocks, and the operator's program flags of
// the erased blocks between are cleared.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/e2e/ftl_job.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kDataBlocks = 24;
constexpr uint32_t kDev = sj::kDevBlocks;

// Per socket: a bad data block and bad RBA blocks; a run of data blocks
// with the pair's first choice bad; none; a data block and the top block.
const std::array<std::vector<uint32_t>, 4> kBad = {{
    {5, 2045, 2047},
    {11, 12, 2046},
    {},
    {7, 2047},
}};

// How a scheme lays out its block map and page on top of the shared rules.
struct Variant {
    const char* what;
    uint32_t id;
    uint32_t rba;  // the RBA's blocks
    std::function<ffxref::BmpLayout(const std::set<uint32_t>& bad)> layout;
    // Adds the variant's spare bytes to a page in device order.
    std::function<void(ffxref::Bytes& page)> spare;
};

ffxref::BmpLayout Walk30(const std::set<uint32_t>& bad) {
    return ffxref::Map30(bad, kDev, 48, 504);
}

const Variant kVariants[] = {
    {"3.0: the map walk from the top, no spare bytes", 76, 48, Walk30, [](ffxref::Bytes&) {}},
    {"4.1: status byte 0x0F at spare 7, sector 0's code at spare 12 and 8", 210, 48, Walk30,
     [](ffxref::Bytes& p) {
         p[2048 + 7] = 0x0F;
         uint8_t c[3];
         ecc::DclEcc3Bytes(p.data(), c);
         for (uint32_t at : {12u, 8u}) std::copy(c, c + 3, p.begin() + 2048 + at);
     }},
    {"4.1 with OMAP: spare byte 3 is 0x00", 212, 48, Walk30,
     [](ffxref::Bytes& p) { p[2048 + 3] = 0x00; }},
    {"3.0 with the 6-byte code: the walk below the pair, codes at spare 40 + 6j", 142, 48,
     [](const std::set<uint32_t>& bad) { return ffxref::Map6(bad, kDev, 48, 504); },
     [](ffxref::Bytes& p) {
         for (uint32_t j = 0; j < 4; ++j)
             ecc::ECC_Monahans_6BYTE(&p[512 * j], &p[2048 + 40 + 6 * j], 1);
     }},
};

uint32_t E(const Variant& v) { return kDev - v.rba; }

std::vector<uint8_t> Image(const Variant& v) {
    std::vector<uint8_t> img = sj::PatternImage(kDataBlocks, v.id);
    img.resize(size_t(E(v) + 2) * sj::kBlockBytes, 0xFF);
    return img;
}

sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& badList,
                          const std::vector<uint8_t>& img) {
    const std::set<uint32_t> bad(badList.begin(), badList.end());
    const ffxref::BmpLayout l = v.layout(bad);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t b = 0; b < kDataBlocks; ++b) {
        const auto it = l.repl.find(b);
        e.Block(it == l.repl.end() ? b : it->second, img, b);
    }
    const ffxref::BmpHead h = ffxref::DeviceHead(kDev, v.rba, 2048 * 64, 2048);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        ffxref::Bytes page = ffxref::BmpPage(h, l.map, copy, 2048, 64);
        v.spare(page);
        e.PageIs(l.bmpLower + copy, 0, page);
        for (uint32_t p = 1; p < sj::kPagesPerBlock; ++p)
            e.PageIs(l.bmpLower + copy, p, sj::Page(sj::kPageBytes, 0xFF));
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, const Variant& v,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    return ftl_e2e::Programmed(job, v.id, Image(v), bad, kDataBlocks, E(v) + 2);
}

}  // namespace

TEST(FtlBmpJob, ImageInPlaceReplacementsAndBlockMapPagesInEachSocketsRba) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        sj::RigJob job;
        ASSERT_TRUE(Programmed(job, v, kBad));
        EXPECT_EQ(job.Verify(), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        const std::vector<uint8_t>& img = job.Host().Image();
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(v, kBad[s - 1], img)));
        }
        // The data blocks read back; the block-map blocks are not read.

        // A byte of socket 2's block map changed on its device: verify
        // fails there alone.
        const std::set<uint32_t> bad2(kBad[1].begin(), kBad[1].end());
        const uint32_t row = v.layout(bad2).bmpLower * sj::kPagesPerBlock;
        alone::ExpectChangedByteFailsVerifyAlone(
            job, alone::FlipAtRow(2, row, 40),
            [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);

        // The other sockets read back the image below the block-map blocks.
        std::vector<uint8_t> back;
        ASSERT_EQ(job.Read(back), 0) << job.LastError();
        EXPECT_TRUE(sj::ReadHolds(back, img, [&v](uint32_t b) { return b < E(v); }));
    }
}

TEST(FtlBmpJob, ASocketWithMoreBadBlocksThanItsRbaTakesFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        sj::RigJob job;
        std::array<std::vector<uint32_t>, 4> bad = kBad;
        bad[3].clear();
        for (uint32_t b = 100; b < 100 + v.rba - 1; ++b) bad[3].push_back(b);  // RBA - 1 > RBA - 2
        ASSERT_TRUE(Programmed(job, v, bad));
        EXPECT_EQ(job.Verify(), 0) << job.LastError();
        alone::ExpectFailedAlone(job, 4,
                                 "Reserved block array too small, need:" +
                                     std::to_string(v.rba - 1) + " blocks on DUT4 \n");
        EXPECT_EQ(job.Device(4).Stats().programs, 0u);
        for (int s = 1; s <= 3; ++s)
            EXPECT_TRUE(
                sj::DeviceHolds(job.Device(s), Expected(v, kBad[s - 1], job.Host().Image())));
    }
}
