// "Skip Bad Blocks within PrivateArea": only the first "Blocks of Private
// Area" logical blocks are programmed, verified and read, by the skip walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cstdio>
#include <set>
#include <string>

#include "tests/bbm/schemes/skip/SkipExpect.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {
const uint32_t kId = 107;
const char* const kSetting = "Blocks of Private Area";
}  // namespace

// The count is the smaller of the image and the private area; the private
// area may reach m_dev_blocks - m_blk_bad_max and not one block more.
TEST(SkipPrivateArea, BlockCountsAndTheAreaLimit) {
    struct Case {
        uint32_t img, area;
        uint32_t count;  // 0xFFFFFFFF: refused
    } cases[] = {
        {2048, 100, 100},          {50, 100, 50}, {2048, 2008, 2008},
        {2048, 2009, 0xFFFFFFFFu}, {2048, 0, 0},  {2048, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.img_blocks = c.img;
        fx.Set(kSetting, c.area);
        if (c.count == 0xFFFFFFFFu) {
            const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
            EXPECT_EQ(e.code, host_error::kSetting) << c.area;
            EXPECT_EQ(e.message, "the value of 'Blocks of Private Area' is over range!");
            EXPECT_EQ(e.file, "BBMgr_Skip_PrivateArea");
            continue;
        }
        fx.Construct(kId);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), c.count) << c.img << " " << c.area;
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), c.count);
        char line[64];
        std::snprintf(line, sizeof line, "Blocks of Private Area=#%d\n", int(c.area));
        EXPECT_NE(fx.DebugOutput().find(line), std::string::npos);
    }
}

// Only large-page spare areas are accepted, before the setting is read; a
// missing setting is refused although device and image would allow a job.
TEST(SkipPrivateArea, InitializeRefusals) {
    for (uint32_t spare : {128u, 16u}) {
        SchemeFixture fx;
        fx.geometry.spare_size = spare;
        fx.Set(kSetting, 10);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Only Large page devices supportted by this BBM now");
        EXPECT_FALSE(fx.Host().SettingAsked(kSetting));
    }
    SchemeFixture fx;
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Missed Special Feature 'Blocks of Private Area'");
    EXPECT_EQ(e.file, "BBMgr_Skip_PrivateArea");
}

// Logical block L of the area goes to the (L+1)-th good block of each
// socket; running out of good blocks raises error 40 in the scheme's file.
TEST(SkipPrivateArea, PlacesTheAreaByTheSkipWalkPerSocket) {
    SchemeFixture fx;
    fx.Set(kSetting, 30);
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{}, {0 + 2, 3, 4}, {29, 30}, {10}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    EXPECT_EQ(fx.Scan(), 0);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(fx.Placement(s), skipexpect::Placement(bad[s], 30, 2048)) << s;
    // Past the device's end: no block for the sockets with bad blocks.
    std::array<uint32_t, MAX_SOCKET_NUM> phys{};
    const ProgAPIError e = RaisedBy([&] { phys = fx.Translate(2047); });
    EXPECT_EQ(e.code, 0u) << e.what();
    EXPECT_EQ(*std::max_element(phys.begin(), phys.end()), 0xFFFFFFFFu);
    fx.Release();
    EXPECT_NE(fx.DebugOutput().find("BBMgr_Skip_PRA: dtor\nBadBlockMgr: dtor\n"),
              std::string::npos);
}
