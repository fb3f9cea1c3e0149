// "Monahans_FX41_MIX" at the scheme level: its layout against the two inner
// layouts run on their own ("Monahans BBM" over the whole device, "Datalight
// FlashFX Pro 4.1" over a device the size of the window), the routing of the
// bad blocks, the numbering shifts and their limits, the on-chip code
// answer, the inner schemes given back in reverse order, and what it refuses.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alg/include/BigEndian.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/BBMgr_Monahans_FX41_MIX.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 236;
constexpr uint32_t kM = 6;
constexpr uint32_t kR = 5;
constexpr uint32_t kDev = 2048;
constexpr uint32_t kWindow = kDev - kM - kR;  // 2037
constexpr uint32_t kImage = 60;               // the window's image: 49 blocks
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
const uint8_t kBmpSpare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

using Bytes = std::vector<uint8_t>;
using BadSets = std::array<std::set<uint32_t>, 4>;

// Among the boot area; among the window's data and in the pool; none; in
// the boot area and at the window's top (its reserve).
const BadSets kBad = {{{3}, {7, 2045}, {}, {1, 2042}}};

Bytes PageOf(const PageData& d, int s, uint32_t bytes) {
    const uint8_t* p = d.ForSocket(s);
    return p == nullptr ? Bytes() : Bytes(p, p + bytes);
}

// What a scheme gave: its block count, each socket's placement, and the
// pages of the blocks asked for, per socket.
struct Seen {
    uint32_t blocks = 0;
    std::array<std::vector<uint32_t>, 4> placed;
    std::map<std::pair<uint32_t, uint32_t>, std::array<Bytes, 4>> pages;
};

void PagesOf(SchemeFixture& fx, Seen& seen, uint32_t block, std::initializer_list<uint32_t> pages) {
    fx.WindowBlocks(block, 1);
    for (uint32_t p : pages) {
        const PageData d = fx.PageGet(block, p);
        for (int s = 0; s < 4; ++s)
            seen.pages[{block, p}][s] = PageOf(d, s, fx.geometry.PageBytes());
    }
}

void Scanned(SchemeFixture& fx, const BadSets& bad) {
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
}

}  // namespace

// The composite's placement and pages are those of the two inner layouts run
// on their own: blocks below M and every page but page 0 of the block-map
// blocks as "Monahans BBM" over the whole device gives them, the window's
// blocks as "Datalight FlashFX Pro 4.1" over a 2037-block device gives them
// shifted by M, its block-map pages with spare bytes 0 to 7 replaced.
TEST(MonahansFx41Mix, LayoutIsTheTwoInnerLayoutsRunOnTheirOwn) {
    Seen mix, mon, fx41;
    uint32_t e = 0;
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = kImage;
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Construct(kId);
        Scanned(fx, kBad);
        mix.blocks = fx.Scheme()->NumBlocksProgGet();
        e = fx.SchemeAs<BBMgr_Monahans_FX41_MIX>()->BlockMapBlock();
        for (int s = 0; s < 4; ++s) mix.placed[s] = fx.Placement(s);
        PagesOf(fx, mix, 0, {0, 62, 63});
        PagesOf(fx, mix, e, {0, 1, 63});
        PagesOf(fx, mix, e + 1, {0, 1});
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), mix.blocks);
    }
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = kImage;
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Construct(108);
        Scanned(fx, kBad);
        for (int s = 0; s < 4; ++s) mon.placed[s] = fx.Placement(s, kM);
        PagesOf(fx, mon, 0, {0, 62, 63});
        PagesOf(fx, mon, e, {1, 63});
        PagesOf(fx, mon, e + 1, {1});
    }
    {
        SchemeFixture fx;
        fx.geometry.dev_blocks = kWindow;
        fx.geometry.img_blocks = kImage - kM - kR;
        fx.Construct(210);
        BadSets window;
        for (int s = 0; s < 4; ++s)
            for (uint32_t b : kBad[s])
                if (b >= kM && b < kDev - kR) window[s].insert(b - kM);
        Scanned(fx, window);
        fx41.blocks = fx.Scheme()->NumBlocksProgGet();
        for (int s = 0; s < 4; ++s) fx41.placed[s] = fx.Placement(s);
        PagesOf(fx, fx41, fx41.blocks - 2, {0});
        PagesOf(fx, fx41, fx41.blocks - 1, {0});
    }
    ASSERT_EQ(fx41.blocks, 4u);  // two data blocks, then the block-map pair
    EXPECT_EQ(mix.blocks, kM + fx41.blocks);
    EXPECT_EQ(e, kM + fx41.blocks - 2);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        ASSERT_EQ(mix.placed[s].size(), mix.blocks);
        for (uint32_t b = 0; b < mix.blocks; ++b) {
            const uint32_t want = b < kM ? mon.placed[s][b] : fx41.placed[s][b - kM] + kM;
            EXPECT_EQ(mix.placed[s][b], want) << "block " << b;
        }
        const std::pair<uint32_t, uint32_t> fromMonahans[] = {{0, 0}, {0, 62}, {0, 63},
                                                              {e, 1}, {e, 63}, {e + 1, 1}};
        for (const auto& key : fromMonahans)
            EXPECT_EQ(mix.pages[key][s], mon.pages[key][s]) << key.first << "/" << key.second;
        for (uint32_t k = 0; k < 2; ++k) {
            Bytes want = fx41.pages[{fx41.blocks - 2 + k, 0}][s];
            ASSERT_EQ(want.size(), 2112u);
            std::copy(kBmpSpare, kBmpSpare + 8, want.begin() + 2048);
            const Bytes& got = mix.pages[{e + k, 0}][s];
            EXPECT_EQ(got, want) << "block-map block " << k;
        }
    }
    // The worked placements: socket entry 0's boot-area block 3 in the pool,
    // entry 1's window block 7 in the window's reserve below its block-map pair.
    EXPECT_EQ(mix.placed[0][3], 2047u);
    EXPECT_EQ(mix.placed[1][7], kM + kWindow - 3);
}

// Bad blocks reach the inner scheme that owns them: the boot area and the
// pool only 108, the window both (210 with its own number). Each list shows
// where it lands: 108's as the "from" blocks of the relocation table in the
// last page of block 0, 210's in its block map (entry k: window block
// 2036 - k; the window's top block bad, the block-map pair below it, bad
// window blocks replaced from the top down) or in its refusal of a bad
// block 0, the composite's own in the bad-block report to the host.
TEST(MonahansFx41Mix, BadBlocksReachTheSchemesThatOwnThem) {
    constexpr uint32_t kBad = 0x7FFFFFFE, kPair = 0x7FFFFFFF, kFree = 0xFFFFFFFF;
    constexpr uint32_t kRepl = 0x80000000u;
    struct Case {
        std::set<uint32_t> bad;
        std::vector<uint32_t> monahans;  // the table's "from" blocks
        std::vector<uint32_t> map;       // 210's first block-map entries
        std::string report;              // the composite's report line
    };
    // Socket entry 0: boot area (its top block 5) and pool; 1: the window and
    // its top; 2: the window's first block, 210's block 0, which it refuses;
    // 3: none.
    const Case cases[4] = {
        {{2, 5, 2043, 2047},
         {2, 5, 2043, 2047},
         {kPair, kPair, kFree, kFree},
         "Skt4 bad blocks= < 4> 2, 5, 2043, 2047,"},
        {{7, 100, 2042},
         {7, 100, 2042},
         {kBad, kPair, kPair, kRepl + 1, kRepl + 94, kFree},
         "Skt3 bad blocks= < 3> 7, 100, 2042,"},
        {{6}, {6}, {}, "Skt2 bad blocks= < 1> 6,"},
        {{}, {}, {kPair, kPair, kFree}, "Skt1 bad blocks= < 0>"},
    };
    SchemeFixture fx;
    fx.geometry.img_blocks = kImage;
    fx.Set("MON: Number of Reserved blocks", kR);
    fx.Construct(kId);
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, cases[s].bad);
    ASSERT_EQ(fx.Scan(), 0);
    const uint32_t e = fx.SchemeAs<BBMgr_Monahans_FX41_MIX>()->BlockMapBlock();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        const Case& c = cases[s];
        EXPECT_TRUE(fx.EventLogHas(c.report));
        fx.WindowBlocks(0, 1);
        const uint8_t* table = fx.PageGet(0, 63).ForSocket(s);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(GetLE16(table), 0x524Eu);
        std::vector<uint32_t> from;
        for (uint32_t j = 0; j < GetLE16(table + 2); ++j)
            from.push_back(GetLE16(table + 4 + 4 * j));
        EXPECT_EQ(from, c.monahans);
        if (c.map.empty()) continue;
        fx.WindowBlocks(e, 1);
        const uint8_t* bmp = fx.PageGet(e, 0).ForSocket(s);
        ASSERT_NE(bmp, nullptr);
        std::vector<uint32_t> map;
        for (uint32_t k = 0; k < c.map.size(); ++k) map.push_back(GetLE32(bmp + 32 + 4 * k));
        EXPECT_EQ(map, c.map);
    }
    // Socket entry 2 alone fails, on 210's refusal.
    EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt2"));
    const auto& fails = fx.Host().FailReports();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].dutMask, 1u << 2);
}

// M = 6 and R = 5: the window is a 2037-block device with an image of 2037
// blocks; outer block 10 is its block 4 and comes back as 10; blocks from
// the pool up are refused; the on-chip code is off in the boot area only.
TEST(MonahansFx41Mix, NumberingsAndTheirLimits) {
    SchemeFixture fx;
    fx.Set("MON: Number of Reserved blocks", kR);
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    auto* mix = fx.SchemeAs<BBMgr_Monahans_FX41_MIX>();
    // 210 over 2037 blocks: its reserve the top 2037 x 24 / 1024 = 47 blocks
    // from its block 1990 (the block-map page's header, parity bits aside),
    // its block map after the 2037 - 47 image blocks below the reserve.
    constexpr uint32_t kRba = kWindow * 24 / 1024;
    const uint32_t e = mix->BlockMapBlock();
    EXPECT_EQ(e, kM + kWindow - kRba);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), kM + kWindow - kRba + 2);
    fx.WindowBlocks(e, 1);
    const uint8_t* bmp = fx.PageGet(e, 0).ForSocket(0);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(GetLE32(bmp + 8) & 0x7FFFFFFFu, kWindow - kRba);
    EXPECT_EQ(GetLE16(bmp + 26) & 0x7FFFu, kRba);
    EXPECT_EQ(fx.Physical(2, 10), 10u);
    for (uint32_t b : {kDev - kR, kDev - 1}) {
        const ProgAPIError err = ErrorOf([&] { fx.Translate(b); });
        EXPECT_EQ(err.code, host_error::kSetting);
        EXPECT_EQ(err.message, "BlockNumTranslate() blk over range!");
        EXPECT_EQ(err.file, "BBMgr_Monahans_FX41_MIX");
    }
    for (int b : {0, 5}) EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(b), 0);
    for (int b : {6, 100, 2047}) EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(b), 15);
    EXPECT_TRUE(fx.EventLogHas(
        "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5 blocks "
        "for BB(at the end of the chip)\n"));
    EXPECT_TRUE(fx.EventLogHas("Bad blocking scheme = Monahans BBM"));
    EXPECT_TRUE(fx.EventLogHas("Bad blocking scheme = Datalight FlashFX Pro 4.1"));
    // The host's program flags of the two block-map blocks, at their outer numbers.
    EXPECT_EQ(fx.Host().FlagGet(1, e), 1);
    EXPECT_EQ(fx.Host().FlagGet(1, e + 1), 1);
}

// A socket for which the window's layout is not built (no two adjacent free
// reserve blocks for the block map) keeps no block for it: the "no block"
// answer is not shifted onto a block of the boot area.
TEST(MonahansFx41Mix, AWindowSocketWithoutBlockMapBlocksGetsNoBlock) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    fx.Set("MON: Number of Reserved blocks", 30);
    fx.Construct(kId);
    std::set<uint32_t> alternate;
    const uint32_t top = kDev - 30 - 1;
    for (uint32_t k = 0; k < 24; ++k) alternate.insert(top - 2 * k);
    fx.BadBlocksSet(1, alternate);
    ASSERT_EQ(fx.Scan(), 0);
    const uint32_t e = fx.SchemeAs<BBMgr_Monahans_FX41_MIX>()->BlockMapBlock();
    for (uint32_t b : {e, e + 1}) {
        EXPECT_EQ(fx.Physical(1, b), kNoBlock) << b;
        EXPECT_NE(fx.Physical(0, b), kNoBlock) << b;
    }
}

// Given back in reverse order of creation, every host block returned.
TEST(MonahansFx41Mix, InnerSchemesGivenBackInReverseOrder) {
    SchemeFixture fx;
    fx.Set("MON: Number of Reserved blocks", kR);
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.Release();
    const std::string out = fx.DebugOutput();
    const size_t mix = out.find("BBMgr_Monahans_FX41_MIX: dtor\n");
    const size_t fx41 = out.find("BBMgrDatalight_v41 Destruct()");
    const size_t mon = out.find("BBMgr_Monahans: dtor\n");
    ASSERT_NE(mix, std::string::npos);
    ASSERT_NE(fx41, std::string::npos);
    ASSERT_NE(mon, std::string::npos);
    EXPECT_LT(mix, fx41);
    EXPECT_LT(fx41, mon);
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
}

// Refused in Initialize: another page size, a boot area and pool that leave
// no window, an inner scheme that is not registered, and the pool size scheme
// 108 requires.
TEST(MonahansFx41Mix, WhatInitializeRefuses) {
    {
        SchemeFixture fx;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        fx.geometry.pages_per_blk = 32;
        fx.Set("MON: Number of Reserved blocks", kR);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Only 2048 page devices supportted by this BBM now");
    }
    {
        SchemeFixture fx;
        fx.Set("MON: Number of Reserved blocks", 48);
        fx.Set("MONFX41_MIX: Monahans blocks", 2000);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message.rfind("Unexpected setting for BB: MONFX41_MIX: Monahans blocks", 0), 0u)
            << e.message;
    }
    {
        SchemeFixture fx;
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missed Special Feature 'MON: Number of Reserved blocks'");
    }
    // A window so small that the inner scheme's two block-map blocks reach
    // into the pool or past the device: refused at Initialize, before the
    // job reaches them. Boot areas and pools that leave room are taken.
    struct Window {
        uint32_t m, r;
        bool fits;
    };
    for (const Window w : {Window{2030, 5, false}, Window{1990, 0, false}, Window{2040, 5, false},
                           Window{1900, 5, true}, Window{kM, kR, true}}) {
        SCOPED_TRACE("M " + std::to_string(w.m) + " R " + std::to_string(w.r));
        SchemeFixture fx;
        fx.Set("MON: Number of Reserved blocks", w.r);
        fx.Set("MONFX41_MIX: Monahans blocks", w.m);
        if (w.fits) {
            fx.Construct(kId);
            auto* mix = static_cast<BBMgr_Monahans_FX41_MIX*>(fx.Scheme());
            EXPECT_LE(mix->BlockMapBlock() + 2, 2048u - w.r);
            continue;
        }
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message.rfind("Unexpected setting for BB: MONFX41_MIX: Monahans blocks", 0), 0u)
            << e.message;
        EXPECT_EQ(e.file, "BBMgr_Monahans_FX41_MIX");
    }
    {
        // A registry without scheme 210.
        BBSchemeTable table{};
        const BBSchemeTable& module = BBSchemeTableGet();
        for (int i = 0; i < module.iNumBBQEntries; ++i) {
            uint32_t id = 0;
            if (BadBlockMgr::BBSchemeGetID(module.BBQ_Ptrs[i], &id) && id != 210)
                table.BBQ_Ptrs[table.iNumBBQEntries++] = module.BBQ_Ptrs[i];
        }
        SchemeFixture fx;
        fx.Set("MON: Number of Reserved blocks", kR);
        BBSchemeTable* before = BBSchemeTableUse(&table);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        BBSchemeTableUse(before);
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Unsupported  ID=0xD2");
        EXPECT_EQ(e.file, "BBMgr_Monahans_FX41_MIX");
    }
}
