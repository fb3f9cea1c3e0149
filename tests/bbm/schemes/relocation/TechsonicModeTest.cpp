// "Techsonic Mode4 style" (53) and "Techsonic Mode5 style" (72) at scheme
// level: the placement one good block higher than the skip scheme (plus the
// offset), the block counts, the list block on the first good block with
// its list page byte for byte, its flags, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "tests/support/NthGood.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

struct Mode {
    uint32_t id;
    const char* signature;
    uint32_t listStart;  // first byte of the 16-bit list
    const char* file;
    uint16_t rangeLine;
};
constexpr Mode kMode4 = {53, "NAND128MMODE4", 19, "BBMgr_MODE4", 132};
constexpr Mode kMode5 = {72, "NAND002GMODE5", 20, "BBMgr_MODE5", 189};

// The list page a socket with these bad blocks gets, from the layout's
// rules: signature, 0x00, FF FF, the count c + 1 (8 bits for Mode4, 16 bits
// for Mode5), two 0x00 bytes, the blocks low byte first, then 0xFF.
std::vector<uint8_t> ListPage(const Mode& m, const std::set<uint32_t>& bad) {
    std::vector<uint8_t> p(2112, 0xFF);
    for (int i = 0; i < 13; ++i) p[size_t(i)] = uint8_t(m.signature[i]);
    p[13] = 0x00;
    const uint32_t c = uint32_t(bad.size()) + 1;
    p[16] = uint8_t(c);
    if (m.id == 72) p[17] = uint8_t(c >> 8);
    for (uint32_t i = m.listStart - 2; i < m.listStart; ++i) p[i] = 0x00;
    uint32_t at = m.listStart;
    for (uint32_t b : bad) {
        p[at++] = uint8_t(b);
        p[at++] = uint8_t(b >> 8);
    }
    return p;
}

}  // namespace

TEST(TechsonicMode, ImageOneGoodBlockUpAndTheListBlockOnTheFirstGoodBlock) {
    struct Case {
        Mode mode;
        uint32_t prog;  // NumBlocksProgGet for a 100-block image
        uint32_t list;  // the list block
    };
    const Case cases[] = {{kMode4, 101, 100}, {kMode5, 100, 99}};
    const std::set<uint32_t> bad[3] = {{5}, {300, 1025}, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.id);
        SchemeFixture fx;
        fx.geometry.img_blocks = 100;
        fx.Construct(c.mode.id);
        EXPECT_EQ(fx.MarkOffset(), 0u);
        for (int s = 0; s < 3; ++s) fx.BadBlocksSet(s, bad[s]);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), c.prog);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 100u);
        for (int s = 0; s < 3; ++s) {
            SCOPED_TRACE(s);
            // Image block L on good block number L + 1.
            for (uint32_t l = 0; l < c.list; ++l)
                ASSERT_EQ(fx.Physical(s, l), testsupport::NthGood(bad[s], l + 1)) << l;
            EXPECT_EQ(fx.Physical(s, c.list), testsupport::NthGood(bad[s], 0));
        }
        // A bad block 5 on one socket only: image block 4 on 6 there, on 5 elsewhere.
        EXPECT_EQ(fx.Physical(0, 4), 6u);
        EXPECT_EQ(fx.Physical(2, 4), 5u);
        // The list block: the socket's list page in every page, the image elsewhere.
        fx.WindowBlocks(0, 100);
        for (uint32_t page : {0u, 17u, 63u}) {
            const testsupport::PageData d = fx.PageGet(c.list, page);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            for (int s = 0; s < 4; ++s) {
                const std::vector<uint8_t> want =
                    ListPage(c.mode, s < 3 ? bad[s] : std::set<uint32_t>{});
                ASSERT_EQ(std::vector<uint8_t>(d.data[size_t(s)], d.data[size_t(s)] + 2112), want)
                    << "socket entry " << s << " page " << page;
            }
        }
        const testsupport::PageData img = fx.PageGet(3, 7);
        EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(img.data[0], 3, 7));
        // The list block is flagged for erase and program.
        EXPECT_EQ(fx.Host().FlagGet(1, c.list), 1);
        EXPECT_EQ(fx.Host().FlagGet(0, c.list), 1);
        // Past the blocks to program: error 40 at the scheme's own line.
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.PageGet(c.prog, 0); });
        EXPECT_EQ(e.code, host_error::kOutsideImage);
        EXPECT_EQ(e.line, c.mode.rangeLine);
        EXPECT_EQ(std::string(e.file), c.mode.file);
    }
}

// The bytes of the example list page: bad blocks 300 and 1025 give
// 03 00 00 00 2C 01 01 04 from byte 16 on Mode5.
TEST(TechsonicMode, Mode5ListBytesOfTwoBadBlocks) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    fx.Construct(72);
    fx.BadBlocksSet(1, {300, 1025});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 100);
    const uint8_t* p = fx.PageGet(99, 0).data[1];
    const std::vector<uint8_t> want = {0x03, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x01, 0x04};
    EXPECT_EQ(std::vector<uint8_t>(p + 16, p + 24), want);
    EXPECT_EQ(p[24], 0xFF);
}

// Offset 3: no list page, image block 0 on good block number 4, no extra block.
TEST(TechsonicMode, AnOffsetShiftsTheImageAndDropsTheListBlock) {
    for (const Mode& m : {kMode4, kMode5}) {
        SCOPED_TRACE(m.id);
        SchemeFixture fx;
        fx.geometry.img_blocks = 100;
        fx.Set("device blocks offset", 3);
        fx.Construct(m.id);
        fx.BadBlocksSet(1, {2, 50});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 100u);
        EXPECT_EQ(fx.Physical(0, 0), 4u);
        EXPECT_EQ(fx.Physical(1, 0), 5u);
        EXPECT_EQ(fx.Physical(1, 99), testsupport::NthGood(std::set<uint32_t>{2, 50}, 103));
        fx.WindowBlocks(0, 100);
        const testsupport::PageData d = fx.PageGet(99, 0);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(d.data[0], 99, 0));
    }
}

// An offset that leaves no room beside the reserve is refused at Initialize;
// so is a page too small for the whole list.
TEST(TechsonicMode, OffsetsAndPagesThatCannotHoldTheLayoutAreRefused) {
    for (const Mode& m : {kMode4, kMode5}) {
        SCOPED_TRACE(m.id);
        {
            SchemeFixture fx;
            fx.Set("device blocks offset", 2008);
            const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(m.id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(std::string(e.message), "Unexpected setting for BB: device blocks offset");
        }
        {
            SchemeFixture fx;
            fx.Set("device blocks offset", 0xFFFFFFF0u);
            EXPECT_EQ(testsupport::ErrorOf([&] { fx.Construct(m.id); }).code, host_error::kSetting);
        }
        {
            SchemeFixture fx;
            fx.geometry.page_size = 64;
            fx.geometry.spare_size = 8;
            fx.geometry.img_blocks = 10;
            EXPECT_EQ(testsupport::ErrorOf([&] { fx.Construct(m.id); }).code, host_error::kSetting);
        }
    }
}

// A failed base check (block 0 bad) returns its result and leaves the list
// pages as they were.
TEST(TechsonicMode, AFailedScanLeavesTheListPages) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
    fx.Construct(53);
    fx.BadBlocksSet(0, {4});
    ASSERT_EQ(fx.Scan(), 0);
    fx.BadBlocksSet(0, {0, 4});
    EXPECT_EQ(fx.Scan(), 1);
    EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt4"));
    fx.WindowBlocks(0, 100);
    const uint8_t* list = fx.PageGet(100, 0).data[0];
    EXPECT_EQ(std::vector<uint8_t>(list, list + 2112), ListPage(kMode4, {4}));
}

// On this device the scheme is told the device's image size (2048 blocks):
// the list block is logical 2008 on both layouts and image block 2007 lands
// on good block number 2008. A socket with 40 bad blocks (the base check's
// limit) has one good block too few for a full image: it fails alone after
// the scan and its image block 2007 has no block, while the others go on;
// 39 bad blocks fit, and so do 40 under an image that ends lower.
TEST(TechsonicMode, TheDevicesImageSizePutsTheListBlockAt2008) {
    for (const Mode& m : {kMode4, kMode5}) {
        SCOPED_TRACE(m.id);
        SchemeFixture fx;
        fx.Construct(m.id);
        std::set<uint32_t> forty;
        for (uint32_t b = 1000; b < 1040; ++b) forty.insert(b);
        fx.BadBlocksSet(0, {3});
        fx.BadBlocksSet(1, forty);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2009u);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2008u);
        EXPECT_EQ(fx.Host().FlagGet(1, 2008), 1);
        EXPECT_EQ(fx.Physical(0, 2008), 0u);
        EXPECT_EQ(fx.Physical(2, 2006), 2007u);
        EXPECT_EQ(fx.Physical(1, 2006), 2047u);
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 1);
        EXPECT_TRUE(fx.EventLogHas("Not enough good blocks on Skt3 for image block 2007"));
        const std::array<uint32_t, MAX_SOCKET_NUM> top = fx.Translate(2007);
        EXPECT_EQ(top[0], 2009u);
        EXPECT_EQ(top[1], 0xFFFFFFFFu);
        EXPECT_EQ(top[2], 2008u);
    }
}

// The room a socket needs is the highest block the host programs: at the
// limit the socket passes, one bad block more (or a longer image) fails it
// alone.
TEST(TechsonicMode, ASocketFailsAloneWhereItsImageRunsPastItsLastGoodBlock) {
    struct Case {
        uint32_t bad;       // bad blocks on socket entry 2, from block 500
        uint32_t imageEnd;  // blocks the host programs from 0
        bool fails;
    };
    const Case cases[] = {
        {39, 2048, false}, {40, 2048, true}, {40, 48, false}, {40, 2007, false}, {40, 2008, true},
    };
    for (const Mode& m : {kMode4, kMode5})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(m.id) + " bad " + std::to_string(c.bad) + " image " +
                         std::to_string(c.imageEnd));
            SchemeFixture fx;
            fx.Construct(m.id);
            for (uint32_t b = c.imageEnd; b < 2008; ++b) fx.Host().BlockFlagSet(1, b, 0);
            std::set<uint32_t> bad;
            for (uint32_t b = 500; b < 500 + c.bad; ++b) bad.insert(b);
            fx.BadBlocksSet(2, bad);
            fx.BadBlocksSet(0, {7});
            ASSERT_EQ(fx.Scan(), 0);
            ASSERT_EQ(fx.Host().FailReports().size(), c.fails ? 1u : 0u);
            if (c.fails) {
                EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 2);
            }
            const uint32_t last = std::min<uint32_t>(c.imageEnd, 2008) - 1;
            const std::array<uint32_t, MAX_SOCKET_NUM> at = fx.Translate(last);
            EXPECT_EQ(at[0], testsupport::NthGood(std::set<uint32_t>{7}, last + 1));
            EXPECT_EQ(at[3], last + 1);
            EXPECT_EQ(at[2], c.fails ? 0xFFFFFFFFu : testsupport::NthGood(bad, last + 1));
        }
}

// The host's "end" answer to the failure ends the scan.
TEST(TechsonicMode, AnEndAnswerToTheRoomFailureEndsTheScan) {
    SchemeFixture fx;
    fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
    fx.Construct(72);
    std::set<uint32_t> forty;
    for (uint32_t b = 10; b < 50; ++b) forty.insert(b);
    fx.BadBlocksSet(3, forty);
    EXPECT_EQ(fx.Scan(), 1);
    EXPECT_TRUE(fx.EventLogHas("Not enough good blocks on Skt1 for image block 2007"));
}
