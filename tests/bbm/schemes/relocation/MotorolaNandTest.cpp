// "Motorola NAND" (174) at scheme level: replacements from R0 = D - X - 5
// upwards, the five table blocks on the highest good blocks, the BBM and BBT
// pages byte for byte with their sector codes and markers (the layout's worked
// example included), the flags, the special mark list, a 16-bit device's
// layout and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Hamming.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kPage = 2112;
const char* const kMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

// The table pages of a socket worked out from the layout's rules: BBM (3
// pages), BBT (1 page), 8-bit device of 2048 blocks with 2048-byte pages.
struct Tables {
    std::vector<Bytes> bbm = std::vector<Bytes>(3, Bytes(kPage, 0xFF));
    Bytes bbt = Bytes(kPage, 0xFF);
    explicit Tables(const std::vector<std::pair<uint32_t, uint32_t>>& moved,
                    const std::set<uint32_t>& bad) {
        for (const auto& [b, r] : moved) {
            bbm[2 * b / 2048][2 * b % 2048] = uint8_t(r - 2003);
            bbm[2 * b / 2048][2 * b % 2048 + 1] = uint8_t((r - 2003) >> 8);
        }
        for (uint32_t b : bad) bbt[b / 4] = uint8_t(bbt[b / 4] & ~(3u << (2 * (b % 4))));
    }
};

// A table page with its sector codes, and for page 0 spare byte 1 and the marker.
Bytes Finished(Bytes p, uint32_t page, const char* marker) {
    for (uint32_t k = 0; k < 4; ++k)
        ecc::ECC_Hamming_3BYTE(&p[512 * k], &p[2048 + 40 + 3 * k], false);
    if (page == 0) {
        p[2049] = 0x00;
        std::memcpy(&p[kPage - 4], marker, 4);
    }
    return p;
}

}  // namespace

TEST(MotorolaNand, ReplacementsTableBlocksAndTablePages) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        std::vector<std::pair<uint32_t, uint32_t>> moved;
        std::vector<uint32_t> tables;  // physical blocks of logical 2003..2007
    };
    const Case cases[] = {
        {"no bad blocks", {}, {}, {2047, 2046, 2045, 2044, 2043}},
        {"bad 10, 100, 2040, 2047",
         {10, 100, 2040, 2047},
         {{10, 2003}, {100, 2004}},
         {2046, 2045, 2044, 2043, 2042}},
        {"bad replacement candidates passed over",
         {7, 2003, 2005, 2046},
         {{7, 2004}},
         {2047, 2045, 2044, 2043, 2042}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Construct(174);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        BadBlockMgr* s = fx.Scheme();
        EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
        for (uint32_t l : {0u, 7u, 10u, 100u, 2002u}) {
            uint32_t want = l;
            for (const auto& [from, to] : c.moved)
                if (from == l) want = to;
            EXPECT_EQ(fx.Physical(1, l), want) << l;
            EXPECT_EQ(fx.Physical(0, l), l) << l;
        }
        for (uint32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(fx.Physical(1, 2003 + k), c.tables[k]) << k;
            EXPECT_EQ(fx.Physical(0, 2003 + k), 2047 - k) << k;
        }
        // Table blocks programmed; the pool erased and not programmed.
        for (uint32_t b = 2003; b < 2008; ++b) EXPECT_EQ(fx.Host().FlagGet(1, b), 1) << b;
        for (uint32_t b : {2008u, 2030u, 2047u}) {
            EXPECT_EQ(fx.Host().FlagGet(1, b), 0) << b;
            EXPECT_EQ(fx.Host().FlagGet(0, b), 1) << b;
        }

        const Tables want(c.moved, c.bad), clean({}, {});
        fx.WindowBlocks(2000, 8);
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t logical = 2003 + k;
            const bool map = k >= 3;
            for (uint32_t page : {0u, 1u, 2u, 3u, 63u}) {
                SCOPED_TRACE(std::to_string(logical) + " page " + std::to_string(page));
                const testsupport::PageData d = fx.PageGet(logical, page);
                ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
                for (int sk : {0, 1}) {
                    const Tables& t = sk == 1 ? want : clean;
                    Bytes exp(kPage, 0xFF);
                    if (map && page < 3) exp = Finished(t.bbm[page], page, kMarkers[k]);
                    if (!map && page < 1) exp = Finished(t.bbt, page, kMarkers[k]);
                    ASSERT_EQ(Bytes(d.data[size_t(sk)], d.data[size_t(sk)] + kPage), exp)
                        << "socket entry " << sk;
                }
            }
        }
        // Below the tables and beyond them: the image.
        const testsupport::PageData img = fx.PageGet(2002, 5);
        EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(img.data[0], 2002, 5));
    }
}

// The layout's worked example, byte by byte.
TEST(MotorolaNand, TheWorkedExample) {
    SchemeFixture fx;
    fx.Construct(174);
    fx.BadBlocksSet(1, {10, 100, 2040, 2047});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(2003, 5);
    const uint8_t* bbm = fx.PageGet(2007, 0).data[1];
    EXPECT_EQ(Bytes(bbm + 20, bbm + 22), (Bytes{0x00, 0x00}));
    EXPECT_EQ(Bytes(bbm + 200, bbm + 202), (Bytes{0x01, 0x00}));
    Bytes spare(64, 0xFF);
    spare[1] = 0x00;
    const Bytes code = {0xBF, 0x40, 0x69};
    std::copy(code.begin(), code.end(), spare.begin() + 40);
    std::fill(spare.begin() + 43, spare.begin() + 52, 0x00);
    const Bytes marker = {0x6D, 0x31, 0x42, 0x62};
    std::copy(marker.begin(), marker.end(), spare.begin() + 60);
    EXPECT_EQ(Bytes(bbm + 2048, bbm + kPage), spare);
    const uint8_t* bbt = fx.PageGet(2003, 0).data[1];
    EXPECT_EQ(bbt[2], 0xCF);
    EXPECT_EQ(bbt[25], 0xFC);
    EXPECT_EQ(bbt[510], 0xFC);
    EXPECT_EQ(bbt[511], 0x3F);
}

TEST(MotorolaNand, SpecialMarkList) {
    struct Case {
        const char* what;
        uint8_t width;
        uint32_t page, spare;
        uint32_t valid, offset, masks;
        std::vector<std::pair<int, int>> entries;  // the entries that are not 0
    };
    const Case cases[] = {
        {"8-bit default", 8, 2048, 64, 0, 0, 0, {{0, 3}}},
        {"8-bit with an offset", 8, 2048, 64, 1, 6, 0, {{0, 3}, {6, 3}}},
        {"8-bit small page", 8, 512, 16, 0, 0, 0, {{0, 3}, {5, 3}}},
        {"16-bit default", 16, 1024, 32, 0, 0, 0, {{0, 1}}},
        {"16-bit offset, masks 1", 16, 1024, 32, 1, 4, 1, {{0, 3}, {4, 3}}},
        {"16-bit small page, masks 2", 16, 256, 8, 1, 2, 2, {{0, 5}, {2, 5}, {5, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        fx.Set("Bad Block Mark Masks", c.masks);
        if (c.page * c.width / 8 < 2048) fx.geometry.pages_per_blk = 32;
        if (c.page * c.width / 8 == 512) {
            // A 512-byte page has room for its one code only in a 16-word spare.
            fx.geometry.spare_size = c.width == 8 ? 48 : 24;
        }
        fx.Construct(174);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const SPECIAL_BBMARK_TABLE* t = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < 63; ++i) {
            int want = 0;
            for (const auto& [at, v] : c.entries)
                if (at == i) want = v;
            EXPECT_EQ(t[i], want) << i;
        }
        EXPECT_EQ(t[63], SPBBMARK_END);
    }
}

// A 16-bit device: BBM entries as one word (high byte first in the page),
// eight blocks per BBT word, the code bytes of sector pairs as a1 a0 b0 a2
// b2 b1.
TEST(MotorolaNand, SixteenBitLayout) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    fx.Construct(174);
    fx.BadBlocksSet(0, {10, 100});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(2003, 5);
    const uint8_t* bbm = fx.PageGet(2007, 0).data[0];
    EXPECT_EQ(Bytes(bbm + 200, bbm + 202), (Bytes{0x00, 0x01}));
    const uint8_t* bbt = fx.PageGet(2003, 0).data[0];
    // Blocks 8..15 share word 1: block 10 at bits 4, 5 of its low byte.
    EXPECT_EQ(Bytes(bbt + 2, bbt + 4), (Bytes{0xFF, 0xCF}));
    // Blocks 96..103: block 100 at bits 8, 9 (the high byte, first).
    EXPECT_EQ(Bytes(bbt + 24, bbt + 26), (Bytes{0xFC, 0xFF}));
    uint8_t a[3], b[3];
    ecc::ECC_Hamming_3BYTE(bbt, a, true);
    ecc::ECC_Hamming_3BYTE(bbt + 512, b, true);
    EXPECT_EQ(Bytes(bbt + 2048 + 40, bbt + 2048 + 46), (Bytes{a[1], a[0], b[0], a[2], b[2], b[1]}));
}

TEST(MotorolaNand, RefusedSettingsAndImages) {
    struct Case {
        const char* what;
        uint32_t img, maxBad, valid, offset;
        const char* text;
    };
    const Case cases[] = {
        {"an image larger than the device", 2049, 40, 0, 0, "Image blks exceed device blks"},
        {"an image smaller than the device", 100, 40, 0, 0,
         "Image blks below device blks: the table blocks lie outside the image"},
        {"a marker offset on the end code", 2048, 40, 1, 63,
         "Unexpected setting for BB: Bad Block Marker Offset"},
        {"no room above the user area", 2048, 2043, 0, 0,
         "Unexpected setting for BB: bad block maximum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = c.img;
        fx.geometry.blk_bad_max = c.maxBad;
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(174); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(std::string(e.message), c.text);
    }
}
