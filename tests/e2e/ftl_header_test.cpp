// The FlashFX header-block schemes, whole jobs on the four-socket rig: the
// image block for block with each socket's bad blocks replaced from the top
// of the device, the socket's DBBM_HEADER (built here from the layout's
// rules, its CRC-32 by the codec library) in the main area of page 0 of its
// own header block, with the image's data of that block around it and the
// variant's spare bytes; the reserved blocks left alone; verify and read
// pass, a changed header byte fails verify on its socket alone, and a socket
// without a header block fails alone while the others are programmed.
//
// The image covers the whole device (the header's logical block is among
// its last); its data are the first blocks and the header's block, and the
// operator's program flags of the erased blocks between are cleared.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/e2e/ftl_job.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kDataBlocks = 24;
constexpr uint32_t kDev = sj::kDevBlocks;

// Per socket: a data block and the top block; a run of data blocks and a
// reserved block; none; a data block and the block below the top.
const std::array<std::vector<uint32_t>, 4> kBad = {{
    {5, 2047},
    {11, 12, 2045},
    {},
    {7, 2046},
}};

struct Variant {
    const char* what;
    uint32_t id;
    uint32_t max;     // the default bad-block maximum
    uint32_t header;  // the header's logical block
    bool onTop;       // the header on the highest good block
    ftl_e2e::Settings settings;
    // The variant's spare bytes of a header page (device order).
    std::function<void(sj::Page& page)> spare;
};

ffxref::Bytes Codes(const uint8_t* main) {
    ffxref::Bytes out;
    for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t e = ecc::NANDCalcSwEcc(main + 512 * j, 512);
        for (int k = 0; k < 3; ++k) out.push_back(uint8_t(~(e >> (8 * k))));
    }
    return out;
}

void Tag(sj::Page& p) {
    p[2049] = 0x0F;
    const uint8_t tag[4] = {0x42, 0x64, 0xD9, 0x12};
    std::copy(tag, tag + 4, p.begin() + 2050);
}

const Variant kVariants[] = {
    {"3.3: the header in logical block 2046, the image's spare bytes",
     206,
     48,
     2046,
     false,
     {},
     [](sj::Page&) {}},
    {"3.3 with BCM5892: tag, sector codes from 32, tag code after them",
     208,
     48,
     2046,
     false,
     {},
     [](sj::Page& p) {
         Tag(p);
         const ffxref::Bytes c = Codes(p.data());
         std::copy(c.begin(), c.end(), p.begin() + 2048 + 32);
         // The tag code of the 32-byte tag area, as they stand.
         uint8_t work[528];
         std::fill(work, work + 528, 0xFF);
         std::copy(p.begin() + 2048, p.begin() + 2048 + 32, work);
         const uint32_t e = ecc::NANDCalcSwEcc(work, 512);
         const uint8_t t0 = uint8_t(~e), t1 = uint8_t(~(e >> 8)), t2 = uint8_t(~(e >> 16));
         p[2048 + 44] = t0;
         p[2048 + 45] = uint8_t((t1 >> 4) + ((t2 << 4) & 0xF0));
     }},
    {"Tera: the header in logical block 2047 on the highest good block, C2 C2, codes from 20",
     263,
     40,
     2047,
     true,
     {{"ECC store from", 20}},
     [](sj::Page& p) {
         p[2048] = 0xFF;
         Tag(p);
         p[2048 + 44] = p[2048 + 45] = 0xC2;
         const ffxref::Bytes c = Codes(p.data());
         std::copy(c.begin(), c.end(), p.begin() + 2048 + 20);
     }},
};

ffxref::HeaderLayout LayoutOf(const Variant& v, const std::set<uint32_t>& bad) {
    ffxref::HeaderLayout l;
    uint32_t b = kDev - 1;
    while (bad.count(b)) --b;
    const uint32_t top = b--;
    while (bad.count(b)) --b;
    l.headerBlock = v.onTop ? top : b;
    l.otherBlock = v.onTop ? b : top;
    ffxref::Replacements(l, bad, kDev, v.max);
    return l;
}

std::vector<uint8_t> Image(const Variant& v) {
    std::vector<uint8_t> img = sj::PatternImage(kDataBlocks, v.id);
    img.resize(size_t(kDev) * sj::kBlockBytes, 0xFF);
    const std::vector<uint8_t> last = sj::PatternImage(1, v.id + 1);
    std::copy(last.begin(), last.end(), img.begin() + size_t(v.header) * sj::kBlockBytes);
    return img;
}

sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& badList,
                          const std::vector<uint8_t>& img) {
    const std::set<uint32_t> bad(badList.begin(), badList.end());
    const ffxref::HeaderLayout l = LayoutOf(v, bad);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t b = 0; b < kDataBlocks; ++b) {
        const auto it = l.repl.find(b);
        e.Block(it == l.repl.end() ? b : it->second, img, b);
    }
    e.Block(l.headerBlock, img, v.header);
    const uint32_t reserved = v.max + 2;
    const ffxref::Bytes h =
        ffxref::DbbmHeader(0, 64, 2048, kDev, reserved, l.otherBlock, l,
                           [](const uint8_t* d, size_t n) { return ecc::Crc32Ieee(d, n); });
    sj::Page p0 = sj::PageCopy(img, v.header, 0);
    std::fill(p0.begin(), p0.begin() + 2048, 0xFF);
    std::copy(h.begin(), h.end(), p0.begin());
    v.spare(p0);
    e.PageIs(l.headerBlock, 0, p0);
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, const Variant& v,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    return ftl_e2e::Programmed(job, v.id, Image(v), bad, kDataBlocks, kDev - v.max, v.settings);
}

}  // namespace

TEST(FtlHeaderJob, ImageInPlaceReplacementsAndEachSocketsHeaderInItsHeaderBlock) {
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

        // Socket 2's CRC changed on its device: verify fails there alone.
        const std::set<uint32_t> bad2(kBad[1].begin(), kBad[1].end());
        const uint32_t row = LayoutOf(v, bad2).headerBlock * sj::kPagesPerBlock;
        alone::ExpectChangedByteFailsVerifyAlone(
            job, alone::FlipAtRow(2, row, 44),
            [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);

        // The other sockets read the data blocks back.
        std::vector<uint8_t> back;
        ASSERT_EQ(job.Read(back), 0) << job.LastError();
        EXPECT_TRUE(sj::ReadIs(
            std::vector<uint8_t>(back.begin(), back.begin() + kDataBlocks * sj::kBlockBytes),
            std::vector<uint8_t>(img.begin(), img.begin() + kDataBlocks * sj::kBlockBytes)));
    }
}

TEST(FtlHeaderJob, ASocketWithoutAHeaderBlockFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        sj::RigJob job;
        std::array<std::vector<uint32_t>, 4> bad = kBad;
        bad[3].clear();
        for (uint32_t b = kDev - v.max + 1; b < kDev; ++b) bad[3].push_back(b);
        ASSERT_TRUE(Programmed(job, v, bad));
        EXPECT_EQ(job.Verify(), 0) << job.LastError();
        alone::ExpectFailedAlone(job, 4, "FAILED to found m_HeaderPhyBlockNext at dut0");
        EXPECT_EQ(job.Device(4).Stats().programs, 0u);
        for (int s = 1; s <= 3; ++s)
            EXPECT_TRUE(
                sj::DeviceHolds(job.Device(s), Expected(v, kBad[s - 1], job.Host().Image())));
    }
}
