// The i.MX31 boot-block skip scheme (134) at the scheme level on a small
// device: the skip map and the reverse walk of the four top blocks, the
// boot block patched per socket with fresh NFC Hamming codes, the pages it
// serves, the mark-offset setting, the program flags and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/imxnfc/BBMgr_Skip_MX31.h"
#include "tests/support/NthGood.h"
#include "tests/support/SchemeFixture.h"

using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 134;
constexpr uint32_t kDev = 64, kMax = 6;
constexpr uint32_t kBoot = 0x4200;

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Byte of data-stream offset o: the second sector's data follow the first
// sector's 16 spare bytes.
uint32_t At(uint32_t o) { return o <= 512 ? o : o + 16; }

struct Entry {
    uint32_t kind, block;
};

// A device of kDev blocks, at most kMax bad; the image a pattern with the
// boot block at block kDev - 4: signature, entries.
void BootDevice(SchemeFixture& fx, const std::vector<Entry>& entries, bool signature = true) {
    fx.geometry.dev_blocks = kDev;
    fx.geometry.img_blocks = kDev;
    fx.geometry.blk_bad_max = kMax;
    std::vector<uint8_t> img(size_t(kDev) * fx.geometry.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i * 7) ^ (i >> 11) ^ (i >> 17));
    uint8_t* boot = &img[fx.PageOffset(kDev - 4, 0)];
    if (signature) {
        const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
        std::memcpy(boot, sig, 4);
    }
    for (size_t j = 0; j < 16; ++j) {
        const Entry e = j < entries.size() ? entries[j] : Entry{0xFF, 0x5A5A5A5Au};
        PutLE32(boot + At(96 + 48 * uint32_t(j) + 4), e.kind);
        PutLE32(boot + At(96 + 48 * uint32_t(j) + 8), e.block);
    }
    fx.ImageSet(img);
}

const std::vector<Entry> kEntries = {{1, 0}, {2, 5}, {0xFF, 7}, {3, 20}, {4, kDev - 1}, {5, 9}};

// The reverse walk of the four top blocks for a socket's bad blocks.
uint32_t TopOf(const std::set<uint32_t>& bad, uint32_t logical) {
    uint32_t n = kDev - 1 - logical;  // 0 = the highest good block
    for (uint32_t b = kDev; b-- > 0;) {
        if (bad.count(b)) continue;
        if (n-- == 0) return b;
    }
    return 0xFFFFFFFFu;
}

}  // namespace

TEST(SkipMx31, SkipsFromBlockZeroAndPutsTheTopFourOnTheHighestGoodBlocks) {
    SchemeFixture fx;
    BootDevice(fx, kEntries);
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{kDev - 1, kDev - 3}, {3, 4}, {}, {0 + 10, kDev - 4}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), kDev);
    // The example of the layout: bad -1 and -3 put -1..-4 on -2, -4, -5, -6.
    for (uint32_t l = 0; l < 4; ++l)
        EXPECT_EQ(fx.Physical(0, kDev - 1 - l),
                  (std::vector<uint32_t>{kDev - 2, kDev - 4, kDev - 5, kDev - 6})[l]);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint32_t> b(bad[s].begin(), bad[s].end());
        for (uint32_t l = 0; l < kDev - kMax; ++l)
            ASSERT_EQ(fx.Physical(s, l), testsupport::NthGood(b, l, kDev)) << l;
        for (uint32_t l = kDev - kMax; l < kDev - 4; ++l) EXPECT_EQ(fx.Physical(s, l), 0xFFFFFFFFu);
        for (uint32_t l = kDev - 4; l < kDev; ++l) EXPECT_EQ(fx.Physical(s, l), TopOf(bad[s], l));
    }
    // Program flags: the reserve below the boot blocks is left out.
    for (uint32_t b = 0; b < kDev; ++b)
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), (b < kDev - kMax - 4 || b >= kDev - 4) ? 1 : 0)
            << b;
}

TEST(SkipMx31, EachSocketGetsItsBootBlockPatchedWithFreshCodes) {
    SchemeFixture fx;
    BootDevice(fx, kEntries);
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{2, 6}, {kDev - 2}, {}, {0 + 1, 19, 30}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, kDev);
    const uint32_t pageBytes = fx.geometry.PageBytes();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint32_t> b(bad[s].begin(), bad[s].end());
        // What the boot block must be, from the image's own bytes.
        std::vector<uint8_t> want(kBoot);
        for (uint32_t i = 0; i < kBoot; ++i) want[i] = fx.ImageByte(fx.PageOffset(kDev - 4, 0) + i);
        PutLE32(&want[52], testsupport::NthGood(b, kDev - kMax - 4, kDev));
        PutLE32(&want[68], uint32_t(b.size()));
        for (size_t j = 0; j < kEntries.size(); ++j) {
            if (kEntries[j].kind == 0xFF) continue;
            const uint32_t l = kEntries[j].block;
            const uint32_t phys =
                l >= kDev - 4 ? TopOf(bad[s], l) : testsupport::NthGood(b, l, kDev);
            PutLE32(&want[At(96 + 48 * uint32_t(j) + 8)], phys);
        }
        for (uint32_t n = 0; n < 12; ++n) {
            uint8_t* sec = &want[528 * n];
            const uint32_t e = ecc::make_ecc_512byte(sec);
            sec[518] = uint8_t(e), sec[519] = uint8_t(e >> 8), sec[520] = uint8_t(e >> 16);
            const uint32_t f = ecc::make_ecc_3byte(sec + 512);
            sec[521] = uint8_t(f), sec[522] = uint8_t(f >> 8);
        }
        // The unused entry keeps the image's value; the entry on the top
        // block its socket's highest good block.
        EXPECT_EQ(GetLE32(&want[96 + 48 * 2 + 8]), 7u);
        for (uint32_t top = kDev - 4; top < kDev; ++top) {
            for (uint32_t p = 0; p < 8; ++p) {
                const PageData d = fx.PageGet(top, p);
                ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
                ASSERT_EQ(0, std::memcmp(d.ForSocket(s), &want[p * pageBytes], pageBytes))
                    << "block " << top << " page " << p;
            }
            EXPECT_TRUE(fx.PageIs(fx.PageGet(top, 8).ForSocket(s), top, 8));
        }
    }
    EXPECT_TRUE(fx.PageIs(fx.PageGet(5, 0).ForSocket(0), 5, 0));
}

TEST(SkipMx31, MemberCodesEqualTheLibrarysAndTheVectors) {
    std::vector<uint8_t> d(512, 0x00);
    EXPECT_EQ(BBMgr_Skip_MX31::make_ecc_512byte(d.data()), 0xFFFFFFu);
    d[0] = 0x01;
    EXPECT_EQ(BBMgr_Skip_MX31::make_ecc_512byte(d.data()), 0xAAAAAAu);
    d[0] = 0, d[511] = 0x80;
    EXPECT_EQ(BBMgr_Skip_MX31::make_ecc_512byte(d.data()), 0x555555u);
    EXPECT_EQ(BBMgr_Skip_MX31::make_ecc_3byte(reinterpret_cast<const uint8_t*>("abc")), 0x0C3u);
    uint32_t bits[9];
    BBMgr_Skip_MX31::parity_code(0xA7, bits);
    const uint32_t want[9] = {1, 1, 1, 0, 0, 1, 0, 1, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(bits[k], want[k]) << k;
}

TEST(SkipMx31, MarkOffsetSetting) {
    struct Case {
        uint32_t pageWords;
        int value;  // -1: absent
        uint32_t offset;
        uint32_t error;
    };
    const Case cases[] = {{2048, -1, 0, 0}, {2048, 1, 48, 0},  {2048, 0, 0, 0},
                          {2048, 2, 0, 0},  {4096, 1, 0, 553}, {4096, 2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageWords) + " " + std::to_string(c.value));
        SchemeFixture fx;
        fx.geometry.page_size = c.pageWords;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = 8;
        fx.geometry.blk_bad_max = 1;
        fx.Set("Bad block handling type", kId);
        if (c.value >= 0) fx.Set("Bad Block Marker Offset", uint32_t(c.value));
        const ProgAPIError e = RaisedBy([&] { fx.ConstructOnly(); });
        EXPECT_EQ(e.code, c.error);
        if (c.error != 0) {
            EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
            continue;
        }
        EXPECT_EQ(fx.Scheme()->GetBadBlockMarkOffset(), c.offset);
    }
}

TEST(SkipMx31, RefusedAtInitialize) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool signature;
        uint32_t workSpace;  // 0: the host's
        uint32_t code;
        const char* text;  // null: no text
    };
    const Case cases[] = {
        {"signature", kEntries, false, 0, 40, nullptr},
        {"entry past the device",
         {{1, 3}, {2, kDev}},
         true,
         0,
         553,
         "Unexpected setting for BB: boot block entry 1 names block 64 of 64"},
        {"work space below five boot blocks", kEntries, true, 5 * kBoot - 1, 545,
         "Work Space not large enough: 84479 bytes, need 84480"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        BootDevice(fx, c.entries, c.signature);
        if (c.workSpace != 0) fx.Host().WorkSpaceSizeSet(c.workSpace);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text ? c.text : "");
    }
    // An entry not in use may hold anything.
    SchemeFixture fx;
    BootDevice(fx, {{0xFF, 0xFFFFFFF0u}});
    EXPECT_EQ(RaisedBy([&] { fx.Construct(kId); }).code, 0u);
}
