// The i.MX6 BCH-4 raw page builder: the 4-bit code's parity, the nibble
// stream with its odd parity lengths, and the exchange of the nibbles that
// fall on the bad-block-mark position, on every page size the schemes use.
#include <gtest/gtest.h>

#include <vector>

#include "bbm/ecc/BchImx.h"
#include "bbm/schemes/imx6dbbt/Imx6Bch4Page.h"
#include "tests/bbm/schemes/imx6dbbt/Imx6RawPageRef.h"

using imx6ref::Page;

namespace {

Page Build(const Page& composed, uint32_t mainBytes, uint32_t pageBytes, uint32_t m) {
    Page raw(pageBytes, 0x5A);
    imx6bch4::RawPageBuild(composed.data(), raw.data(), mainBytes, pageBytes, m);
    return raw;
}

}  // namespace

TEST(Imx6Bch4Page, FourBitParityOfErasedChunks) {
    const Page ff(522, 0xFF);
    uint8_t ecc[8];
    CalcBCH4ECC7(4096, ff.data(), ecc);
    EXPECT_EQ(Page(ecc, ecc + 8), (Page{0xEB, 0x37, 0xCC, 0x63, 0x96, 0xCA, 0x01, 0x00}));
    CalcBCH4ECC7(4176, ff.data(), ecc);
    EXPECT_EQ(Page(ecc, ecc + 8), (Page{0x1F, 0xAD, 0x9C, 0xEA, 0xEE, 0xD8, 0x06, 0x00}));
}

TEST(Imx6Bch4Page, ZeroPageOfTwoKiBGetsTheParityOfItsErasedMarkNibbles) {
    const Page zero(2112, 0x00);
    const Page raw = Build(zero, 2048, 2112, 2018);
    for (uint32_t i = 0; i < 2112; ++i) {
        SCOPED_TRACE(i);
        if (i == 2048 || i >= 2084) {
            EXPECT_EQ(raw[i], 0xFF);
        } else if (i < 2077) {
            EXPECT_EQ(raw[i], 0x00);
        }
    }
    EXPECT_EQ(Page(raw.begin() + 2077, raw.begin() + 2084),
              (Page{0x10, 0xA8, 0x0F, 0x0E, 0xFC, 0x83, 0x8C}));
}

TEST(Imx6Bch4Page, MarkPositionAndStreamOnEveryPageSize) {
    struct Geometry {
        uint32_t main, page, m;
    };
    // The marker offset of each main-area size falls on raw byte D.
    const Geometry sizes[] = {{1024, 1024 + 32, 1007},
                              {2048, 2048 + 64, 2018},
                              {4096, 4096 + 224, 4040},
                              {4096, 4096 + 128, 4040}};
    for (const Geometry& g : sizes) {
        SCOPED_TRACE(g.page);
        EXPECT_EQ(imx6ref::MarkerOffsetFor(g.main), g.m);
        ASSERT_TRUE(imx6bch4::GeometryFits(g.main, g.page));
        EXPECT_EQ(imx6bch4::StreamBytes(g.main), 10 + 518 * (g.main / 512) + (g.main / 1024));
        Page composed(g.page);
        for (size_t i = 0; i < composed.size(); ++i) composed[i] = uint8_t(i * 37 + (i >> 7));
        const Page raw = Build(composed, g.main, g.page, g.m);
        EXPECT_EQ(raw, imx6ref::RawPage(composed, g.main, g.page, g.m));
        // Metadata byte 0 carries the two nibbles the mark position would
        // have held; the mark byte reads erased.
        const uint8_t* main = composed.data() + 10;
        EXPECT_EQ(raw[0], uint8_t((main[g.m + 1] & 0xF) << 4 | main[g.m] >> 4));
        EXPECT_EQ(raw[g.main], 0xFF);
    }
}

TEST(Imx6Bch4Page, GeometriesAndMarkerOffsetsThatDoNotFit) {
    // An odd number of chunks, a stream past the page, a page past the work
    // buffers, a main area of one chunk.
    EXPECT_FALSE(imx6bch4::GeometryFits(1536, 1600));
    EXPECT_FALSE(imx6bch4::GeometryFits(2048, 2080));
    EXPECT_FALSE(imx6bch4::GeometryFits(8192, 8192 + 448));
    EXPECT_FALSE(imx6bch4::GeometryFits(512, 528));
    EXPECT_TRUE(imx6bch4::MarkerOffsetFits(2048, 1536));
    EXPECT_TRUE(imx6bch4::MarkerOffsetFits(2048, 2046));
    EXPECT_FALSE(imx6bch4::MarkerOffsetFits(2048, 1535));
    EXPECT_FALSE(imx6bch4::MarkerOffsetFits(2048, 2047));
    EXPECT_FALSE(imx6bch4::MarkerOffsetFits(2048, 0xFFFF));
}
