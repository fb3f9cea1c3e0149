// "None_IgnoreBB": block n to block n; a block bad in a socket is left
// unprogrammed in that socket only, and no socket is ever failed.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {
const uint32_t kId = 273;
}

// Different bad blocks per socket: each socket withholds its own bad blocks
// and only those; a block bad nowhere keeps one shared buffer.
TEST(NoneIgnoreBB, WithholdsEachSocketsOwnBadBlocks) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 40;
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{3}, {}, {7, 8}, {7, 30}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 40);
    for (uint32_t b = 1; b < 40; ++b) {
        const std::array<uint32_t, 4> phys = fx.Translate(b);
        for (uint32_t page : {0u, 17u}) {
            const PageData d = fx.PageGet(b, page);
            bool anyBad = false;
            for (int s = 0; s < 4; ++s) {
                const bool isBad = bad[s].count(b) != 0;
                anyBad |= isBad;
                EXPECT_EQ(phys[size_t(s)], isBad ? 0u : b) << "block " << b << " entry " << s;
                if (isBad)
                    EXPECT_EQ(d.ForSocket(s), nullptr) << "block " << b << " entry " << s;
                else
                    EXPECT_TRUE(fx.PageIs(d.ForSocket(s), b, page)) << "block " << b;
            }
            EXPECT_EQ(d.mode,
                      anyBad ? BadBlockMgr::DATA_MODE_PER_SKT : BadBlockMgr::DATA_MODE_SHARED)
                << "block " << b;
        }
    }
    // One debug line per withheld socket, for page 0 only.
    const std::string debug = fx.DebugOutput();
    EXPECT_NE(debug.find("   Drop Block 7, Skt 2\n"), std::string::npos);
    EXPECT_NE(debug.find("   Drop Block 7, Skt 1\n"), std::string::npos);
    EXPECT_NE(debug.find("   Drop Block 3, Skt 4\n"), std::string::npos);
    size_t lines = 0;
    for (size_t at = debug.find("   Drop Block"); at != std::string::npos;
         at = debug.find("   Drop Block", at + 1))
        ++lines;
    EXPECT_EQ(lines, 5u);  // 3/Skt4, 7/Skt2, 8/Skt2, 7/Skt1, 30/Skt1
}

// Nothing fails a socket: a bad block 0 (programmed like a good one), more
// bad blocks than the maximum, a bad block in the required-good area.
TEST(NoneIgnoreBB, NeverFailsASocket) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 64;
    fx.Set("Required good block area: Start block", 10);
    fx.Set("Required good block area: Number of blocks", 5);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {0});
    std::set<uint32_t> many;
    for (uint32_t b = 100; b < 145; ++b) many.insert(b);
    fx.BadBlocksSet(1, many);
    fx.BadBlocksSet(2, {12});
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    // Block 0 is never withheld and stays on block 0 in every socket.
    EXPECT_EQ(fx.Translate(0), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    fx.WindowBlocks(0, 13);
    const PageData d = fx.PageGet(0, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(d.data[0], 0, 0));
    EXPECT_EQ(fx.PageGet(12, 0).ForSocket(2), nullptr);
    // The list holds the lowest 41 bad blocks; the ones after are placed and
    // programmed as good (the list's size is kept).
    EXPECT_EQ(fx.Physical(1, 140), 0u);
    EXPECT_EQ(fx.Physical(1, 141), 141u);
}

// An image larger than the device: reads go up to the image's end, and the
// blocks beyond the device name themselves (off the device) rather than
// reading past the per-socket maps.
TEST(NoneIgnoreBB, LogicalBlocksBeyondTheDeviceNameThemselves) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = 64;
    fx.geometry.img_blocks = 70;
    fx.geometry.blk_bad_max = 4;
    fx.geometry.pages_per_blk = 4;
    fx.Construct(kId);
    fx.BadBlocksSet(1, {5, 63});
    fx.Scan();
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 64u);
    EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 70u);
    EXPECT_EQ(fx.Translate(63), (std::array<uint32_t, 4>{63, 0, 63, 63}));
    for (uint32_t b : {64u, 69u}) {
        EXPECT_EQ(fx.Translate(b), (std::array<uint32_t, 4>{b, b, b, b}));
        fx.WindowBlocks(b, 1);
        const PageData d = fx.PageGet(b, 3);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(d.data[0], b, 3));
    }
}

// "Bad Block Marker Offset" as for the identity scheme, with this scheme's
// file in the error; the maps live in host memory.
TEST(NoneIgnoreBB, MarkOffsetSettingAndMemory) {
    struct Case {
        uint32_t setting;
        uint32_t pageSize;
        uint32_t offset;  // expected; 0xFFFFFFFF = error 553
    } cases[] = {{0, 2048, 0}, {2, 2048, 0}, {1, 2048, 48}, {1, 512, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.page_size = c.pageSize;
        fx.Set("Bad Block Marker Offset", c.setting);
        if (c.offset == 0xFFFFFFFFu) {
            // Where a scheme lands in the aligned buffer when nothing else is there.
            fx.Set("Bad Block Marker Offset", 0);
            const void* place = fx.Construct(kId);
            fx.Release();
            fx.Set("Bad Block Marker Offset", c.setting);
            const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(e.file, "BBMgr_None_IgnoreBB");
            // The failed construction gave its block back: the next scheme
            // lands in the same place.
            fx.Set("Bad Block Marker Offset", 0);
            EXPECT_EQ(static_cast<const void*>(fx.Construct(kId)), place);
            continue;
        }
        fx.Construct(kId);
        EXPECT_EQ(fx.MarkOffset(), c.offset) << c.setting;
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 4u);
        fx.Release();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
        EXPECT_NE(fx.DebugOutput().find("BBMgr_None: dtor\nBadBlockMgr: dtor\n"),
                  std::string::npos);
    }
    SchemeFixture fx;
    fx.Host().MemFailAfterSet(2);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_NE(e.message.find("No enough memory"), std::string::npos) << e.message;
}
