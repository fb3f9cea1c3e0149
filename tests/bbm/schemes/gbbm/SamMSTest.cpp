// "Samsung Windows CE style" on the scheme fixture, on a 16-bit device of
// 2048 blocks of 64 pages of 1024 + 32 words: the table block and
// replacements of each socket, the BBFI table pages with their spare bytes,
// the image written one page late, and the refusal of an 8-bit bus.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/schemes/gbbm/BBMgr_SamMS.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 16;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kT = 2048 - 40 - 1;  // the table's logical block

// The host holds the image's first 20 blocks (the rest is never asked for).
void SixteenBit(SchemeFixture& fx) {
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    std::vector<uint8_t> img(size_t(20) * 64 * kPageBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i * 7) ^ (i / kPageBytes * 13));
    fx.ImageSet(img);
}

// Where block b's entry lies in the table pages: word 1 + b of the stream
// of main-area words, counted past the spare areas of the pages before it.
size_t EntryAt(uint32_t b) {
    const uint32_t word = 1 + b;
    const uint32_t page = word / 1024;
    return size_t(page) * kPageBytes + 2 * (word % 1024);
}

uint32_t LE16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

TEST(SamMS, EachSocketsTableBlockAndReplacementsComeFromTheTopOfTheDevice) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t tableBlock;
        uint32_t count;
        std::map<uint32_t, uint32_t> entries;  // block -> replacement
        bool fails;
    };
    std::set<uint32_t> b39, b40;
    for (uint32_t b = 1; b <= 39; ++b) b39.insert(b);
    b40 = b39;
    b40.insert(40);
    const Case cases[] = {
        {"no bad blocks", {}, 2047, 0, {}, false},
        {"two low bad blocks", {5, 9}, 2047, 2, {{5, 2046}, {9, 2045}}, false},
        {"the top block bad counts twice and gets an entry",
         {2047},
         2046,
         2,
         {{2047, 2045}},
         false},
        {"a bad candidate is stepped over and counted",
         {5, 2046},
         2047,
         3,
         {{5, 2045}, {2046, 2044}},
         false},
        {"39 bad blocks pass", b39, 2047, 39, {{1, 2046}, {39, 2008}}, false},
        {"40 fail the socket", b40, 2047, 40, {{40, 2007}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        SixteenBit(fx);
        fx.Construct(kId);
        EXPECT_EQ(fx.MarkOffset(), 2u);
        auto* g = fx.SchemeAs<BBMgr_SamMS>();
        fx.BadBlocksSet(2, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        // The table as socket entry 2's table block gets it: pages 1 to 63,
        // main and spare bytes (page 0 is the image's first page).
        std::vector<uint8_t> pages;
        fx.WindowBlocks(kT, 1);
        for (uint32_t q = 1; q < 64; ++q) {
            const uint8_t* p = fx.PageGet(kT, q).ForSocket(2);
            ASSERT_NE(p, nullptr) << q;
            pages.insert(pages.end(), p, p + kPageBytes);
        }
        const uint8_t* table = pages.data();
        EXPECT_EQ(LE16(table), c.count);
        for (uint32_t b = 0; b < 2048; ++b) {
            const auto it = c.entries.find(b);
            if (it != c.entries.end()) {
                EXPECT_EQ(LE16(table + EntryAt(b)), it->second) << b;
            } else if (c.bad.count(b) == 0) {
                ASSERT_EQ(LE16(table + EntryAt(b)), 0xFFFFu) << b;
            }
        }
        EXPECT_EQ(fx.EventLogHas("Number of bad blocks exceeds maximum on dut2"), c.fails);
        EXPECT_EQ(fx.Host().FailReports().size(), c.fails ? 1u : 0u);
        // Translation: the table block, replacements, every other block itself.
        EXPECT_EQ(fx.Physical(2, kT), c.tableBlock);
        EXPECT_EQ(fx.Physical(0, kT), 2047u);
        for (const auto& [b, r] : c.entries)
            if (b < kT) {
                EXPECT_EQ(fx.Physical(2, b), r) << b;
            }
        EXPECT_EQ(fx.Physical(2, 100), 100u);
        EXPECT_EQ(g->NumBlocksProgGet(), 2008u);
    }
}

TEST(SamMS, TablePagesCarryTheFirstImagePagesSpareBytesWithTheirCode) {
    SchemeFixture fx;
    SixteenBit(fx);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {5, 1500});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(kT, 1);
    const PageData first = fx.PageGet(kT, 0);
    ASSERT_EQ(first.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    EXPECT_TRUE(fx.PageIs(first.ForSocket(0), 0, 0));
    // Entries 0..1022 complete page 0, 1023..2046 page 1; page 2 holds the
    // last entry and keeps erased spare bytes.
    for (uint32_t q = 0; q < 3; ++q) {
        SCOPED_TRACE(q);
        const uint8_t* p = fx.PageGet(kT, 1 + q).ForSocket(0);
        if (q == 0) {
            EXPECT_EQ(LE16(p), 2u);
            EXPECT_EQ(LE16(p + 2 * (1 + 5)), 2046u);
        }
        if (q == 1) {
            EXPECT_EQ(LE16(p + 2 * (1 + 1500 - 1024)), 2045u);
        }
        std::vector<uint8_t> spare(64);
        if (q < 2) {
            for (uint32_t i = 0; i < 64; ++i) spare[i] = fx.ImageByte(2048 + i);
            make_ecc_512(p);
            std::copy(ecc_gen, ecc_gen + 3, spare.begin() + 8);
        } else {
            std::fill(spare.begin(), spare.end(), 0xFF);
            EXPECT_EQ(LE16(p + 2 * (1 + 2047 - 2048)), 0xFFFFu);
        }
        EXPECT_EQ(std::vector<uint8_t>(p + 2048, p + 2112), spare);
    }
    // Socket 1 has no bad blocks: a count of 0.
    EXPECT_EQ(LE16(fx.PageGet(kT, 1).ForSocket(1)), 0u);
}

TEST(SamMS, TheImageIsWrittenOnePageLate) {
    SchemeFixture fx;
    SixteenBit(fx);
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(10, 3);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(10, 0).ForSocket(0), 10, 1));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(11, 62).ForSocket(0), 11, 63));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(11, 63).ForSocket(0), 12, 0));
    // The request's last block takes the next block's first page from the host.
    const PageData last = fx.PageGet(12, 63);
    EXPECT_EQ(last.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(last.ForSocket(0), 13, 0));
}

TEST(SamMS, AnImageSmallerThanTheDeviceLessTheMaximumWritesNoTable) {
    SchemeFixture fx;
    SixteenBit(fx);
    fx.geometry.img_blocks = 20;
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 20u);
    fx.WindowBlocks(19, 1);
    // Past the image's end there is nothing to program.
    EXPECT_EQ(fx.PageGet(19, 63).ForSocket(0), nullptr);
}

TEST(SamMS, AnEightBitBusIsRefused) {
    SchemeFixture fx;  // this system's device
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "The BBFI table needs a 16-bit device bus, the device has 8 bits");
    EXPECT_EQ(fx.Host().MemBytesInUse(), 0u);
}
