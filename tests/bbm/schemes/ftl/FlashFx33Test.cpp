// "Datalight FlashFX Pro 3.3" through the scheme fixture: the reserved area
// and the program flags, the two header blocks and the replacements of
// each socket, DBBM_HEADER byte for byte (expected headers built from the
// layout's rules, the CRC-32 by the codec library), the header pages with
// the image's data around them, headers longer than a page, 16-bit buffers,
// and the sockets whose layout cannot be built.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Crc.h"
#include "bbm/schemes/ftl/BBMgr_Datalight_v33.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/support/SchemeLimitCheck.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 206;

// The header blocks of the 3.3 layout: the highest good block above the
// good block that receives the header.
ffxref::HeaderLayout Layout33(const std::set<uint32_t>& bad, uint32_t dev, uint32_t max) {
    ffxref::HeaderLayout l;
    uint32_t b = dev - 1;
    while (bad.count(b)) --b;
    l.otherBlock = b--;
    while (bad.count(b)) --b;
    l.headerBlock = b;
    ffxref::Replacements(l, bad, dev, max);
    return l;
}

uint32_t Crc(const uint8_t* d, size_t n) { return ecc::Crc32Ieee(d, n); }

// The header slice of socket s in page `page` of the header block.
ffxref::Bytes HeaderPageMain(SchemeFixture& fx, int s, uint32_t blk, uint32_t page) {
    const PageData d = fx.PageGet(blk, page);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint32_t main = fx.geometry.page_size * fx.geometry.data_width / 8;
    return ffxref::Bytes(d.ForSocket(s), d.ForSocket(s) + main);
}

// The header of socket s as the scheme's pages carry it.
ffxref::Bytes HeaderOf(SchemeFixture& fx, int s, uint32_t blk, uint32_t bytes) {
    ffxref::Bytes all;
    const uint32_t main = fx.geometry.page_size * fx.geometry.data_width / 8;
    for (uint32_t p = 0; p <= bytes / main; ++p) {
        const ffxref::Bytes m = HeaderPageMain(fx, s, blk, p);
        all.insert(all.end(), m.begin(), m.end());
    }
    return all;
}

}  // namespace

TEST(FlashFx33, TheReservedAreaTheFlagsAndTheHeaderOfEachSocket) {
    SchemeFixture fx;
    fx.Set("Serial Number", 0x12345678);
    fx.Construct(kId);
    auto* sch = fx.SchemeAs<BBMgrDatalight_v33>();
    ASSERT_NE(sch, nullptr);
    EXPECT_EQ(sch->NumBlocksProgGet(), 2048u);
    // At most 48 bad blocks: the image's top 48 blocks are not programmed
    // but the header block.
    for (uint32_t b = 1990; b < 2048; ++b)
        EXPECT_EQ(fx.Host().BlockFlagGet(1, b), b < 2000 || b == 2046 ? 1 : 0) << b;
    EXPECT_TRUE(
        fx.EventLogHas("Please note the blocks from #2000 to #2047 of data file will be "
                       "truncated as this is bad block reserved area!\n"));
    EXPECT_TRUE(
        fx.EventLogHas("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));

    const std::set<uint32_t> bad[4] = {{}, {10, 2046, 2047}, {3, 4, 2000, 2045}, {1999}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    const uint32_t expectHeader[4] = {2046, 2044, 2046, 2046};
    fx.WindowBlocks(2046, 1);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        const ffxref::HeaderLayout l = Layout33(bad[s], 2048, 48);
        EXPECT_EQ(l.headerBlock, expectHeader[s]);
        EXPECT_EQ(fx.Physical(s, 2046), l.headerBlock);
        for (const auto& [b, r] : l.repl)
            if (b < 2000) {
                EXPECT_EQ(fx.Physical(s, b), r) << b;
            }
        // A header of 248 bytes: 48, then one word per reserved block.
        const ffxref::Bytes want =
            ffxref::DbbmHeader(0x12345678, 64, 2048, 2048, 50, l.otherBlock, l, Crc);
        ASSERT_EQ(want.size(), 248u);
        const ffxref::Bytes got = HeaderOf(fx, s, 2046, 248);
        EXPECT_EQ(ffxref::Bytes(got.begin(), got.begin() + 248), want);
        EXPECT_TRUE(std::all_of(got.begin() + 248, got.end(), [](uint8_t v) { return v == 0xFF; }));
        // The header page keeps the image's spare bytes; page 1 on is the image.
        const PageData d = fx.PageGet(2046, 0);
        EXPECT_TRUE(fx.PageIs(d.ForSocket(s), 2046, 0, 2048));
        EXPECT_TRUE(fx.PageIs(fx.PageGet(2046, 1).ForSocket(s), 2046, 1));
    }
    // The worked examples: the reserved area's words (50 blocks from 1998),
    // the type-1 entries of
    // a socket without bad blocks, the bad reserved blocks and the
    // replacement of block 10 on socket entry 1.
    const ffxref::Bytes h0 = HeaderOf(fx, 0, 2046, 248);
    EXPECT_EQ(ffxref::Bytes(h0.begin() + 24, h0.begin() + 32),
              (ffxref::Bytes{0xCE, 0x07, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ffxref::Bytes(h0.begin() + 48, h0.begin() + 56),
              (ffxref::Bytes{0xFF, 0x07, 0x00, 0x10, 0xFE, 0x07, 0x00, 0x10}));
    const ffxref::Bytes h1 = HeaderOf(fx, 1, 2046, 248);
    EXPECT_EQ(ffxref::Bytes(h1.begin() + 48, h1.begin() + 68),
              (ffxref::Bytes{0xFF, 0x07, 0,    0,    0xFE, 0x07, 0,  0, 0xFD, 0x07,
                             0,    0x10, 0xFC, 0x07, 0,    0x10, 10, 0, 0,    0}));
    EXPECT_EQ(fx.Physical(1, 10), 2043u);
}

TEST(FlashFx33, SettingsAndOtherGeometries) {
    {
        SCOPED_TRACE("\"BB: max allowed\" at or above the device size is ignored");
        SchemeFixture fx;
        fx.Set("BB: max allowed", 2048);
        fx.Construct(kId);
        // The reserved area of the scheme's own 48 blocks.
        EXPECT_TRUE(
            fx.EventLogHas("Please note the blocks from #2000 to #2047 of data file will be "
                           "truncated as this is bad block reserved area!\n"));
        EXPECT_EQ(fx.Host().BlockFlagGet(1, 1999), 1);
        EXPECT_EQ(fx.Host().BlockFlagGet(1, 2000), 0);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(2046, 1);
        const ffxref::Bytes h = HeaderOf(fx, 0, 2046, 248);
        EXPECT_EQ(ffxref::Bytes(h.begin() + 24, h.begin() + 32),
                  (ffxref::Bytes{0xCE, 0x07, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00}));
    }
    {
        SCOPED_TRACE("replacements from the top down to block 2000, not onto image blocks");
        limitcheck::ExpectBadBlockLimit(
            [](SchemeFixture& f) { f.Construct(kId); }, 0, limitcheck::Run(100, 46), 146,
            "Replacement block 1999 of bad block 146 holds image data at "
            "dut0");
    }
    {
        SCOPED_TRACE("a header of 516 bytes on 512-byte pages: two pages of slices");
        SchemeFixture fx;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        fx.geometry.pages_per_blk = 32;
        fx.geometry.dev_blocks = 4096;
        fx.geometry.img_blocks = 4096;
        fx.Set("BB: max allowed", 115);  // 117 reserved blocks
        fx.Construct(kId);
        fx.BadBlocksSet(2, {7, 4095});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(4094, 1);
        const ffxref::HeaderLayout l = Layout33({7, 4095}, 4096, 115);
        const ffxref::Bytes want = ffxref::DbbmHeader(0, 32, 512, 4096, 117, l.otherBlock, l, Crc);
        ASSERT_EQ(want.size(), 516u);
        const ffxref::Bytes got = HeaderOf(fx, 2, 4094, 516);
        ASSERT_EQ(got.size(), 1024u);
        EXPECT_EQ(ffxref::Bytes(got.begin(), got.begin() + 516), want);
        EXPECT_TRUE(std::all_of(got.begin() + 516, got.end(), [](uint8_t v) { return v == 0xFF; }));
        EXPECT_EQ(got[18], 9);
        EXPECT_TRUE(fx.PageIs(fx.PageGet(4094, 2).ForSocket(2), 4094, 2));
    }
    {
        SCOPED_TRACE("16-bit bus: the header with the bytes of every word exchanged");
        SchemeFixture fx;
        fx.geometry.data_width = 16;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        fx.Construct(kId);
        fx.BadBlocksSet(0, {2047});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(2046, 1);
        const ffxref::HeaderLayout l = Layout33({2047}, 2048, 48);
        const ffxref::Bytes want =
            ffxref::Swapped(ffxref::DbbmHeader(0, 64, 2048, 2048, 50, l.otherBlock, l, Crc));
        const ffxref::Bytes got = HeaderOf(fx, 0, 2046, 248);
        EXPECT_EQ(ffxref::Bytes(got.begin(), got.begin() + 248), want);
    }
}

TEST(FlashFx33, SocketsWhoseLayoutCannotBeBuiltFailAlone) {
    {
        SCOPED_TRACE("no header block inside the top of the device");
        SchemeFixture fx;
        fx.Set("BB: max allowed", 4);
        fx.Construct(kId);
        fx.BadBlocksSet(1, {2044, 2045, 2046, 2047});
        fx.BadBlocksSet(2, {12});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.EventLogHas("FAILED to found m_HeaderPhyBlockNext at dut1"));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2);
        EXPECT_EQ(fx.Physical(1, 2046), 0xFFFFFFFFu);
        EXPECT_EQ(fx.Physical(2, 12), 2045u);
        // The host ends the operation: nothing after that socket is built.
        fx.Host().FailAnswerSet(0);
        EXPECT_EQ(fx.Scan(), 1);
    }
    {
        SCOPED_TRACE("a replacement on a block that receives its own image block");
        SchemeFixture fx;
        fx.Set("BB: max allowed", 4);  // reserved 2042..2047, image blocks 2042 and 2043 programmed
        fx.Construct(kId);
        EXPECT_EQ(fx.Host().BlockFlagGet(1, 2043), 1);
        fx.BadBlocksSet(0, {10, 11, 12, 13});
        fx.BadBlocksSet(3, {10, 11});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(
            fx.EventLogHas("Replacement block 2043 of bad block 12 holds image data at dut0"));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x1);
        EXPECT_EQ(fx.Physical(0, 10), 0xFFFFFFFFu);
        EXPECT_EQ(fx.Physical(3, 11), 2044u);
    }
    {
        SCOPED_TRACE("more reserved blocks than the device has");
        SchemeFixture fx;
        fx.geometry.dev_blocks = 64;
        fx.geometry.img_blocks = 64;
        fx.Set("BB: max allowed", 63);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "Unexpected setting for BB: max allowed: 65 reserved blocks on a device of 64 "
                  "blocks, image of 64 blocks");
    }
}
