// "Skip PalmOne" (39) at scheme level: the mark offset from the page size
// right after construction, the list page in page 15 of logical block 0 with
// the layout's CRC values on both CRC places, the early-bad-block check, the
// skip placement, and the refusal of a 16-bit device.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Crc.h"
#include "tests/support/NthGood.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The list page's words: head magic, count, blocks, tail magic.
Bytes ListWords(const std::set<uint32_t>& bad) {
    Bytes w = {0xCE, 0xFA, 0xAD, 0xBA};
    const Bytes c = Le32(uint32_t(bad.size()));
    w.insert(w.end(), c.begin(), c.end());
    for (uint32_t b : bad) {
        const Bytes e = Le32(b);
        w.insert(w.end(), e.begin(), e.end());
    }
    const Bytes tail = {0xAF, 0xDE, 0xFE, 0xCA};
    w.insert(w.end(), tail.begin(), tail.end());
    return w;
}

}  // namespace

TEST(SkipPalmOne, MarkOffsetFromThePageSizeBeforeInitialize) {
    struct Case {
        uint32_t page, spare, offset;
    };
    for (const Case& c : {Case{2048, 64, 0}, Case{512, 16, 5}, Case{4096, 128, 5}}) {
        SCOPED_TRACE(c.page);
        SchemeFixture fx;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        fx.geometry.img_blocks = 20;
        fx.Construct(39);
        EXPECT_EQ(fx.MarkOffset(), c.offset);
        EXPECT_EQ(fx.Scheme()->GetBadBlockMarkOffset(), c.offset);
    }
}

// The list page, the CRC at main byte N + 1 (mark offset 0) or at 4 x
// floor(N / 4) (offset 5), with the layout's values for 2048-byte pages and
// CRC-32/MPEG-2 of bytes 0..N-5 otherwise.
TEST(SkipPalmOne, ListPageInPage15OfBlock0) {
    struct Case {
        const char* what;
        uint32_t page, spare;
        std::set<uint32_t> bad;
        uint32_t crc;  // 0: worked out as CRC-32/MPEG-2
    };
    const Case cases[] = {
        {"no bad blocks, 2048", 2048, 64, {}, 0xC56225A0},
        {"bad 5 and 300, 2048", 2048, 64, {5, 300}, 0xEEA53465},
        {"bad 5 and 300, 512", 512, 16, {5, 300}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        fx.geometry.img_blocks = 20;
        fx.Construct(39);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 2);
        const testsupport::PageData d = fx.PageGet(0, 15);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            const std::set<uint32_t> bad = s == 1 ? c.bad : std::set<uint32_t>{};
            Bytes want(c.page + c.spare, 0xFF);
            const Bytes words = ListWords(bad);
            std::copy(words.begin(), words.end(), want.begin());
            const uint32_t crc = ecc::Crc32Mpeg2(want.data(), c.page - 4);
            if (s == 1 && c.crc != 0) {
                EXPECT_EQ(crc, c.crc);
            }
            if (s != 1 && c.page == 2048) {
                EXPECT_EQ(crc, 0xC56225A0u);
            }
            const Bytes crcBytes = Le32(crc);
            const uint32_t at = c.page == 2048 ? c.page + 1 : 4 * (c.page / 4);
            std::copy(crcBytes.begin(), crcBytes.end(), want.begin() + at);
            EXPECT_EQ(Bytes(d.data[size_t(s)], d.data[size_t(s)] + want.size()), want);
        }
        // Every other page of block 0, and page 15 of block 1, is the image.
        const testsupport::PageData img = fx.PageGet(0, 14);
        EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(img.data[0], 0, 14));
        EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 15).data[0], 1, 15));
    }
}

// The example bytes of a socket with bad blocks 5 and 300, and the CRC
// bytes of the page without bad blocks.
TEST(SkipPalmOne, ExampleBytes) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    fx.Construct(39);
    fx.BadBlocksSet(1, {5, 300});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 1);
    const testsupport::PageData d = fx.PageGet(0, 15);
    const Bytes first20 = {0xCE, 0xFA, 0xAD, 0xBA, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00,
                           0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0xAF, 0xDE, 0xFE, 0xCA};
    EXPECT_EQ(Bytes(d.data[1], d.data[1] + 20), first20);
    EXPECT_EQ(Bytes(d.data[1] + 2048, d.data[1] + 2053), (Bytes{0xFF, 0x65, 0x34, 0xA5, 0xEE}));
    EXPECT_EQ(Bytes(d.data[0] + 2048, d.data[0] + 2053), (Bytes{0xFF, 0xA0, 0x25, 0x62, 0xC5}));
}

// Bad blocks 1, 2 and 3: one message for the third early block, the socket
// failed, the others untouched; the walk still places logical 1 on block 4.
TEST(SkipPalmOne, MoreThanTwoEarlyBadBlocksFailTheSocket) {
    struct Case {
        std::set<uint32_t> bad;
        size_t messages;
    };
    for (const Case& c : {Case{{1, 2}, 0}, Case{{1, 2, 3}, 1}, Case{{1, 2, 3, 9}, 1}}) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 20;
        fx.Construct(39);
        fx.BadBlocksSet(2, c.bad);
        fx.BadBlocksSet(0, {2, 3, 5});
        ASSERT_EQ(fx.Scan(), 0);
        size_t n = 0;
        for (const std::string& e : fx.EventLog()) n += e == "Too many early bad blocks on Skt2";
        EXPECT_EQ(n, c.messages);
        const auto& reports = fx.Host().FailReports();
        EXPECT_EQ(reports.size(), c.messages);
        if (!reports.empty()) {
            EXPECT_EQ(reports[0].dutMask, 1u << 2);
        }
        EXPECT_EQ(fx.Physical(2, 1), testsupport::NthGood(c.bad, 1));
        EXPECT_EQ(fx.Physical(0, 2), 4u);
    }
}

// A skip walk past the last block raises error 40 at the scheme's own line.
// Past the device's end the walk names no block for that socket (the
// framework's skip walk fails a socket only for an image block with data).
TEST(SkipPalmOne, AWalkPastTheDeviceNamesNoBlock) {
    SchemeFixture fx;
    fx.Construct(39);
    std::set<uint32_t> top;
    for (uint32_t b = 2000; b < 2040; ++b) top.insert(b);
    fx.BadBlocksSet(3, top);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(fx.Physical(3, 2007), 2047u);
    EXPECT_EQ(fx.Physical(3, 2008), 0xFFFFFFFFu);
}

TEST(SkipPalmOne, ASixteenBitDeviceIsRefused) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    fx.geometry.img_blocks = 20;
    const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(39); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(std::string(e.message), "Unexpected setting for BB: device data width");
}
