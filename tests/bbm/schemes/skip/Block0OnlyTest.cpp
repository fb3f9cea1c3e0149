// "Block 0 Only": of the host's program flags only block 0 stays on, the
// last block keeps its own, everything between is switched off.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::SchemeFixture;

TEST(Block0Only, ProgramFlagsKeepBlockZeroAndTheLastBlock) {
    struct Case {
        uint32_t dev, img;
        int lastFlag;  // what the host gave the last block (1 inside the image)
    } cases[] = {{2048, 2048, 1}, {2048, 100, 0}, {64, 64, 1}};
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.dev_blocks = c.dev;
        fx.geometry.img_blocks = c.img;
        fx.geometry.blk_bad_max = 4;
        fx.Construct(209);
        sim::SimHost& host = fx.Host();
        EXPECT_EQ(host.FlagsUpdateCount(), 1u);
        EXPECT_EQ(host.FlagCommittedGet(1, 0), 1);
        for (uint32_t b = 1; b + 1 < c.dev; ++b)
            ASSERT_EQ(host.FlagCommittedGet(1, b), 0) << "block " << b << " of " << c.dev;
        EXPECT_EQ(host.FlagCommittedGet(1, c.dev - 1), c.lastFlag);
        // The erase flags are not touched.
        EXPECT_EQ(host.FlagCommittedGet(0, 1), c.img > 1 ? 1 : 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), c.dev < c.img ? c.dev : c.img);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), fx.Scheme()->NumBlocksProgGet());
    }
}

// A device too small to have blocks between the first and the last leaves
// both flags alone (no walk over the whole 32-bit range).
TEST(Block0Only, TinyDeviceHasNoBlocksToSwitchOff) {
    for (uint32_t dev : {1u, 2u}) {
        SchemeFixture fx;
        fx.geometry.dev_blocks = dev;
        fx.geometry.img_blocks = dev;
        fx.geometry.blk_bad_max = 0;
        fx.Construct(209);
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, 0), 1);
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, dev - 1), 1);
    }
}

// Placement is the skip walk per socket; the base checks still fail a socket
// whose block 0 is bad while the others pass.
TEST(Block0Only, SkipsPerSocketAndFailsABadBlockZero) {
    SchemeFixture fx;
    fx.Construct(209);
    fx.BadBlocksSet(0, {0});
    fx.BadBlocksSet(2, {1, 2});
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Translate(0), (std::array<uint32_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(fx.Translate(1), (std::array<uint32_t, 4>{2, 1, 3, 1}));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u);
    EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt4"));
    const std::string debug = fx.DebugOutput();
    EXPECT_NE(debug.find("BBMgr_Block0OnlyType: construct\n"), std::string::npos);
    EXPECT_NE(debug.find("*******StdNand was built at "), std::string::npos);
    fx.Release();
    EXPECT_NE(fx.DebugOutput().find("BBMgr_Block0OnlyType: dtor\nBBMgr_Skip: dtor\n"),
              std::string::npos);
}

// As designed: the last block keeps the host's flag and lies
// inside the block count, so with an image covering the device the skip walk
// runs off the device for it on a socket with a bad block: that socket takes
// no part in the block.
TEST(Block0Only, LastBlockOfAFullImageRunsOffTheDeviceWithABadBlock) {
    SchemeFixture fx;
    fx.Construct(209);
    fx.BadBlocksSet(1, {700});
    fx.Scan();
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(fx.Host().FlagCommittedGet(1, 2047), 1);
    EXPECT_EQ(fx.Physical(1, 2046), 2047u);
    const ProgAPIError e = testsupport::RaisedBy([&] { fx.Translate(2047); });
    EXPECT_EQ(e.code, 0u) << e.what();
    EXPECT_EQ(fx.Physical(1, 2047), 0xFFFFFFFFu);
}
