// "Samsung GBBM2_UPCB" on the scheme fixture: where the image page under the
// LPCB page comes from, the host's copy of a page outside the request window
// (into the scheme's own buffer, whole or not at all), the read position of
// the LPCB block, and the small-page spare bytes on a 16-bit bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/schemes/gbbm/BBMgr_GBBM2_UPCB.h"
#include "tests/bbm/schemes/gbbm/GbbmAreas.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 28;
constexpr uint32_t kBlocks = 256;  // a small device of this system's pages
constexpr uint32_t kL = 240;       // RBA of the last 16 blocks

BBMgr_GBBM2_UPCB* Build(SchemeFixture& fx, uint32_t location) {
    fx.geometry.dev_blocks = kBlocks;
    fx.geometry.img_blocks = kBlocks;
    gbbm_test::AreasSet(fx, {0, 100, kL, kBlocks - kL});
    fx.Set("LPCB location in image file", location);
    fx.Construct(kId);
    return fx.SchemeAs<BBMgr_GBBM2_UPCB>();
}

std::vector<uint8_t> Pattern(uint32_t blocks, uint32_t pageBytes, uint32_t pages) {
    std::vector<uint8_t> img(size_t(blocks) * pages * pageBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i * 31) ^ (i >> 11));
    return img;
}

}  // namespace

TEST(Gbbm2Upcb, TheLpcbPageLiesOverTheImagePageTheLocationNames) {
    struct Case {
        uint32_t location;
        uint32_t imageBlock;  // whose page 0 fills sectors 2 and 3 of the LPCB page
        uint32_t readBlock;   // where a read of the LPCB block goes
    };
    for (const Case c : {Case{0, kL + 2, kL + 2}, Case{1, kBlocks - 1, kBlocks - 1},
                         Case{2, kBlocks - 1, kL + 2}}) {
        SCOPED_TRACE(c.location);
        SchemeFixture fx;
        BBMgr_GBBM2_UPCB* g = Build(fx, c.location);
        EXPECT_EQ(g->NumBlocksReadGet(), kL + 3);
        fx.BadBlocksSet(0, {3});
        ASSERT_EQ(fx.Scan(), 0);
        // The walk's window holds the special blocks only: the device's last
        // block comes from the host's copy.
        fx.WindowBlocks(kL, 3);
        const PageData d = fx.PageGet(kL + 2, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        const uint8_t* p = d.ForSocket(0);
        EXPECT_EQ(std::string(p, p + 8), "LOCKPCHD");
        EXPECT_EQ(std::string(p + 512, p + 520), "LOCKPCHD");
        EXPECT_TRUE(fx.PageIs(p, c.imageBlock, 0, 1024, 1024));
        EXPECT_TRUE(fx.PageIs(p, c.imageBlock, 0, 2048 + 32, 32));
        fx.WindowBlocks(kL, 16);
        EXPECT_TRUE(fx.PageIs(fx.PageGetRead(kL + 2, 7), c.readBlock, 7));
        EXPECT_TRUE(fx.PageIs(fx.PageGetRead(kL + 1, 7), kL + 1, 7));
    }
}

TEST(Gbbm2Upcb, AnImageWithoutTheLastBlocksFirstPageIsOutsideTheImageAtInitialize) {
    // The LPCB's first page takes page 0 of the device's last block from
    // the image: an image that ends before that page is refused with error
    // 40 before anything is written; one that holds it passes.
    struct Case {
        uint32_t location;
        uint32_t pages;  // the image's pages
        bool refused;
    };
    const uint32_t lastPage0 = (kBlocks - 1) * 64;
    for (const Case c : {Case{1, (kBlocks - 6) * 64, true}, Case{2, lastPage0, true},
                         Case{1, lastPage0 + 1, false}, Case{2, lastPage0 + 1, false}}) {
        SCOPED_TRACE(std::to_string(c.location) + ", " + std::to_string(c.pages) + " pages");
        SchemeFixture fx;
        std::vector<uint8_t> img = Pattern(kBlocks, 2112, 64);
        img.resize(size_t(c.pages) * 2112);
        fx.ImageSet(img);
        const ProgAPIError e = RaisedBy([&] { Build(fx, c.location); });
        EXPECT_EQ(e.code, c.refused ? host_error::kOutsideImage : 0u);
        if (c.refused) {
            EXPECT_EQ(e.message, "LPCB location in image file " + std::to_string(c.location) +
                                     ": the image ends before block 255, whose first page the "
                                     "LPCB carries");
            continue;
        }
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(kL, 3);
        // The UPCB pages need no page from outside the window.
        EXPECT_EQ(RaisedBy([&] { fx.PageGet(kL, 0); }).code, 0u);
        const PageData d = fx.PageGet(kL + 2, 0);
        EXPECT_TRUE(fx.PageIs(d.ForSocket(0), kBlocks - 1, 0, 1024, 1024));
    }
}

TEST(Gbbm2Upcb, SmallPagesOfASixteenBitBusCarryTheCodeInTheirFirstSixteenSpareBytes) {
    SchemeFixture fx;
    fx.geometry.pages_per_blk = 32;
    fx.geometry.page_size = 512;
    fx.geometry.spare_size = 16;
    fx.geometry.data_width = 16;
    fx.geometry.dev_blocks = 2048;
    fx.geometry.img_blocks = 100;
    gbbm_test::AreasSet(fx, {0, 10, 2000, 48});
    fx.Set("LPCB location in image file", 0);
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 55);
    const uint8_t* p = fx.PageGet(52, 0).ForSocket(2);
    EccGen3(p, false);
    const std::vector<uint8_t> want = {0x00,       0xFA,       0x00,       0xFE, 0xFF, 0xFF,
                                       ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00, 0x00, 0xFF,
                                       0xFF,       0xFF,       0xFF,       0xFF};
    EXPECT_EQ(std::vector<uint8_t>(p + 1024, p + 1040), want);
    EXPECT_EQ(std::vector<uint8_t>(p + 1040, p + 1056), std::vector<uint8_t>(16, 0xFF));
}
