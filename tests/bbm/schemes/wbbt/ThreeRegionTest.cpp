// "Three Region With BBT and ECC" at the scheme level on its own geometry
// (1,024 blocks of 2048 + 128-byte pages, at most 20 bad): BOOT blocks in
// place, Program Region replacements counted down from the top, the table
// blocks skip-mapped from 1002, each socket's table page with its pairs,
// boot words and BCH-16 parity; the sockets it fails and the geometries and
// settings it refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 336;
constexpr uint32_t kPage = 2176;
using Bytes = std::vector<uint8_t>;

void OnItsGeometry(SchemeFixture& fx) {
    fx.geometry.dev_blocks = 1024;
    fx.geometry.img_blocks = 1004;
    fx.geometry.blk_bad_max = 20;
    fx.geometry.spare_size = 128;
}

void Le32(Bytes& t, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) t[at + i] = uint8_t(v >> (8 * i));
}

// The table page from the layout's rules: pairs (bad, replacement) and the
// bad BOOT blocks; parity from the codec library's bit-serial reference.
Bytes TablePage(const std::vector<std::pair<uint32_t, uint32_t>>& pairs,
                const std::set<uint32_t>& bootBad) {
    Bytes t(kPage, 0xFF);
    t[0] = t[1] = 0x96;
    t[2] = t[3] = 0;
    std::fill(t.begin() + 20, t.begin() + 316, 0);
    Le32(t, 16, uint32_t(pairs.size()));
    for (size_t a = 0; a < pairs.size(); ++a) {
        Le32(t, 28 + 8 * a, 0xA4000000u + pairs[a].first * 131072u);
        Le32(t, 32 + 8 * a, 0xA4000000u + pairs[a].second * 131072u);
    }
    for (uint32_t b : bootBad) {
        t[188 + 4 * b + 1] = 0xBA;
        t[188 + 4 * b + 2] = 0xDB;
        t[188 + 4 * b + 3] = 0xAD;
    }
    const ecc::BchSpec& spec = ecc::BchCodeGet(ecc::BchCodeId::kBch16).Spec();
    EXPECT_TRUE(ecc::BchReferenceEncode(spec, t.data(), 1024, t.data() + 1024));
    EXPECT_TRUE(ecc::BchReferenceEncode(spec, t.data() + 1052, 1024, t.data() + 2084));
    return t;
}

Bytes PageOf(const uint8_t* p) { return p == nullptr ? Bytes() : Bytes(p, p + kPage); }

}  // namespace

TEST(ThreeRegion, ThisSystemsDeviceAndOtherGeometriesAreRefused) {
    struct Case {
        const char* what;
        uint32_t blocks, badMax, spare;
    };
    const Case cases[] = {
        {"2048 + 64 pages (this system's device)", 2048, 40, 64},
        {"2048 blocks", 2048, 20, 128},
        {"40 bad blocks at most", 1024, 40, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = c.blocks;
        fx.geometry.img_blocks = 4;
        fx.geometry.blk_bad_max = c.badMax;
        fx.geometry.spare_size = c.spare;
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Current only support 2048+128 8bit.");
    }
}

// A Program Region that reaches the table blocks would put image data into
// them and drop the table: refused before anything is written.
TEST(ThreeRegion, AProgramRegionReachingTheTableBlocksIsRefused) {
    for (const uint32_t n : {970u, 971u}) {
        SchemeFixture fx;
        OnItsGeometry(fx);
        fx.Set("The Number Of Block in Program Region", n);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, n == 970 ? 0u : host_error::kSetting) << n;
        if (n == 971) {
            EXPECT_EQ(e.message,
                      "Unexpected setting for BB: The Number Of Block in Program Region");
        }
    }
}

TEST(ThreeRegion, ReplacementsFromTheTopAndEachSocketsTable) {
    SchemeFixture fx;
    OnItsGeometry(fx);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {40});
    fx.BadBlocksSet(1, {40, 50, 1023});
    fx.BadBlocksSet(2, {5, 1002});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(fx.Translate(40), (std::array<uint32_t, 4>{1023, 1022, 40, 40}));
    EXPECT_EQ(fx.Physical(1, 50), 1021u);
    EXPECT_EQ(fx.Translate(5), (std::array<uint32_t, 4>{5, 5, 5, 5}));
    EXPECT_EQ(fx.Translate(1002), (std::array<uint32_t, 4>{1002, 1002, 1003, 1002}));
    EXPECT_EQ(fx.Physical(2, 1003), 1004u);
    EXPECT_EQ(fx.Physical(3, 990), 990u);

    fx.WindowBlocks(1002, 2);
    for (uint32_t block : {1002u, 1003u}) {
        for (uint32_t page : {0u, 1u}) {
            const PageData d = fx.PageGet(block, page);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            EXPECT_EQ(PageOf(d.ForSocket(0)), TablePage({{40, 1023}}, {}));
            EXPECT_EQ(PageOf(d.ForSocket(1)), TablePage({{40, 1022}, {50, 1021}}, {}));
            EXPECT_EQ(PageOf(d.ForSocket(2)), TablePage({{1002, 1003}}, {5}));
            EXPECT_EQ(PageOf(d.ForSocket(3)), TablePage({}, {}));
        }
        EXPECT_EQ(fx.PageGet(block, 2).ForSocket(0), nullptr);
    }
    // The byte rules checked once against their written form.
    const Bytes t0 = PageOf(fx.PageGet(1002, 0).ForSocket(0));
    EXPECT_EQ(Bytes(t0.begin() + 16, t0.begin() + 20), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(Bytes(t0.begin() + 28, t0.begin() + 36),
              (Bytes{0x00, 0x00, 0x50, 0xA4, 0x00, 0x00, 0xFE, 0xAB}));
    EXPECT_EQ(t0[2048], 0xFF);
    EXPECT_EQ(Bytes(t0.begin() + 2084, t0.begin() + 2090),
              (Bytes{0xFB, 0xF8, 0x5F, 0xEB, 0x91, 0x84}));
}

TEST(ThreeRegion, ABadBootBlockIsLeftUnwrittenAndUnusedBlocksGetNothing) {
    SchemeFixture fx;
    OnItsGeometry(fx);
    fx.Construct(kId);
    fx.BadBlocksSet(2, {5});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 1004);
    const PageData boot = fx.PageGet(5, 3);
    ASSERT_EQ(boot.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    EXPECT_EQ(boot.ForSocket(2), nullptr);
    for (int s : {0, 1, 3}) EXPECT_TRUE(fx.PageIs(boot.ForSocket(s), 5, 3)) << s;
    const PageData prog = fx.PageGet(100, 0);
    EXPECT_TRUE(fx.PageIs(prog.ForSocket(2), 100, 0));
    const PageData unused = fx.PageGet(975, 0);  // 32 + 943: the first unused block
    for (int s = 0; s < 4; ++s) EXPECT_EQ(unused.ForSocket(s), nullptr);
}

TEST(ThreeRegion, SocketsWithoutRoomFailAlone) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        const char* message;  // null: accepted
    };
    std::set<uint32_t> many;
    for (uint32_t b = 100; b < 121; ++b) many.insert(b);
    const Case cases[] = {
        {"seven BOOT blocks in a row", {3, 4, 5, 6, 7, 8, 9}, nullptr},
        {"eight BOOT blocks in a row",
         {3, 4, 5, 6, 7, 8, 9, 10},
         "BOOT region haven't got 1 or more normal block in each 8 blocks on Skt3"},
        {"a run that continues past block 31", {25, 26, 27, 28, 29, 30, 31, 32}, nullptr},
        {"21 bad blocks", many, "Too many bad blocks on Skt3, need:22 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        OnItsGeometry(fx);
        fx.Construct(kId);
        fx.BadBlocksSet(1, c.bad);  // socket entry 1: shown as Skt3
        fx.Scan();
        const auto& reports = fx.Host().FailReports();
        if (c.message == nullptr) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].dutMask, 0x2);
        EXPECT_TRUE(fx.EventLogHas(c.message)) << c.message;
        EXPECT_EQ(fx.Physical(1, 40), 0xFFFFFFFFu);  // a failed socket is not mapped
        EXPECT_EQ(fx.Physical(0, 40), 40u);
    }
}

// The scheme's maximum of 20 bad blocks (its remap pairs): exactly at it the
// socket passes with 20 pairs in its table; one past it that socket fails
// alone and the others keep their layout and tables.
TEST(ThreeRegion, TheBadBlockMaximumOnBothSides) {
    for (const uint32_t count : {20u, 21u}) {
        SCOPED_TRACE(std::to_string(count) + " bad blocks");
        SchemeFixture fx;
        OnItsGeometry(fx);
        fx.Construct(kId);
        std::set<uint32_t> bad;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        for (uint32_t i = 0; i < count; ++i) {
            bad.insert(100 + i);
            pairs.push_back({100 + i, 1023 - i});
        }
        fx.BadBlocksSet(1, bad);  // socket entry 1: shown as Skt3
        fx.BadBlocksSet(2, {40});
        fx.Scan();
        fx.WindowBlocks(1002, 2);
        const PageData d = fx.PageGet(1002, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_EQ(PageOf(d.ForSocket(2)), TablePage({{40, 1023}}, {}));
        EXPECT_EQ(fx.Physical(2, 40), 1023u);
        EXPECT_EQ(fx.Physical(0, 119), 119u);
        const auto& reports = fx.Host().FailReports();
        if (count == 20) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(fx.Physical(1, 119), 1004u);
            EXPECT_EQ(PageOf(d.ForSocket(1)), TablePage(pairs, {}));
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].dutMask, 0x2);
        EXPECT_TRUE(fx.EventLogHas("Too many bad blocks on Skt3, need:22 blocks"));
        EXPECT_EQ(fx.Physical(1, 40), 0xFFFFFFFFu);
    }
}
