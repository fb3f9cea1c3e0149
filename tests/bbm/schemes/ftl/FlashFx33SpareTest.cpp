// The two 3.3 variants with spare-area codes through the scheme fixture:
// "FlashFX Pro 3.3 with BCM5892" (tag, sector codes from "ECC store from",
// the tag code after them) and "Datalight FlashFX Tera" (the header in the
// last image block on the highest good block, the constant tag code, the
// required "ECC store from"). Expected spare bytes are built here from the
// layout's rules, the sector codes with the codec library.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/ftl/BBMgr_Datalight_FlashFX_Tera.h"
#include "bbm/schemes/ftl/BBMgr_Datalight_v33_BCM5892.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

// An image of the fixture's geometry whose main areas carry a pattern and
// whose spare areas are erased.
std::vector<uint8_t> ErasedSpareImage(const testsupport::SchemeGeometry& g) {
    const uint32_t main = g.page_size * g.data_width / 8, page = g.PageBytes();
    std::vector<uint8_t> img(size_t(g.img_blocks) * g.BlockBytes(), 0xFF);
    uint32_t x = 12345;
    for (size_t at = 0; at < img.size(); at += page)
        for (uint32_t i = 0; i < main; ++i) {
            x = x * 1103515245u + 12345u;
            img[at + i] = uint8_t(x >> 16);
        }
    return img;
}

// The complemented NANDCalcSwEcc bytes of every sector of a main area.
ffxref::Bytes SectorCodes(const uint8_t* main, uint32_t mainBytes) {
    ffxref::Bytes out;
    for (uint32_t j = 0; j < mainBytes / 512; ++j) {
        const uint32_t e = ecc::NANDCalcSwEcc(main + 512 * j, 512);
        for (int k = 0; k < 3; ++k) out.push_back(uint8_t(~(e >> (8 * k))));
    }
    return out;
}

// The spare bytes a header page must carry: tag bytes, then the codes.
ffxref::Bytes Spare(uint32_t spareBytes,
                    const std::vector<std::pair<uint32_t, ffxref::Bytes>>& at) {
    ffxref::Bytes s(spareBytes, 0xFF);
    for (const auto& [pos, bytes] : at) std::copy(bytes.begin(), bytes.end(), s.begin() + pos);
    return s;
}

const ffxref::Bytes kTag = {0x42, 0x64, 0xD9, 0x12};

}  // namespace

TEST(FlashFx33Spare, Bcm5892HeaderPagesCarryTheTagTheSectorCodesAndTheTagCode) {
    struct Case {
        const char* what;
        uint32_t page, spare, ppb, setting;  // setting 0: none
        uint32_t from;
        ffxref::Bytes tagBytes;  // spare bytes 0.. of the tag
        ffxref::Bytes tagCode;
    } cases[] = {
        {"2048 + 64, default place",
         2048,
         64,
         64,
         0,
         32,
         {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12},
         {0xC2, 0xC2}},
        {"512 + 16, default place",
         512,
         16,
         32,
         0,
         8,
         {0x42, 0x64, 0xD9, 0x12, 0x0F},
         {0xE2, 0xE2}},
        {"2048 + 64, \"ECC store from\" 40",
         2048,
         64,
         64,
         40,
         40,
         {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12},
         {0xC2, 0xC2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = 256;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        fx.geometry.pages_per_blk = c.ppb;
        fx.ImageSet(ErasedSpareImage(fx.geometry));
        if (c.setting != 0) fx.Set("ECC store from", c.setting);
        fx.Construct(208);
        EXPECT_TRUE(fx.EventLogHas("ECC result store from #" + std::to_string(c.from) +
                                   " byte of spare area, 0 based.\n"));
        fx.BadBlocksSet(1, {3, 255});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(254, 1);
        for (int s = 0; s < 4; ++s) {
            const PageData d = fx.PageGet(254, 0);
            const uint8_t* p = d.ForSocket(s);
            // The 3.3 header in the main area, the codes in the spare area.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 8), "dBBM5.00");
            const ffxref::Bytes codes = SectorCodes(p, c.page);
            EXPECT_EQ(ffxref::Bytes(p + c.page, p + c.page + c.spare),
                      Spare(c.spare, {{0, c.tagBytes},
                                      {c.from, codes},
                                      {c.from + uint32_t(codes.size()), c.tagCode}}))
                << "socket entry " << s;
            // Sectors of 0xFF give FF FF FF.
            if (c.page == 2048) {
                EXPECT_EQ(ffxref::Bytes(codes.begin() + 3, codes.end()), ffxref::Bytes(9, 0xFF));
            }
        }
        // Pages past the header keep the image's page.
        EXPECT_TRUE(fx.PageIs(fx.PageGet(254, 1).ForSocket(2), 254, 1));
    }
}

TEST(FlashFx33Spare, Bcm5892EccPlaceOutOfRange) {
    {
        SCOPED_TRACE("beyond the limit: the warning, the default stays");
        SchemeFixture fx;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = 256;
        fx.ImageSet(ErasedSpareImage(fx.geometry));
        fx.Set("ECC store from", 60);
        fx.Construct(208);
        EXPECT_TRUE(fx.EventLogHas(
            "WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n"));
        // The sector codes land from spare byte 32 on.
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(254, 1);
        const uint8_t* p = fx.PageGet(254, 0).ForSocket(0);
        const ffxref::Bytes codes = SectorCodes(p, 2048);
        EXPECT_EQ(
            ffxref::Bytes(p + 2048, p + 2112),
            Spare(64,
                  {{0, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}}, {32, codes}, {44, {0xC2, 0xC2}}}));
    }
    {
        SCOPED_TRACE("the last place below the limit leaves no room for the tag code");
        SchemeFixture fx;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = 256;
        fx.Set("ECC store from", 51);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(208); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "Unexpected setting for BB: ECC store from 51 leaves no room for the tag code");
    }
}

TEST(FlashFx33Spare, TeraHeaderOnTheHighestGoodBlockWithTheConstantTagCode) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = fx.geometry.img_blocks = 512;  // at most 10 bad blocks
    fx.ImageSet(ErasedSpareImage(fx.geometry));
    fx.Set("ECC store from", 32);
    fx.Construct(263);
    auto* sch = fx.SchemeAs<BBMgr_Datalight_FlashFX_Tera>();
    ASSERT_NE(sch, nullptr);
    // At most 10 bad blocks: the top ten blocks are not programmed but the
    // header block.
    for (uint32_t b = 500; b < 512; ++b)
        EXPECT_EQ(fx.Host().BlockFlagGet(1, b), b < 502 || b == 511 ? 1 : 0) << b;
    const std::set<uint32_t> bad[4] = {{}, {511}, {510, 20}, {509, 510, 511}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(511, 1);
    const uint32_t header[4] = {511, 510, 511, 508}, other[4] = {510, 509, 509, 507};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        EXPECT_EQ(fx.Physical(s, 511), header[s]);
        ffxref::HeaderLayout l;
        l.headerBlock = header[s];
        l.otherBlock = other[s];
        ffxref::Replacements(l, bad[s], 512, 10);
        // A header of 96 bytes: 48, then one word per reserved block.
        const ffxref::Bytes want =
            ffxref::DbbmHeader(0, 64, 2048, 512, 12, other[s], l,
                               [](const uint8_t* d, size_t n) { return ecc::Crc32Ieee(d, n); });
        ASSERT_EQ(want.size(), 96u);
        const PageData d = fx.PageGet(511, 0);
        const uint8_t* p = d.ForSocket(s);
        EXPECT_EQ(ffxref::Bytes(p, p + 96), want);
        EXPECT_EQ(ffxref::Bytes(p + 2048, p + 2112),
                  Spare(64, {{0, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}},
                             {32, SectorCodes(p, 2048)},
                             {44, {0xC2, 0xC2}}}));
    }
    // The worked example of a bad top block: entry 1 the bad block itself,
    // entries 2 and 3 the two header blocks.
    const uint8_t* p1 = fx.PageGet(511, 0).ForSocket(1);
    // The reserved area: 12 blocks from block 500.
    EXPECT_EQ(ffxref::Bytes(p1 + 24, p1 + 32),
              (ffxref::Bytes{0xF4, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ffxref::Bytes(p1 + 48, p1 + 60),
              (ffxref::Bytes{0xFF, 0x01, 0, 0, 0xFE, 0x01, 0, 0x10, 0xFD, 0x01, 0, 0x10}));
    EXPECT_EQ(fx.Physical(2, 20), 508u);
}

TEST(FlashFx33Spare, TeraRefusals) {
    {
        SCOPED_TRACE("\"ECC store from\" missing");
        SchemeFixture fx;
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(263); });
        EXPECT_EQ(e.code, host_error::kWorkSpaceTooSmall);
        EXPECT_EQ(e.message, "<<ECC store from>> missed, check Database !!!");
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
    {
        SCOPED_TRACE("sector codes past the spare area");
        SchemeFixture fx;
        fx.Set("ECC store from", 60);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(263); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "Unexpected setting for BB: ECC store from 60: the sector codes end "
                  "past the spare area of 64 bytes");
    }
    {
        SCOPED_TRACE("a main area of 4096 bytes");
        SchemeFixture fx;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = 256;
        fx.geometry.page_size = 4096;
        fx.geometry.spare_size = 224;
        fx.Set("ECC store from", 32);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(263); });
        EXPECT_EQ(e.code, host_error::kWorkSpaceTooSmall);
        EXPECT_EQ(e.message, "");
    }
}
