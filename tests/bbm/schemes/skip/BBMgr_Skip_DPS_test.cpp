// "Skip with DPS" (84): end-block placement and the per-socket record page.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "alg/include/BigEndian.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "sim/host/SimHost.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/NthGood.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 84;

// A small device: 1024 blocks, at most 20 bad, an image of 100 blocks (pages per block kept small so the image stays small).
void SmallDevice(SchemeFixture& fx, uint32_t img = 100) {
    fx.geometry.dev_blocks = 1024;
    fx.geometry.blk_bad_max = 20;
    fx.geometry.img_blocks = img;
    fx.geometry.pages_per_blk = 4;
}

using testsupport::NthGood;

// Rule B from its definition: the block v lands on when counting down past
// the socket's bad blocks from the top.
uint32_t Backward(const std::set<uint32_t>& bad, uint32_t v) {
    for (auto it = bad.rbegin(); it != bad.rend() && *it >= v; ++it) --v;
    return v;
}

// The section code from its definition: parities over every data bit of 256
// little-endian words, inverted.
uint32_t SectionCode(const uint8_t* section) {
    uint32_t code = 0;
    for (int m = 0; m < 256; ++m) {
        const unsigned w = section[2 * m] | (section[2 * m + 1] << 8);
        for (int i = 0; i < 16; ++i) {
            if (!((w >> i) & 1u)) continue;
            for (int j = 0; j < 8; ++j) code ^= 1u << (2 * j + ((m >> j) & 1));
            for (int j = 0; j < 4; ++j) code ^= 1u << (16 + 2 * j + ((i >> j) & 1));
        }
    }
    return ~code & 0xFFFFFF;
}

// An image whose record pages (page 0 of logical blocks 96..99) hold the
// given block number, bad-block count and table; everything else random.
std::vector<uint8_t> RecordImage(SchemeFixture& fx, uint32_t block, const uint32_t (&table)[16]) {
    std::vector<uint8_t> img(size_t(fx.geometry.img_blocks) * fx.geometry.BlockBytes());
    std::mt19937 gen(84);
    for (auto& b : img) b = uint8_t(gen());
    for (uint32_t l = fx.geometry.img_blocks - 4; l < fx.geometry.img_blocks; ++l) {
        uint8_t* page = img.data() + fx.PageOffset(l, 0);
        PutLE32(page + 52, block);
        PutLE32(page + 68, 0xDEADBEEF);
        for (int k = 0; k < 16; ++k) PutLE32(page + BBMgr_Skip_DPS::RecEntryOffset(k), table[k]);
    }
    return img;
}

}  // namespace

TEST(SkipDPS, EndBlocksGoToTheLastGoodBlocksOfEachSocket) {
    SchemeFixture fx;
    SmallDevice(fx);
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{}, {1023}, {1023, 1021}, {3, 7, 1000, 1022}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    ASSERT_EQ(fx.Scheme()->NumBlocksProgGet(), 100u);
    EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 96u);

    const std::vector<uint32_t> tail[4] = {{1020, 1021, 1022, 1023},
                                           {1019, 1020, 1021, 1022},
                                           {1018, 1019, 1020, 1022},
                                           {1019, 1020, 1021, 1023}};
    for (int s = 0; s < 4; ++s) {
        const std::vector<uint32_t> got = fx.Placement(s);
        for (uint32_t l = 0; l < 96; ++l) ASSERT_EQ(got[l], NthGood(bad[s], l)) << s << " " << l;
        for (uint32_t l = 96; l < 100; ++l)
            EXPECT_EQ(got[l], tail[s][l - 96]) << "socket entry " << s << " logical " << l;
    }
}

TEST(SkipDPS, RecordPageIsComposedPerSocket) {
    struct Case {
        const char* what;
        uint32_t table[16];
        int forward;  // entries 0 .. forward-1 translated forward
    };
    const Case cases[] = {
        {"table turns down at entry 3",
         {10, 20, 30, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 1022},
         3},
        {"table increasing throughout",
         {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 1021},
         14},
        {"second entry not above the first",
         {50, 50, 60, 70, 80, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 1023},
         1},
    };
    const std::set<uint32_t> bad[4] = {{}, {3, 7}, {0x20, 1023, 1021}, {1, 2, 3, 4, 5, 6, 1022}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        SmallDevice(fx);
        const std::vector<uint8_t> img = RecordImage(fx, 6, c.table);
        fx.ImageSet(img);
        fx.Construct(kId);
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(90, 10);
        for (uint32_t l = 96; l < 100; ++l) {
            const PageData d = fx.PageGet(l, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            const uint8_t* image = img.data() + fx.PageOffset(l, 0);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("socket entry " + std::to_string(s) + " logical " + std::to_string(l));
                const uint8_t* p = d.ForSocket(s);
                ASSERT_NE(p, nullptr);
                for (int o = 0; o < s; ++o) EXPECT_NE(p, d.ForSocket(o)) << "own buffer";
                EXPECT_EQ(GetLE32(p + 52), NthGood(bad[s], 6));
                EXPECT_EQ(GetLE32(p + 68), bad[s].size());
                for (int k = 0; k < 16; ++k) {
                    const uint32_t v = c.table[k];
                    const uint32_t want = k < c.forward ? NthGood(bad[s], v)
                                          : k == 15     ? Backward(bad[s], v)
                                                        : v;
                    EXPECT_EQ(GetLE32(p + BBMgr_Skip_DPS::RecEntryOffset(k)), want)
                        << "entry " << k;
                }
                // Codes over each section as composed; every other byte is the image's.
                std::set<uint32_t> written = {52, 53, 54, 55, 68, 69, 70, 71};
                for (int k = 0; k < 16; ++k)
                    for (uint32_t i = 0; i < 4; ++i)
                        written.insert(BBMgr_Skip_DPS::RecEntryOffset(k) + i);
                for (uint32_t sec = 0; sec < 4; ++sec) {
                    const uint32_t code = SectionCode(p + 528 * sec);
                    EXPECT_EQ(p[528 * sec + 518], uint8_t(code)) << "section " << sec;
                    EXPECT_EQ(p[528 * sec + 519], uint8_t(code >> 8)) << "section " << sec;
                    EXPECT_EQ(p[528 * sec + 520], uint8_t(code >> 16)) << "section " << sec;
                    for (uint32_t i = 518; i <= 520; ++i) written.insert(528 * sec + i);
                }
                int others = 0;
                for (uint32_t i = 0; i < fx.geometry.PageBytes(); ++i)
                    if (!written.count(i) && p[i] != image[i]) ++others;
                EXPECT_EQ(others, 0);
            }
        }
    }
}

TEST(SkipDPS, OnlyPageZeroOfTheEndBlocksDiffers) {
    SchemeFixture fx;
    SmallDevice(fx);
    const uint32_t table[16] = {10, 20, 30, 5};
    fx.ImageSet(RecordImage(fx, 6, table));
    fx.Construct(kId);
    fx.BadBlocksSet(1, {3, 7});
    fx.Scan();
    fx.WindowBlocks(0, 100);
    const std::pair<uint32_t, uint32_t> shared[] = {{0, 0}, {95, 0}, {96, 1}, {99, 3}, {50, 2}};
    for (auto [l, page] : shared) {
        const PageData d = fx.PageGet(l, page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << l << "/" << page;
        EXPECT_TRUE(fx.PageIs(d.data[0], l, page)) << l << "/" << page;
    }
    // Program, then verify: the same bytes again; a read gets the image.
    const PageData first = fx.PageGet(97, 0);
    std::vector<uint8_t> copy(first.ForSocket(1), first.ForSocket(1) + fx.geometry.PageBytes());
    const PageData second = fx.PageGet(97, 0);
    EXPECT_EQ(std::vector<uint8_t>(second.ForSocket(1), second.ForSocket(1) + copy.size()), copy);
    EXPECT_TRUE(fx.PageIs(fx.PageGetRead(97, 0), 97, 0));
}

TEST(SkipDPS, SectionCode) {
    SchemeFixture fx;
    SmallDevice(fx);
    auto* dps = dynamic_cast<BBMgr_Skip_DPS*>(fx.Construct(kId));
    ASSERT_NE(dps, nullptr);
    unsigned short w[256];
    auto fill = [&](unsigned short v) {
        for (auto& x : w) x = v;
    };
    fill(0);
    EXPECT_EQ(dps->make_ecc_256word(w), 0xFFFFFFu);
    fill(0xFFFF);
    EXPECT_EQ(dps->make_ecc_256word(w), 0xFFFFFFu);
    fill(0);
    w[255] = 0x0100;  // bit 0 of the last data byte
    EXPECT_EQ(dps->make_ecc_256word(w), 0x6A5555u);

    // A flipped bit i of word m flips one parity of each pair; the odd ones
    // spell m and i.
    std::mt19937 gen(3);
    for (auto& x : w) x = static_cast<unsigned short>(gen());
    const uint32_t ref = dps->make_ecc_256word(w);
    for (int m = 0; m < 256; m += 3) {
        for (int i = 0; i < 16; ++i) {
            w[m] ^= static_cast<unsigned short>(1u << i);
            const uint32_t diff = dps->make_ecc_256word(w) ^ ref;
            w[m] ^= static_cast<unsigned short>(1u << i);
            uint32_t word = 0, bit = 0;
            for (int j = 0; j < 8; ++j) {
                ASSERT_EQ(((diff >> (2 * j)) ^ (diff >> (2 * j + 1))) & 1u, 1u) << m << " " << i;
                word |= ((diff >> (2 * j + 1)) & 1u) << j;
            }
            for (int j = 0; j < 4; ++j) {
                ASSERT_EQ(((diff >> (16 + 2 * j)) ^ (diff >> (17 + 2 * j))) & 1u, 1u)
                    << m << " " << i;
                bit |= ((diff >> (17 + 2 * j)) & 1u) << j;
            }
            ASSERT_EQ(word, uint32_t(m));
            ASSERT_EQ(bit, uint32_t(i));
        }
    }
}

TEST(SkipDPS, MarkListAndHostMemory) {
    SchemeFixture fx;
    SmallDevice(fx);
    fx.Construct(kId);
    ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
    const SPECIAL_BBMARK_TABLE* list = fx.Scheme()->GetSpecialBBmark();
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 56; ++i) {
        const int want = (i == 0 || i == 53) ? SPBBMARK_LOWBYTE
                         : i == 54           ? SPBBMARK_END
                                             : SPBBMARK_IGNORE;
        EXPECT_EQ(list[i], want) << i;
    }
    // The list and one page buffer per socket come from the host; a second
    // Initialize takes nothing new; all go back with the scheme.
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 5u);
    fx.Scheme()->Initialize();
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 5u);
    fx.Release();
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    EXPECT_NE(fx.DebugOutput().find("BBMgr_Skip_DPS: dtor\n"), std::string::npos);
}

TEST(SkipDPS, RefusesDevicesAndImagesThatCannotTakeTheLayout) {
    struct Case {
        const char* what;
        uint32_t page_size, spare_size, img_blocks;
        uint8_t width;
        int mem_fail_after;  // -1: never
        const char* message;
    };
    const Case cases[] = {
        {"16-bit bus", 1024, 32, 100, 16, -1, "device data width specified niether 16 nor 8!?"},
        {"16-bit bus, no host memory", 1024, 32, 100, 16, 0,
         "device data width specified niether 16 nor 8!?"},
        {"page of 512 + 16 bytes", 512, 16, 100, 8, -1, "Page too small for the DPS record."},
        {"page one byte short", 2048, 63, 100, 8, -1, "Page too small for the DPS record."},
        {"three blocks to program", 2048, 64, 3, 8, -1, "Image too small for the DPS end blocks."},
        {"no memory for a page buffer", 2048, 64, 100, 8, 2, "Allocation of DPS Failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        SmallDevice(fx, c.img_blocks);
        fx.geometry.page_size = c.page_size;
        fx.geometry.spare_size = c.spare_size;
        fx.geometry.data_width = c.width;
        fx.Host().MemFailAfterSet(c.mem_fail_after);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.file, "BBMgr_Skip_DPS");
    }
    // Exactly 2112 bytes and four blocks to program are enough.
    SchemeFixture fx;
    SmallDevice(fx, 4);
    fx.Construct(kId);
    fx.Scan();
    EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 0u);
    EXPECT_EQ(fx.Physical(0, 0), 1020u);
}
