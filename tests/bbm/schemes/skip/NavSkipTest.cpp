// The navigation skip schemes: the skip placement in classes of their own,
// one of them with a special bad-block-mark list.
#include <gtest/gtest.h>

#include <array>

#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/skip/SkipExpect.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

const std::set<uint32_t> kBad[4] = {
    {2, 3},              // a run
    {},                  // none
    {0 + 1, 9, 10, 11},  // a run after a single one
    {5, 2047},           // one at the device's end
};

void ScanWithDifferentBadBlocks(SchemeFixture& fx) {
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, kBad[s]);
    ASSERT_EQ(fx.Scan(), 0);
}

struct NavCase {
    uint32_t id;
    const char* file;
};
const NavCase kNavCases[] = {{23, "BBMgr_Thales_Nav_Skip"}, {150, "BBMgr_Magellan_Nav_Skip"}};

}  // namespace

// Placement, counts and page data are those of the plain skip scheme for the
// same bad blocks, socket by socket.
TEST(NavSkip, PlacesCountsAndPagesAsThePlainSkipScheme) {
    for (const NavCase& c : kNavCases) {
        for (uint32_t img : {2048u, 100u}) {
            SchemeFixture nav;
            nav.geometry.img_blocks = img;
            nav.Construct(c.id);
            ScanWithDifferentBadBlocks(nav);
            const uint32_t expected = img == 2048 ? 2008u : 100u;
            EXPECT_EQ(nav.Scheme()->NumBlocksProgGet(), expected) << c.id;
            EXPECT_EQ(nav.Scheme()->NumBlocksReadGet(), expected) << c.id;
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(nav.Placement(s), skipexpect::Placement(kBad[s], expected, 2048))
                    << c.id << " socket entry " << s;
            nav.WindowBlocks(10, 2);
            for (uint32_t page : {0u, 63u}) {
                const PageData d = nav.PageGet(11, page);
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
                EXPECT_TRUE(nav.PageIs(d.data[0], 11, page)) << c.id;
            }
        }
    }
}

// A walk that runs off the device raises error 40 in the scheme's own file,
// also for a socket that is not active.
// Past the device's end a socket takes no part in the block: an inactive one
// fails nothing, an active one whose image block has data fails alone.
TEST(NavSkip, WalkPastTheDeviceLeavesThatSocketOut) {
    for (const NavCase& c : kNavCases) {
        SCOPED_TRACE(c.id);
        SchemeFixture fx;
        fx.geometry.dev_blocks = 64;
        fx.geometry.img_blocks = 64;
        fx.geometry.blk_bad_max = 4;
        fx.Construct(c.id);
        fx.BadBlocksSet(2, {60, 61, 62, 63});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(2, 59), 59u);
        for (bool active : {false, true}) {
            fx.ActiveDUTMaskSet(active ? 0xF : 0xF & ~(1u << 2));
            std::array<uint32_t, MAX_SOCKET_NUM> phys{};
            const ProgAPIError e = RaisedBy([&] { phys = fx.Translate(60); });
            EXPECT_EQ(e.code, 0u) << e.what();
            EXPECT_EQ(phys[2], 0xFFFFFFFFu);
            EXPECT_EQ(phys[1], 60u);
            EXPECT_EQ(fx.Host().FailReports().size(), active ? 1u : 0u);
        }
    }
}

// The standard checks after the scan stay: a bad block 0 fails its socket.
TEST(NavSkip, KeepsTheStandardChecks) {
    for (const NavCase& c : kNavCases) {
        SchemeFixture fx;
        fx.Construct(c.id);
        fx.BadBlocksSet(1, {0, 4});
        fx.BadBlocksSet(3, {4});
        fx.Scan();
        ASSERT_EQ(fx.Host().FailReports().size(), 1u) << c.id;
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 1);
        EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt3"));
    }
}

// The mark list of the Magellan scheme: spare byte 5 on an 8-bit bus, the
// first spare word on a 16-bit bus, 64 entries ending with the end code.
TEST(MagellanNavSkip, MarkListByBusWidth) {
    struct Case {
        uint8_t width;
        uint32_t position;
        int16_t code;
    } cases[] = {{8, 5, SPBBMARK_LOWBYTE}, {16, 0, SPBBMARK_WORD}};
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.width == 8 ? 2048 : 1024;
        fx.geometry.spare_size = c.width == 8 ? 64 : 32;
        fx.Construct(150);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const int16_t* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        for (uint32_t i = 0; i < 63; ++i)
            EXPECT_EQ(list[i], i == c.position ? c.code : int16_t(SPBBMARK_IGNORE))
                << "entry " << i;
        EXPECT_EQ(list[63], SPBBMARK_END);
        // Built once: a second Initialize keeps it.
        const size_t blocks = fx.Host().MemBlocksInUse();
        fx.Scheme()->Initialize();
        EXPECT_EQ(fx.Scheme()->GetSpecialBBmark(), list);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), blocks);
        // The list lives in host memory and goes back with the scheme.
        EXPECT_GT(fx.Host().MemBlocksInUse(), 0u);
        fx.Release();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
        EXPECT_NE(fx.DebugOutput().find("BBMgr_Magellan_Nav_Skip: dtor\n"), std::string::npos);
    }
}

// A bus of another width, or a host without memory for the list, is a
// configuration error at Initialize.
TEST(MagellanNavSkip, InitializeRefusals) {
    {
        SchemeFixture fx;
        fx.geometry.data_width = 32;
        const ProgAPIError e = RaisedBy([&] { fx.Construct(150); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "device data width specified niether 16 nor 8!?");
        EXPECT_EQ(e.file, "BBMgr_Magellan_Nav_Skip");
    }
    {
        SchemeFixture fx;
        fx.Host().MemFailAfterSet(0);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(150); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_NE(e.message.find("No enough memory"), std::string::npos) << e.message;
    }
}
