// Where the skip schemes put each logical block, socket by socket.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "bbm/schemes/plain/BBMgr_None.h"
#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/NthGood.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

using testsupport::NthGood;

}  // namespace

// Every socket skips its own bad blocks and only those: four sockets with
// different bad blocks, some shared, runs of bad blocks, bad blocks at the
// end of the device.
TEST(SkipPlacement, EachSocketSkipsItsOwnBadBlocks) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    fx.Construct(1);
    const std::set<uint32_t> bad[4] = {
        {2, 3},                   // a run of two
        {},                       // none
        {1, 2, 3, 4, 5, 50, 99},  // a long run and one near the image's end
        {3, 60, 2040, 2047},      // bad blocks past the image's reach
    };
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    ASSERT_EQ(fx.Scheme()->NumBlocksProgGet(), 100u);
    for (int s = 0; s < 4; ++s) {
        const std::vector<uint32_t> got = fx.Placement(s);
        for (uint32_t l = 0; l < got.size(); ++l)
            ASSERT_EQ(got[l], NthGood(bad[s], l, 2048)) << "socket entry " << s << " logical " << l;
    }
    // Entry 0's bad blocks 2 and 3 put logical blocks 0 to 3 on 0, 1, 4 and 5;
    // entry 1 keeps logical block 2 on block 2.
    EXPECT_EQ(fx.Physical(0, 2), 4u);
    EXPECT_EQ(fx.Physical(1, 2), 2u);
}

// The schemes that place blocks with the skip engine agree with it; the
// identity scheme does not skip.
TEST(SkipPlacement, SchemesByIdPlaceAsTheirEngine) {
    struct Case {
        uint32_t id;
        bool skips;
    } cases[] = {{0, false},  {1, true},   {6, true},   {181, true}, {251, true},
                 {278, true}, {299, true}, {315, true}, {322, true}, {329, true}};
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 20;
        fx.Construct(c.id);
        fx.BadBlocksSet(0, {1, 7});
        fx.BadBlocksSet(3, {5});
        fx.Scan();
        const std::vector<uint32_t> e0 = fx.Placement(0), e3 = fx.Placement(3),
                                    e1 = fx.Placement(1);
        for (uint32_t l = 0; l < 20; ++l) {
            EXPECT_EQ(e0[l], c.skips ? NthGood(std::set<uint32_t>{1, 7}, l, 2048) : l)
                << "id " << c.id;
            EXPECT_EQ(e3[l], c.skips ? NthGood(std::set<uint32_t>{5}, l, 2048) : l)
                << "id " << c.id;
            EXPECT_EQ(e1[l], l) << "id " << c.id;
        }
    }
}
