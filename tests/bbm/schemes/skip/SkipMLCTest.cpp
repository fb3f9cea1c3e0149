// The MLC skip schemes: the skip placement, with chosen pages of the image
// left unprogrammed (null page data) so that they stay erased.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/skip/BBMgr_Skip_MLC.h"
#include "tests/bbm/schemes/skip/SkipExpect.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

struct FixedCase {
    uint32_t id;
    const char* file;
    const char* cls;
    std::set<uint32_t> pages;  // of logical block 0
};

const FixedCase kFixedCases[] = {
    {98, "BBMgr_Skip_MLC", "BBMgr_Skip_MLC", {2, 3, 4, 5, 126, 127}},
    {138, "BBMgr_Skip_MLC2", "BBMgr_Skip_MLC2", {4, 5, 6, 7, 8, 9, 126, 127}},
    {176, "BBMgr_Skip_MLC4", "BBMgr_Skip_MLC4", {4, 5, 6, 7, 8, 9, 126, 127}},
    {186, "BBMgr_Skip_MLC5", "BBMgr_Skip_MLC5", {4, 5, 6, 7, 8, 9, 126, 127}},
};

// A socket per kind of placement of logical block 0 and 1.
const std::set<uint32_t> kBad[4] = {{}, {1}, {2, 3}, {1, 2, 40}};

void ScanWithDifferentBadBlocks(SchemeFixture& fx) {
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, kBad[s]);
    fx.Scan();
}

}  // namespace

// Logical block 0 leaves out exactly the scheme's pages, on every socket and
// whatever the pages per block (the numbers are absolute); logical block 1 is
// programmed completely; reads still return the image of the left-out pages.
TEST(SkipMLCFixedPages, LeavesOutThePageSetOfLogicalBlockZero) {
    for (const FixedCase& c : kFixedCases) {
        for (uint32_t ppb : {64u, 128u, 256u}) {
            SchemeFixture fx;
            fx.geometry.pages_per_blk = ppb;
            fx.geometry.img_blocks = 4;
            fx.Construct(c.id);
            ScanWithDifferentBadBlocks(fx);
            fx.WindowBlocks(0, 2);
            for (uint32_t page = 0; page < ppb; ++page) {
                const PageData d = fx.PageGet(0, page);
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
                const bool out = c.pages.count(page) != 0;
                for (int s = 0; s < 4; ++s) {
                    if (out)
                        EXPECT_EQ(d.data[size_t(s)], nullptr) << c.id << " page " << page;
                    else
                        EXPECT_TRUE(fx.PageIs(d.data[size_t(s)], 0, page))
                            << c.id << " ppb " << ppb << " page " << page;
                }
                EXPECT_TRUE(fx.PageIs(fx.PageGetRead(0, page), 0, page)) << c.id << " " << page;
                const PageData d1 = fx.PageGet(1, page);
                EXPECT_TRUE(fx.PageIs(d1.data[0], 1, page)) << c.id << " block 1 page " << page;
            }
        }
    }
}

// Placement and counts are those of the skip scheme; the walk's error names
// the scheme's file; each class writes its own line on destruction.
TEST(SkipMLCFixedPages, PlacesAsTheSkipScheme) {
    for (const FixedCase& c : kFixedCases) {
        SchemeFixture fx;
        fx.Construct(c.id);
        ScanWithDifferentBadBlocks(fx);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2008u);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(fx.Placement(s, 50), skipexpect::Placement(kBad[s], 50, 2048)) << c.id;
        EXPECT_EQ(fx.Physical(3, 0), 0u);
        EXPECT_EQ(fx.Physical(3, 1), 3u);
        // Past the device's end: no block for the sockets with bad blocks.
        std::array<uint32_t, MAX_SOCKET_NUM> phys{};
        const ProgAPIError e = RaisedBy([&] { phys = fx.Translate(2048); });
        EXPECT_EQ(e.code, 0u) << e.what();
        EXPECT_EQ(phys[3], 0xFFFFFFFFu);
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(std::string(c.cls) + ": dtor\nBadBlockMgr: dtor\n"),
                  std::string::npos)
            << c.cls;
    }
}

namespace {

// A small image whose pages are 0xFF except where a case puts a byte.
struct BlankCase {
    const char* what;
    int64_t byteAt;  // offset in the page of the one non-0xFF byte; -1: none
    uint32_t op;     // the host's current operation
    bool dropped;
};

}  // namespace

// The blank-page rule: while the host programs, an all-0xFF page (main and
// spare area) is left out on every socket; one other byte anywhere keeps it;
// in any other operation the page is handed over as usual.
TEST(SkipMLC3, LeavesOutBlankPagesWhileProgramming) {
    const BlankCase cases[] = {
        {"blank, programming", -1, 3, true},      {"blank, verifying", -1, 10, false},
        {"blank, verifying (13)", -1, 13, false}, {"first main byte", 0, 3, false},
        {"last main byte", 2047, 3, false},       {"first spare byte", 2048, 3, false},
        {"last spare byte", 2111, 3, false},
    };
    for (const BlankCase& c : cases) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        const uint32_t pageBytes = fx.geometry.PageBytes();
        std::vector<uint8_t> image(size_t(fx.geometry.BlockBytes()) * 4, 0xFF);
        // Block 2, page 5 is the page of the case; block 2, page 6 holds data.
        const size_t at = size_t(fx.PageOffset(2, 5));
        if (c.byteAt >= 0) image[at + size_t(c.byteAt)] = 0x00;
        for (uint32_t i = 0; i < pageBytes; ++i)
            image[size_t(fx.PageOffset(2, 6)) + i] = uint8_t(i);
        fx.ImageSet(image);
        fx.Construct(139);
        fx.BadBlocksSet(0, {1});
        fx.Scan();
        fx.Host().CurOpSet(c.op);
        fx.WindowBlocks(2, 1);
        const PageData d = fx.PageGet(2, 5);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED) << c.what;
        for (int s = 0; s < 4; ++s) {
            if (c.dropped)
                EXPECT_EQ(d.data[size_t(s)], nullptr) << c.what;
            else
                EXPECT_TRUE(fx.PageIs(d.data[size_t(s)], 2, 5)) << c.what;
        }
        EXPECT_TRUE(fx.PageIs(fx.PageGet(2, 6).data[0], 2, 6)) << c.what;
        EXPECT_TRUE(fx.PageIs(fx.PageGetRead(2, 5), 2, 5)) << c.what;
        EXPECT_EQ(fx.DebugOutput().find("Page Skip on Blk = 2, Page = 5\n") != std::string::npos,
                  c.dropped)
            << c.what;
        EXPECT_EQ(fx.Physical(0, 2), 3u);
    }
}

// The same rule on a 16-bit bus compares the whole page in bytes.
TEST(SkipMLC3, BlankPageOnASixteenBitBus) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 2;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    std::vector<uint8_t> image(size_t(fx.geometry.BlockBytes()) * 2, 0xFF);
    image[size_t(fx.PageOffset(1, 1)) + 2111] = 0xFE;  // last spare byte
    fx.ImageSet(image);
    fx.Construct(139);
    fx.Scan();
    fx.Host().CurOpSet(3);
    fx.WindowBlocks(1, 1);
    EXPECT_EQ(fx.PageGet(1, 0).data[0], nullptr);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 1).data[0], 1, 1));
}

// The rule on its own, as a partition layout for MLC devices uses it.
TEST(SkipMLC3, BlankPageRuleOnItsOwn) {
    SchemeFixture fx;
    MLCBlankPageRule rule(16);
    uint8_t page[16];
    for (uint8_t& b : page) b = 0xFF;
    uint8_t* data[4] = {page, page, page, page};
    fx.Host().CurOpSet(10);
    EXPECT_FALSE(rule.Apply(&fx.Host(), 0, 0, data));
    EXPECT_EQ(data[3], page);
    fx.Host().CurOpSet(3);
    page[15] = 0;
    EXPECT_FALSE(rule.Apply(&fx.Host(), 0, 0, data));
    page[15] = 0xFF;
    // A host that names no current operation is not programming.
    EXPECT_FALSE(rule.Apply(nullptr, 7, 9, data));
    EXPECT_TRUE(rule.Apply(&fx.Host(), 7, 9, data));
    for (uint8_t* p : data) EXPECT_EQ(p, nullptr);
    EXPECT_NE(fx.DebugOutput().find("Page Skip on Blk = 7, Page = 9\n"), std::string::npos);
}
