// "Boot Rom" (225) and "BBM_Reserve_BBT" (286) where a socket's relocation
// targets run off the device: 225 with its pool walked upwards from block
// 2040, 286 with its targets walked downwards from "MON: Next Block of
// Reserved Area" 2. A socket whose programmed bad block gets no target fails
// alone after the scan (its event-log text names the block), the block has
// no place on that socket (kNone), the others keep their targets, and
// nothing raises; a bad block the image does not program fails nothing. At
// the limit the socket passes.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;  // no block on the socket

struct Layout {
    uint32_t id;
    void (*settings)(SchemeFixture& fx);
};

void BootRomUpFrom2040(SchemeFixture& fx) {
    fx.Set("RBA area: Number of blocks", 40);
    fx.Set("Reserved block direction", 0);
    fx.Set("RBA area: Start block", 2040);
}

void ReserveDownFrom2(SchemeFixture& fx) {
    fx.Set("MON: Number of Reserved blocks", 16);
    fx.Set("MON: Next Block of Reserved Area", 2);
}

struct Case {
    const char* what;
    Layout layout;
    std::set<uint32_t> bad;  // on socket entry 1 (DUT 2)
    uint32_t imageBlocks;
    uint32_t unplaced;  // the bad block named in the failure, 0 = none
    std::vector<std::pair<uint32_t, uint32_t>> targets;  // (bad block, where it goes)
    // The reserve lies under image blocks that carry data (0, which always
    // holds the table page, and 1): two image blocks would share a target,
    // so that socket fails for it too.
    bool ontoBlock0 = false;
};

const Layout k225 = {225, BootRomUpFrom2040};
const Layout k286 = {286, ReserveDownFrom2};

}  // namespace

TEST(RelocOffDevice, ASocketWhoseProgrammedBadBlockHasNoTargetFailsAlone) {
    const Case cases[] = {
        {"225: eight targets 2040-2047 fit",
         k225,
         {10, 11, 12, 13, 14, 15, 16, 17},
         200,
         0,
         {{10, 2040}, {17, 2047}}},
        {"225: the ninth runs off the device",
         k225,
         {10, 11, 12, 13, 14, 15, 16, 17, 18},
         200,
         18,
         {{10, 2040}, {17, 2047}, {18, kNone}}},
        {"225: a bad pool block pushes the eighth off",
         k225,
         {10, 11, 12, 13, 14, 15, 16, 17, 2041},
         200,
         17,
         {{10, 2040}, {11, 2042}, {16, 2047}, {17, kNone}}},
        {"225: the ninth lies past the image's end",
         k225,
         {10, 11, 12, 13, 14, 15, 16, 17, 100},
         48,
         0,
         {{10, 2040}, {17, 2047}}},
        {"286: two targets 1 and 0 fit the reserve", k286, {5, 6}, 48, 0, {{5, 1}, {6, 0}}, true},
        {"286: the third has none", k286, {5, 6, 7}, 48, 7, {{5, 1}, {6, 0}, {7, kNone}}, true},
        {"286: the third past the image's end", k286, {5, 6, 100}, 48, 0, {{5, 1}, {6, 0}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = c.imageBlocks;
        c.layout.settings(fx);
        fx.Construct(c.layout.id);
        fx.BadBlocksSet(1, c.bad);
        fx.BadBlocksSet(3, {20});
        ASSERT_EQ(fx.Scan(), 0);
        const auto& reports = fx.Host().FailReports();
        if (c.ontoBlock0) {
            // Socket entry 1 once a cause; entry 3's target (block 1) is an
            // image block with data too, so it fails once.
            ASSERT_EQ(reports.size(), c.unplaced == 0 ? 2u : 3u);
            size_t entry3 = 0;
            for (const auto& r : reports) {
                EXPECT_TRUE(r.dutMask == 1u << 1 || r.dutMask == 1u << 3) << int(r.dutMask);
                if (r.dutMask == 1u << 3) ++entry3;
            }
            EXPECT_EQ(entry3, 1u);
            EXPECT_TRUE(fx.Host().EventLogContains("Logical blocks 5 and 1 would both be programmed"));
            if (c.unplaced != 0) {
                EXPECT_TRUE(fx.EventLogHas("No block on the device to relocate bad block " +
                                           std::to_string(c.unplaced) + " on DUT3 \n"));
            }
        } else if (c.unplaced == 0) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].dutMask, 1u << 1);
            EXPECT_TRUE(fx.EventLogHas("No block on the device to relocate bad block " +
                                       std::to_string(c.unplaced) + " on DUT3 \n"));
        }
        for (const auto& [bad, to] : c.targets) EXPECT_EQ(fx.Physical(1, bad), to) << bad;
        // The other sockets keep their own relocation.
        const uint32_t other = c.layout.id == 225 ? 2040u : 1u;
        EXPECT_EQ(fx.Physical(3, 20), other);
        EXPECT_EQ(fx.Physical(0, 20), 20u);
    }
}

TEST(RelocOffDevice, AnEndAnswerEndsTheScan) {
    for (const Layout& l : {k225, k286}) {
        SCOPED_TRACE(l.id);
        SchemeFixture fx;
        fx.geometry.img_blocks = 48;
        fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
        l.settings(fx);
        fx.Construct(l.id);
        fx.BadBlocksSet(2, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        EXPECT_EQ(fx.Scan(), 1);
    }
}
