// Scheme 269 "Skip SNS": the SN ranges, the parity regenerated on their
// pages that are not blank (computed here with the codec library's
// bit-serial reference of the code), the other pages as the image holds
// them, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::ErrorOf;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kPage = 2112;
constexpr uint32_t kWordsPerBlock = 2048 * 64;

// GF(2^14) x^14 + x^10 + x^6 + x + 1, t = 12, over 1033 bytes fed least
// significant bit first, 21 parity bytes filled from bit 0.
void Parity(const uint8_t* message1033, uint8_t* parity) {
    const ecc::BchSpec spec{14, 0x4443, 12, 1033, ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst, 21};
    ecc::BchReferenceEncode(spec, message1033, 1033, parity);
}

// The page with its two sectors' spare set as the scheme must set it.
std::vector<uint8_t> Regenerated(const uint8_t* image) {
    std::vector<uint8_t> p(image, image + kPage);
    for (uint32_t s = 0; s < 2; ++s) {
        uint8_t* sector = &p[s * 1056];
        std::memset(sector + 1024, 0xFF, 32);
        Parity(sector, sector + 1033);
    }
    return p;
}

void Ranges(SchemeFixture& fx, const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
    for (uint32_t i = 0; i < 8; ++i) {
        const auto r = i < ranges.size() ? ranges[i] : std::make_pair(0xFFFFFFFFu, 0u);
        fx.Set("SNS Partition " + std::to_string(i + 1) + " Start", r.first);
        fx.Set("SNS Partition " + std::to_string(i + 1) + " Size", r.second);
    }
}

}  // namespace

TEST(SkipSnsCode, TheReferenceGivesTheCodesVectors) {
    std::vector<uint8_t> msg(1033, 0x00);
    std::memset(&msg[1024], 0xFF, 9);
    uint8_t parity[21];
    Parity(msg.data(), parity);
    const uint8_t zeroData[21] = {0x14, 0x9E, 0x3E, 0x5C, 0x77, 0x4E, 0x20, 0x95, 0x0B, 0xFC, 0xD4,
                                  0x21, 0x62, 0xD5, 0xC6, 0x31, 0xA2, 0x22, 0xD1, 0xF4, 0x58};
    EXPECT_EQ(std::vector<uint8_t>(parity, parity + 21),
              std::vector<uint8_t>(zeroData, zeroData + 21));
    msg.assign(1033, 0xFF);
    Parity(msg.data(), parity);
    const uint8_t ff[21] = {0xE5, 0x70, 0xD0, 0x61, 0xCE, 0x39, 0x8E, 0x4F, 0x90, 0xF2, 0x65,
                            0x1C, 0x92, 0x78, 0xB1, 0x42, 0xB3, 0x54, 0x9C, 0xB3, 0x4B};
    EXPECT_EQ(std::vector<uint8_t>(parity, parity + 21), std::vector<uint8_t>(ff, ff + 21));
}

// Which pages of a range get their parity again: the range covers the
// words Start .. Start + Size - 1, so a range inside one page ends there
// and one that crosses into the next page takes that page too.
TEST(SkipSns, PagesOfTheRangesGetTheirParityAgain) {
    struct Case {
        const char* what;
        uint32_t start, size;
        std::vector<std::pair<uint32_t, uint32_t>> regenerated;  // block, page
        std::vector<std::pair<uint32_t, uint32_t>> kept;
    };
    const Case cases[] = {
        {"one whole page", kWordsPerBlock, 2048, {{1, 0}}, {{1, 1}, {0, 63}}},
        {"across a page boundary", kWordsPerBlock + 1000, 1500, {{1, 0}, {1, 1}}, {{1, 2}}},
        {"across a block boundary",
         2 * kWordsPerBlock - 10,
         20,
         {{1, 63}, {2, 0}},
         {{2, 1}, {1, 62}}},
        {"one word", 3 * kWordsPerBlock + 5 * 2048, 1, {{3, 5}}, {{3, 4}, {3, 6}}},
        {"more than a page: not used", kWordsPerBlock, 2049, {}, {{1, 0}, {1, 1}}},
        {"size 0: nothing", kWordsPerBlock, 0, {}, {{1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 8;
        Ranges(fx, {{c.start, c.size}});
        fx.Construct(269);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 8);
        for (const auto& [b, p] : c.regenerated) {
            const testsupport::PageData d = fx.PageGet(b, p);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            std::vector<uint8_t> image(kPage);
            for (uint32_t i = 0; i < kPage; ++i) image[i] = fx.ImageByte(fx.PageOffset(b, p) + i);
            EXPECT_EQ(std::vector<uint8_t>(d.data[0], d.data[0] + kPage), Regenerated(image.data()))
                << "block " << b << " page " << p;
            for (int s = 1; s < 4; ++s) EXPECT_EQ(d.data[s], d.data[0]);
        }
        for (const auto& [b, p] : c.kept)
            EXPECT_TRUE(fx.PageIs(fx.PageGet(b, p).data[0], b, p)) << b << "/" << p;
    }
}

TEST(SkipSns, ABlankPageStaysBlankAndEightRangesAreRead) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 4;
    std::vector<uint8_t> image(size_t(4) * 64 * kPage, 0x00);
    std::memset(&image[size_t(64 + 3) * kPage], 0xFF, kPage);  // block 1 page 3 blank
    fx.ImageSet(image);
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (uint32_t i = 0; i < 8; ++i) ranges.push_back({kWordsPerBlock + i * 2048, 2048});
    Ranges(fx, ranges);
    fx.Construct(269);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 4);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 3).data[0], 1, 3));
    for (uint32_t p : {0u, 7u}) {
        const uint8_t* d = fx.PageGet(1, p).data[0];
        EXPECT_EQ(std::vector<uint8_t>(d, d + kPage), Regenerated(&image[size_t(64 + p) * kPage]))
            << p;
    }
    EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 8).data[0], 1, 8));
}

TEST(SkipSns, PlacementIsTheSkipWalk) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    Ranges(fx, {});
    fx.Construct(269);
    fx.BadBlocksSet(2, {3, 4});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(2, 3), 5u);
    EXPECT_EQ(fx.Physical(0, 3), 3u);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 100u);
}

TEST(SkipSns, Refusals) {
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        const ProgAPIError e = ErrorOf([&] { fx.Construct(269); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missing parameter: SNS Partition 1 Start");
    }
    {
        // 512 + 16-byte pages cannot hold a 1056-byte sector.
        SchemeFixture fx;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        fx.geometry.pages_per_blk = 32;
        fx.geometry.img_blocks = 4;
        Ranges(fx, {});
        const ProgAPIError e = ErrorOf([&] { fx.Construct(269); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(
            e.message,
            "Unexpected setting for BB: a page of 528 bytes cannot hold 1 sectors of 1056 bytes");
    }
}
