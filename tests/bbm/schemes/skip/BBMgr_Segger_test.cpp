// "Skip with Segger StorageLayer" (310) with its ECC256 codes, and "Skip with
// Segger Emfile" (317).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "sim/host/SimHost.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// ECC256 from its definition: data bit n = 32 (j div 4) + 8 (3 - j mod 4) + k
// for bit k of byte j; P1(t) / P0(t) the parities of the bits whose n has
// bit t set / clear.
uint32_t Ecc256Reference(const uint8_t* chunk) {
    int p1[11] = {}, p0[11] = {};
    for (int j = 0; j < 256; ++j) {
        for (int k = 0; k < 8; ++k) {
            if (!((chunk[j] >> k) & 1)) continue;
            const int n = 32 * (j / 4) + 8 * (3 - j % 4) + k;
            for (int t = 0; t < 11; ++t) ((n >> t) & 1 ? p1 : p0)[t] ^= 1;
        }
    }
    uint32_t v = 0;
    for (int t = 3; t < 11; ++t)
        v |= uint32_t(p1[t]) << (2 * (t - 3) + 1) | uint32_t(p0[t]) << (2 * (t - 3));
    for (int t = 0; t < 3; ++t)
        v |= uint32_t(p1[t]) << (19 + 2 * t) | uint32_t(p0[t]) << (18 + 2 * t);
    return v ^ 0xFCFFFF;
}

std::vector<uint8_t> Chunk(std::initializer_list<std::pair<int, uint8_t>> set, uint8_t fill = 0) {
    std::vector<uint8_t> c(256, fill);
    for (auto [i, b] : set) c[size_t(i)] = b;
    return c;
}

// A small image: 8 blocks of 4 pages, the fixture's pattern, with page 2 of
// block 0 erased.
void SmallImage(SchemeFixture& fx) {
    fx.geometry.img_blocks = 8;
    fx.geometry.pages_per_blk = 4;
    std::vector<uint8_t> img(size_t(8 * fx.geometry.BlockBytes()));
    std::mt19937 gen(310);
    for (auto& b : img) b = uint8_t(gen());
    std::memset(img.data() + fx.PageOffset(0, 2), 0xFF, fx.geometry.PageBytes());
    fx.ImageSet(img);
}

}  // namespace

TEST(Ecc256, Vectors) {
    std::vector<uint8_t> abc(256, 0), fox(256, 0);
    std::memcpy(abc.data(), "abc", 3);
    const char kFox[] = "The quick brown fox jumps over the lazy dog";
    std::memcpy(fox.data(), kFox, sizeof kFox - 1);
    const std::pair<std::vector<uint8_t>, uint32_t> cases[] = {
        {Chunk({}, 0xFF), 0xFCFFFF},
        {Chunk({}), 0xFCFFFF},
        {Chunk({{0, 0x01}}), 0xA8AAA5},
        {Chunk({{3, 0x01}}), 0xA8AAAA},
        {Chunk({{255, 0x80}}), 0x54555A},
        {abc, 0xC0FFFC},
        {fox, 0x58AA59},
    };
    for (const auto& [chunk, want] : cases) EXPECT_EQ(FS__ECC256_Calc(chunk.data()), want);
    std::mt19937 gen(256);
    for (int r = 0; r < 100; ++r) {
        std::vector<uint8_t> c(256);
        for (auto& b : c) b = uint8_t(gen());
        ASSERT_EQ(FS__ECC256_Calc(c.data()), Ecc256Reference(c.data())) << r;
    }
}

TEST(Ecc256, OneFlippedBitChangesOneBitOfEveryPair) {
    std::mt19937 gen(7);
    std::vector<uint8_t> c(256);
    for (auto& b : c) b = uint8_t(gen());
    const uint32_t ref = FS__ECC256_Calc(c.data());
    for (int j = 0; j < 256; ++j) {
        for (int k = 0; k < 8; ++k) {
            c[size_t(j)] ^= uint8_t(1u << k);
            const uint32_t diff = FS__ECC256_Calc(c.data()) ^ ref;
            c[size_t(j)] ^= uint8_t(1u << k);
            ASSERT_EQ(__builtin_popcount(diff), 11) << j << " " << k;
            ASSERT_EQ(diff & 0x30000u, 0u);
            // The odd parities spell the bit's number n.
            uint32_t n = 0;
            for (int t = 3; t < 11; ++t) n |= ((diff >> (2 * (t - 3) + 1)) & 1u) << t;
            for (int t = 0; t < 3; ++t) n |= ((diff >> (19 + 2 * t)) & 1u) << t;
            ASSERT_EQ(n, uint32_t(32 * (j / 4) + 8 * (3 - j % 4) + k));
        }
    }
}

TEST(Ecc256, StoreOrder) {
    uint8_t p[4] = {0, 0, 0, 0x77};
    FS__ECC256_Store(p, 0xA8AAA5);
    EXPECT_EQ(p[0], 0xAA);
    EXPECT_EQ(p[1], 0xA5);
    EXPECT_EQ(p[2], 0xAB);
    EXPECT_EQ(p[3], 0x77);
}

// Every page of logical block 0 carries the eight codes in its spare area,
// whatever block it lands on in each socket; other pages are the image's.
TEST(SeggerStorageLayer, BlockZeroPagesCarryTheCodes) {
    SchemeFixture fx;
    SmallImage(fx);
    fx.Construct(310);
    const std::set<uint32_t> bad[4] = {{}, {1, 2}, {0}, {3}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    fx.Scan();
    const auto zero = fx.Translate(0);
    EXPECT_EQ(zero[2], 1u);
    EXPECT_EQ(fx.Translate(1)[1], 3u);
    fx.WindowBlocks(0, 8);
    for (uint32_t page = 0; page < 4; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const PageData d = fx.PageGet(0, page);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        for (int s = 1; s < 4; ++s) EXPECT_EQ(d.data[size_t(s)], d.data[0]);
        const uint8_t* p = d.data[0];
        EXPECT_TRUE(fx.PageIs(p, 0, page, 0, 2048)) << "main area unchanged";
        const uint8_t* img = fx.Info().beg_data_p + fx.PageOffset(0, page);
        const uint8_t* spare = p + 2048;
        const uint8_t* ispare = img + 2048;
        for (int g = 0; g < 4; ++g) {
            const uint32_t even = Ecc256Reference(img + 256 * (2 * g));
            const uint32_t odd = Ecc256Reference(img + 256 * (2 * g + 1));
            const uint8_t want[16] = {
                ispare[16 * g + 0], ispare[16 * g + 1],  ispare[16 * g + 2],
                ispare[16 * g + 3], ispare[16 * g + 4],  ispare[16 * g + 5],
                ispare[16 * g + 6], ispare[16 * g + 7],  uint8_t(odd),
                uint8_t(odd >> 8),  ispare[16 * g + 11], uint8_t((odd >> 16) | 3),
                uint8_t(even >> 8), ispare[16 * g + 12], uint8_t((even >> 16) | 3),
                uint8_t(even)};
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(spare[16 * g + i], want[i]) << "spare " << 16 * g + i;
        }
        if (page == 2) {
            for (uint32_t i = 0; i < fx.geometry.PageBytes(); ++i) ASSERT_EQ(p[i], 0xFF) << i;
        }
    }
    for (auto [l, page] : {std::pair<uint32_t, uint32_t>{1, 0}, {7, 3}}) {
        const PageData d = fx.PageGet(l, page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_EQ(d.data[0], fx.Info().beg_data_p + fx.PageOffset(l, page));
    }
}

TEST(SeggerSchemes, PlacementAndOnDieEcc) {
    for (uint32_t id : {310u, 317u}) {
        SCOPED_TRACE("id " + std::to_string(id));
        SchemeFixture fx;
        fx.Construct(id);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2008u);
        EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(0), 0);
        for (int b : {1, 2, 1000, 2007}) EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(b), 15);
        fx.BadBlocksSet(0, {2, 3});
        fx.BadBlocksSet(3, {0, 1});
        fx.Scan();
        EXPECT_EQ(fx.Physical(0, 2), 4u);
        EXPECT_EQ(fx.Physical(1, 2), 2u);
        EXPECT_EQ(fx.Physical(3, 0), 2u);
        // The base walk: a socket that runs out takes no part in the block,
        // active or not.
        fx.BadBlocksSet(2, {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009});
        fx.Scan();
        EXPECT_EQ(RaisedBy([&] { fx.Translate(2040); }).code, 0u);
        EXPECT_EQ(fx.Physical(2, 2040), 0xFFFFFFFFu);
        fx.ActiveDUTMaskSet(0xB);
        EXPECT_EQ(fx.Physical(2, 2040), 0xFFFFFFFFu);
    }
}

TEST(SeggerSchemes, EmfileHandsOutTheImage) {
    SchemeFixture fx;
    SmallImage(fx);
    fx.Construct(317);
    fx.Scan();
    fx.WindowBlocks(0, 8);
    for (uint32_t page = 0; page < 4; ++page) {
        const PageData d = fx.PageGet(0, page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_EQ(d.data[0], fx.Info().beg_data_p + fx.PageOffset(0, page));
    }
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
}

TEST(SeggerSchemes, PageSizesAndHostMemory) {
    struct Case {
        uint32_t id, page_size, spare_size;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {310, 2048, 64, nullptr},
        {310, 512, 16, "Current only support 2048 bytes devices."},
        {310, 4096, 128, "Current only support 2048 bytes devices."},
        {310, 2048, 32, "Current only support devices with 64 spare bytes."},
        {310, 2048, 128, nullptr},
        {317, 512, 16, nullptr},
        {317, 4096, 128, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " page " + std::to_string(c.page_size));
        SchemeFixture fx;
        fx.geometry.page_size = c.page_size;
        fx.geometry.spare_size = c.spare_size;
        fx.geometry.img_blocks = 2;
        fx.geometry.pages_per_blk = 2;
        const ProgAPIError e = RaisedBy([&] { fx.Construct(c.id); });
        if (c.message) {
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.file, "BBMgr_Segger_StorageLayer");
        } else {
            EXPECT_EQ(e.code, 0u) << e.what();
        }
    }
    // Four buffers of a whole page, erased; a second Initialize keeps them
    // and erases them again; they go back with the scheme.
    {
        SchemeFixture fx;
        SmallImage(fx);
        auto* sl = dynamic_cast<BBMgr_Segger_StorageLayer*>(fx.Construct(310));
        ASSERT_NE(sl, nullptr);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 4u);
        EXPECT_EQ(fx.Host().MemBytesInUse(), 4u * 2112u);
        fx.Scan();
        fx.WindowBlocks(0, 1);
        const uint8_t* first = fx.PageGet(0, 0).ForSocket(0);
        const uint64_t allocs = fx.Host().MemAllocCount();
        sl->Initialize();
        EXPECT_EQ(fx.Host().MemAllocCount(), allocs);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 4u);
        // Every use copies a whole image page over the buffer it hands out,
        // so no page shows whether the buffers were erased: read from the
        // scheme.
        for (int s = 0; s < 4; ++s)
            for (uint32_t i = 0; i < 2112; ++i) ASSERT_EQ(sl->m_pPageBuf[s][i], 0xFF);
        EXPECT_EQ(fx.PageGet(0, 0).ForSocket(0), first);
        fx.Release();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
        const std::string out = fx.DebugOutput();
        EXPECT_NE(out.find("BBMgr_Segger_StorageLayer: Ctor\n"), std::string::npos);
        EXPECT_NE(out.find("BBMgr_Segger_StorageLayer: dtor\n"), std::string::npos);
    }

    SchemeFixture none;
    none.geometry.img_blocks = 2;
    none.Host().MemFailAfterSet(2);
    const ProgAPIError e = RaisedBy([&] { none.Construct(310); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Malloc is not successful.\n");
}
