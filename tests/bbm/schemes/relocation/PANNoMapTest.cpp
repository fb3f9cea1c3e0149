// "PAN No Map style" and "PAN No Map Config style" at the scheme level: the
// boot area of each page geometry, the replacements from the area's top
// worked out here as the c-th good block counted down from the top, the
// count checks of the twins, and the geometry they refuse.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::ErrorOf;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kNoMap = 127;
constexpr uint32_t kConfig = 169;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// The (e + 1)-th block counting down from top that is not bad: where the
// e-th bad block of the usable part goes.
uint32_t FromTop(const std::set<uint32_t>& bad, uint32_t e, uint32_t top) {
    for (uint32_t b = top + 1; b-- > 0;)
        if (bad.count(b) == 0 && e-- == 0) return b;
    return kNoBlock;
}

// The whole expected map of a socket over the boot area (N blocks, R reserve).
std::vector<uint32_t> ExpectedMap(const std::set<uint32_t>& bad, uint32_t n, uint32_t r) {
    std::vector<uint32_t> map(n);
    uint32_t e = 0;
    for (uint32_t l = 0; l < n; ++l) map[l] = l;
    for (uint32_t b : bad) {
        if (b < n - r) map[b] = FromTop(bad, e, n - 1);
        ++e;
    }
    return map;
}

}  // namespace

// Each row of the geometry table gives its area; the blocks from N - R up
// leave the host's program selection, the image is held to N - R blocks.
TEST(PanNoMap, BootAreaOfEachGeometry) {
    struct Case {
        uint32_t pageWords, pages, n, r;
    };
    for (const Case c :
         {Case{2048, 64, 512, 32}, Case{512, 32, 1024, 32}, Case{4096, 64, 256, 16}}) {
        for (uint32_t id : {kNoMap, kConfig}) {
            SCOPED_TRACE(std::to_string(id) + " page words " + std::to_string(c.pageWords));
            SchemeFixture fx;
            fx.geometry.page_size = c.pageWords;
            fx.geometry.pages_per_blk = c.pages;
            fx.geometry.spare_size = c.pageWords / 32;
            fx.geometry.img_blocks = 1000;
            fx.Construct(id);
            EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), std::min(1000u, c.n - c.r));
            EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), std::min(1000u, c.n - c.r));
            EXPECT_EQ(fx.Host().FlagGet(1, c.n - c.r - 1), 1);
            for (uint32_t b : {c.n - c.r, c.n - 1, 999u})
                EXPECT_EQ(fx.Host().FlagGet(1, b), 0) << b;
        }
    }
}

// Replacements per socket for a table of bad-block sets: among the data, in
// the reserve (the candidate moves down past it), beyond the area, none.
TEST(PanNoMap, BadBlocksTakeBlocksFromTheTopOfTheArea) {
    const std::array<std::set<uint32_t>, 4> bad = {{
        {10, 20},
        {10, 511},
        {},
        {3, 77, 479, 480, 500, 510, 511, 900},
    }};
    for (uint32_t id : {kNoMap, kConfig}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.img_blocks = 480;
        fx.Construct(id);
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.Host().FailReports().empty());
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket entry " + std::to_string(s));
            const std::vector<uint32_t> want = ExpectedMap(bad[s], 512, 32);
            for (uint32_t l = 0; l < 512; ++l) ASSERT_EQ(fx.Physical(s, l), want[l]) << l;
        }
        // The worked examples.
        EXPECT_EQ(fx.Physical(0, 10), 511u);
        EXPECT_EQ(fx.Physical(0, 20), 510u);
        EXPECT_EQ(fx.Physical(1, 10), 510u);
        EXPECT_EQ(fx.Physical(1, 511), 511u);
    }
}

// 33 bad blocks in the usable part: "PAN No Map style" fails that socket
// alone; the blocks its reserve cannot serve name no block there, and no
// other socket is touched. The Config twin counts only the area's bad
// blocks, against its setting.
TEST(PanNoMap, CountChecksFailTheirSocketAlone) {
    std::set<uint32_t> many;
    for (uint32_t b = 1; b <= 33; ++b) many.insert(b * 10);
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 480;
        fx.Construct(kNoMap);
        fx.BadBlocksSet(1, many);
        fx.BadBlocksSet(2, {5});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.EventLogHas("Too many bad blocks in SKT3 (33 bad blks)"));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2);
        EXPECT_EQ(fx.Physical(1, 10), 511u);
        EXPECT_EQ(fx.Physical(1, 330), kNoBlock);  // the 33rd: no reserve left
        EXPECT_EQ(fx.Physical(2, 5), 511u);
    }
    {
        // Three of the 33 beyond the area: 30 count, within the reserve.
        std::set<uint32_t> some;
        for (uint32_t b = 1; b <= 30; ++b) some.insert(b * 10);
        some.insert({600, 700, 800});
        SchemeFixture fx;
        fx.geometry.img_blocks = 480;
        fx.Set("# of Allowable Bad Blocks in Boot Area", 2);
        fx.Construct(kConfig);
        fx.BadBlocksSet(0, some);
        fx.BadBlocksSet(3, {7, 8, 9});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(
            fx.EventLogHas("Too many bad blocks in Boot Storage Area of SKT4 (30 bad blks)"));
        EXPECT_TRUE(
            fx.EventLogHas("Too many bad blocks in Boot Storage Area of SKT1 (3 bad blks)"));
        EXPECT_EQ(fx.Host().FailReports().size(), 2u);
    }
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 480;
        fx.Construct(kConfig);
        std::set<uint32_t> some;
        for (uint32_t b = 1; b <= 30; ++b) some.insert(b * 10);
        some.insert({600, 700, 800});
        fx.BadBlocksSet(0, some);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.Host().FailReports().empty());
        EXPECT_EQ(fx.Physical(0, 300), FromTop(some, 29, 511));
    }
}

// A limit above the reserve lets a socket pass the count whose reserve then
// runs out: that socket's layout cannot be built, so it fails alone (its
// last bad block gets no block) and the others keep their maps; 32 bad
// blocks still fit the reserve.
TEST(PanNoMap, AReserveThatRunsOutWithinTheLimitFailsThatSocketAlone) {
    for (uint32_t count : {32u, 33u}) {
        SCOPED_TRACE(count);
        SchemeFixture fx;
        fx.geometry.img_blocks = 480;
        fx.Set("# of Allowable Bad Blocks in Boot Area", 40);
        fx.Construct(kConfig);
        std::set<uint32_t> many;
        for (uint32_t b = 1; b <= count; ++b) many.insert(b * 10);
        fx.BadBlocksSet(0, many);
        fx.BadBlocksSet(2, {10});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.EventLogHas("Too many bad blocks in Device"), count == 33);
        ASSERT_EQ(fx.Host().FailReports().size(), count == 33 ? 1u : 0u);
        if (count == 33) {
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x1);
        }
        EXPECT_EQ(fx.Physical(0, 10), 511u);
        EXPECT_EQ(fx.Physical(0, 320), 480u);
        EXPECT_EQ(fx.Physical(0, 330), count == 33 ? 0xFFFFFFFFu : 330u);
        EXPECT_EQ(fx.Physical(2, 10), 511u);
        EXPECT_EQ(fx.Physical(1, 320), 320u);
    }
    // The host's "end" answer ends the scan.
    SchemeFixture fx;
    fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
    fx.geometry.img_blocks = 480;
    fx.Set("# of Allowable Bad Blocks in Boot Area", 40);
    fx.Construct(kConfig);
    std::set<uint32_t> many;
    for (uint32_t b = 1; b <= 33; ++b) many.insert(b * 10);
    fx.BadBlocksSet(0, many);
    EXPECT_EQ(fx.Scan(), 1);
}

// A geometry outside the table is refused as the scheme is built, and the
// aligned buffer stays usable.
TEST(PanNoMap, AGeometryOutsideTheTableIsRefused) {
    for (uint32_t id : {kNoMap, kConfig}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.pages_per_blk = 128;
        fx.Set("Bad block handling type", id);
        const ProgAPIError e = ErrorOf([&] { fx.ConstructOnly(); });
        EXPECT_EQ(e.code, host_error::kOutsideImage);
        EXPECT_EQ(e.message, "Device with these parameters is not found in table");
        EXPECT_EQ(e.line, id == kNoMap ? 158 : 162);
        fx.geometry.pages_per_blk = 64;
        EXPECT_EQ(RaisedBy([&] { fx.Construct(id); }).code, 0u);
    }
}

// The destructor's line names the twin.
TEST(PanNoMap, DestructorLines) {
    for (uint32_t id : {kNoMap, kConfig}) {
        SchemeFixture fx;
        fx.Construct(id);
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(id == kNoMap ? "BBMgrPAN_No_Map: dtor\n"
                                                     : "BBMgrPAN_No_Map_Config: dtor\n"),
                  std::string::npos);
    }
}
