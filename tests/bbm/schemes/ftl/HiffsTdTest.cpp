// "MTK_MTD_MP" (214) on the scheme fixture: the reserved area at the top,
// the two map sectors in its first good blocks, the replacements from the
// top down and the sector bytes worked out here from the layout's rules,
// the limits on the bad-block maximum.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/ftl/BBMgr_TD_HIFFS.h"
#include "tests/bbm/schemes/ftl/HiffsRef.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 214;

using hiffsref::LE32;
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }
std::vector<uint8_t> RefSector(const std::set<uint32_t>& bad, uint32_t dev, uint32_t max,
                               bool copy2) {
    return hiffsref::TdSector(bad, dev, max, copy2);
}

// The scheme built as Construct does, on an image that ends with the two
// map blocks: the fixture's whole-device image carries data everywhere, and
// the reserved area's other image blocks must be empty.
void ConstructReserveEmpty(SchemeFixture& fx) {
    fx.Set(BadBlockMgr::m_spec_func_BB_type, kId);
    BadBlockMgr* m = fx.ConstructOnly();
    const uint64_t end = fx.geometry.dev_blocks - fx.geometry.blk_bad_max;
    if (end < fx.geometry.img_blocks)
        fx.Host().InfoStrSet(18, std::to_string(end * fx.geometry.BlockBytes()));
    m->GetBadBlockMarkOffset();
    m->Initialize();
    m->NewImageDataNotify();
}

BBMgr_TD_HIFFS* Built(SchemeFixture& fx, const std::vector<std::set<uint32_t>>& bad) {
    ConstructReserveEmpty(fx);
    for (size_t s = 0; s < bad.size(); ++s) fx.BadBlocksSet(int(s), bad[s]);
    EXPECT_EQ(fx.Scan(), 0);
    return fx.SchemeAs<BBMgr_TD_HIFFS>();
}

}  // namespace

TEST(HiffsTd, AreaAndMapBlocksOfTheDeviceAndWhatTheHostIsToldToProgram) {
    SchemeFixture fx;
    BBMgr_TD_HIFFS* h = Built(fx, {});
    EXPECT_EQ(h->NumBlocksProgGet(), 2048u);
    // Page 0 of logical 2006 is map copy 2 (word 4 is 1), of 2007 copy 1;
    // the blocks around them are the image's.
    fx.WindowBlocks(2005, 4);
    for (uint32_t b : {2005u, 2008u}) {
        const testsupport::PageData d = fx.PageGet(b, 0);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << b;
        EXPECT_TRUE(fx.PageIs(d.ForSocket(0), b, 0)) << b;
    }
    for (uint32_t copy2 : {1u, 0u}) {
        const uint32_t b = copy2 ? 2006 : 2007;
        const testsupport::PageData d = fx.PageGet(b, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT) << b;
        EXPECT_EQ(LE32(d.ForSocket(0) + 4), copy2) << b;
        EXPECT_EQ(fx.Physical(0, b), b);
    }
    // The reserved area is the 42 blocks from 2006: the map blocks first,
    // free blocks up to the top, no entry past them.
    const uint8_t* m2 = fx.PageGet(2006, 0).ForSocket(0);
    EXPECT_EQ(LE32(m2 + 12), 0x00FFFFFCu);
    EXPECT_EQ(LE32(m2 + 12 + 4 * 1), 0x00FFFFFCu);
    EXPECT_EQ(LE32(m2 + 12 + 4 * 41), 0x00FFFFFFu);
    EXPECT_EQ(LE32(m2 + 12 + 4 * 42), 0xFFFFFFFFu);
    EXPECT_TRUE(fx.EventLogHas(
        "The two sectors(#2007, #2006) of sector table are reserved as 'BBM map blocks' and there "
        "should be empty in your data file\n"));
    // The map blocks are programmed; the image's other blocks of the
    // reserved area are not (they would land on replacement blocks).
    for (uint32_t b = 2000; b < 2048; ++b)
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), b < 2008 ? 1 : 0) << b;
}

TEST(HiffsTd, MapSectorsReplacementsAndTranslationFollowEachSocketsBadBlocks) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t map2, map1;                            // physical blocks of copies 2 and 1
        std::vector<std::pair<uint32_t, uint32_t>> to;  // logical -> physical
        std::vector<std::pair<uint32_t, uint32_t>> entries;
    };
    const Case cases[] = {
        {"data blocks 5 and 100",
         {5, 100},
         2006,
         2007,
         {{5, 2047}, {100, 2046}, {6, 6}},
         {{0, 0x00FFFFFC}, {1, 0x00FFFFFC}, {40, 100}, {41, 5}, {2, 0x00FFFFFF}, {42, ~0u}}},
        {"a data block and the top block",
         {5, 2047},
         2006,
         2007,
         {{5, 2046}, {2047, 2047}},
         {{40, 5}, {41, 0x00FFFFF9}}},
        {"the reserved area's first block",
         {2006},
         2007,
         2008,
         {{2006, 2007}, {2007, 2008}},
         {{0, 0x00FFFFF9}, {1, 0x00FFFFFC}, {2, 0x00FFFFFC}, {41, 0x00FFFFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Built(fx, {c.bad});
        // The map copies' logical blocks land on the socket's map blocks.
        EXPECT_EQ(fx.Physical(0, 2006), c.map2);
        EXPECT_EQ(fx.Physical(0, 2007), c.map1);
        for (const auto& [l, p] : c.to) {
            EXPECT_EQ(fx.Physical(0, l), p) << l;
            // The other sockets keep the block, or have their own map blocks.
            const uint32_t other = l == 2006 ? 2006 : l == 2007 ? 2007 : l;
            EXPECT_EQ(fx.Physical(1, l), other) << l;
        }
        fx.WindowBlocks(2006, 2);
        const testsupport::PageData m2 = fx.PageGet(2006, 0), m1 = fx.PageGet(2007, 0);
        ASSERT_EQ(m2.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        const uint8_t* s2 = m2.ForSocket(0);
        for (const auto& [j, v] : c.entries) EXPECT_EQ(LE32(s2 + 12 + 4 * j), v) << "entry " << j;
        EXPECT_EQ(Bytes(s2, 512), RefSector(c.bad, 2048, 40, true));
        EXPECT_EQ(Bytes(m1.ForSocket(0), 512), RefSector(c.bad, 2048, 40, false));
        EXPECT_EQ(Bytes(m1.ForSocket(2), 512), RefSector({}, 2048, 40, false));
        // The rest of the page is erased; the other pages are the image's.
        for (uint32_t i = 512; i < fx.geometry.PageBytes(); ++i) ASSERT_EQ(s2[i], 0xFF) << i;
        const testsupport::PageData p1 = fx.PageGet(2006, 1);
        EXPECT_EQ(p1.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(p1.ForSocket(0), 2006, 1));
    }
}

TEST(HiffsTd, TheChecksumsOfBothCopiesGiveTheKnownBytes) {
    SchemeFixture fx;
    Built(fx, {{5, 100}});
    fx.WindowBlocks(2006, 2);
    EXPECT_EQ(Bytes(fx.PageGet(2006, 0).ForSocket(0) + 508, 4),
              (std::vector<uint8_t>{0xFC, 0xC6, 0xB3, 0x85}));
    EXPECT_EQ(Bytes(fx.PageGet(2007, 0).ForSocket(0) + 508, 4),
              (std::vector<uint8_t>{0xFB, 0xC6, 0xB3, 0x85}));
}

TEST(HiffsTd, BadBlockMaximaWhoseEntriesTheSectorCannotHoldAreRefused) {
    struct Case {
        uint32_t max;
        const char* line;  // empty: accepted
    };
    const Case cases[] = {
        {121,
         "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = "
         "#121\n"},
        {120,
         "ERROR: ONLY 118 bad blocks at maximum supported!, but currently m_blk_bad_max = "
         "#120\n"},
        {119,
         "ERROR: ONLY 118 bad blocks at maximum supported!, but currently m_blk_bad_max = "
         "#119\n"},
        {118, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        SchemeFixture fx;
        fx.geometry.blk_bad_max = c.max;
        const ProgAPIError e = RaisedBy([&] { ConstructReserveEmpty(fx); });
        if (*c.line == 0) {
            EXPECT_EQ(e.code, 0u) << e.message;
            // Every entry of the sector is in use; the first replacement,
            // the top block, has the last entry.
            fx.BadBlocksSet(0, {9});
            ASSERT_EQ(fx.Scan(), 0);
            fx.WindowBlocks(1928, 2);
            const uint8_t* s = fx.PageGet(1928, 0).ForSocket(0);
            EXPECT_EQ(LE32(s + 12 + 4 * 119), 9u);
            EXPECT_EQ(Bytes(s, 512), RefSector({9}, 2048, 118, true));
            continue;
        }
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Too many bad block allowed");
        EXPECT_TRUE(fx.EventLogHas(c.line));
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(HiffsTd, AShorterImageKeepsItsMapBlocksBelowItsLastBlocks) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 64;
    Built(fx, {{30}, {}, {2006}});
    // Page 0 of logical 22 is map copy 2, of 23 copy 1; 21 and 24 are the
    // image's.
    fx.WindowBlocks(21, 4);
    for (uint32_t b : {21u, 24u}) {
        const testsupport::PageData d = fx.PageGet(b, 0);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << b;
        EXPECT_TRUE(fx.PageIs(d.ForSocket(0), b, 0)) << b;
    }
    for (uint32_t b : {22u, 23u}) {
        const testsupport::PageData d = fx.PageGet(b, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT) << b;
        EXPECT_EQ(Bytes(d.ForSocket(0), 512), RefSector({30}, 2048, 40, b == 22)) << b;
    }
    EXPECT_EQ(fx.Translate(22), (std::array<uint32_t, 4>{2006, 2006, 2007, 2006}));
    EXPECT_EQ(fx.Translate(23), (std::array<uint32_t, 4>{2007, 2007, 2008, 2007}));
    EXPECT_EQ(fx.Physical(0, 30), 2047u);
    EXPECT_EQ(fx.Physical(0, 63), 63u);
}

TEST(HiffsTd, LayoutsWithoutRoomForTheMapsAreRefused) {
    struct Case {
        const char* what;
        uint32_t img, page, spare;
        const char* message;
    } cases[] = {
        {"an image without room for the map blocks", 41, 2048, 64,
         "Unexpected setting for BB: an image of 41 blocks has no room for the 2 map blocks "
         "below its last 40 blocks"},
        {"pages smaller than the sector", 2048, 256, 8,
         "Unexpected setting for BB: a main area of 256 bytes cannot take the map sector of 512 "
         "bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = c.img;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}
