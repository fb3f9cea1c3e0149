// "MP BBT with 12BitECC" at the scheme level on its own geometry (1,024
// blocks of 2048 + 128-byte pages, a pool of 51): the skip map with its
// adjacent pairs, partition 4 in place with replacements from the pool, the
// table page with its stream and BCH-12 sectors; the sockets it fails and
// the geometries and settings it refuses.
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

constexpr uint32_t kId = 302;
constexpr uint32_t kPage = 2176;
constexpr uint32_t kPool = 51;
using Bytes = std::vector<uint8_t>;

// Partition 2: 3..19 (16 of data), 3: 20..279 (250), 4: 280..972 (600).
void OnItsGeometry(SchemeFixture& fx) {
    fx.geometry.dev_blocks = 1024;
    fx.geometry.img_blocks = 973;
    fx.geometry.spare_size = 128;
    fx.Set("MP BBT Totoal Partition:", 5);
    const uint32_t parts[][3] = {{3, 20, 16}, {20, 280, 250}, {280, 973, 600}};
    for (int n = 2; n <= 4; ++n) {
        const std::string p = "MP BBT Partition " + std::to_string(n) + " ";
        fx.Set(p + "Attribute", 0);
        fx.Set(p + "Start", parts[n - 2][0]);
        fx.Set(p + "End", parts[n - 2][1]);
        fx.Set(p + "Length", parts[n - 2][2]);
    }
}

// The table page from the layout's rules: the bad blocks of partition 4
// with the pool blocks counted down from the top, then the free pool blocks.
Bytes TablePage(const std::vector<uint32_t>& bad4, const std::set<uint32_t>& bad) {
    std::vector<uint32_t> pool;
    for (uint32_t b = 1024; b-- > 0 && pool.size() < kPool;)
        if (!bad.count(b)) pool.push_back(b);
    Bytes stream(2048, 0xFF);
    for (size_t e = 0; e < kPool; ++e) {
        const bool used = e < bad4.size();
        const uint16_t f[4] = {uint16_t(used ? 0 : 0xEEEE), uint16_t(used ? bad4[e] : 0xFFFE), 0,
                               uint16_t(pool[e])};
        for (int k = 0; k < 4; ++k) {
            stream[8 * e + 2 * k] = uint8_t(f[k]);
            stream[8 * e + 2 * k + 1] = uint8_t(f[k] >> 8);
        }
    }
    Bytes page(kPage, 0xFF);
    for (size_t i = 0; i < 4; ++i)
        std::copy(stream.begin() + 512 * i, stream.begin() + 512 * (i + 1), page.begin() + 538 * i);
    page[512] = page[513] = 0xBB;
    const ecc::BchSpec& spec = ecc::BchCodeGet(ecc::BchCodeId::kBch12).Spec();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(
            ecc::BchReferenceEncode(spec, page.data() + 538 * i, 518, page.data() + 538 * i + 518));
    return page;
}

Bytes PageOf(const uint8_t* p) { return p == nullptr ? Bytes() : Bytes(p, p + kPage); }

}  // namespace

TEST(MpBbt12BitEcc, ThisSystemsDeviceAndOtherGeometriesAreRefused) {
    struct Case {
        const char* what;
        uint32_t blocks, spare;
        const char* message;
    };
    const Case cases[] = {
        {"2048 + 64 pages (this system's device)", 2048, 64, "Current only support 2048+128 8bit."},
        {"8192 blocks", 8192, 128,
         "Unsupport dev_block.currently only support <= 4096: page buff should change in SW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = c.blocks;
        fx.geometry.img_blocks = 4;
        fx.geometry.spare_size = c.spare;
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(MpBbt12BitEcc, PartitionSettingsTheLayoutCannotTakeAreRefused) {
    struct Case {
        const char* what;
        std::string name;
        uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {"four partitions", "MP BBT Totoal Partition:", 4,
         "Unexpected setting for BB: MP BBT Totoal Partition:"},
        {"a gap between partitions 3 and 4", "MP BBT Partition 4 Start", 290,
         "Unexpected setting for BB: MP BBT Partition 3"},
        {"partition 4 into the pool", "MP BBT Partition 4 End", 974,
         "Unexpected setting for BB: MP BBT Partition 4"},
        {"more data than the partition", "MP BBT Partition 3 Length", 261,
         "Unexpected setting for BB: MP BBT Partition 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        OnItsGeometry(fx);
        fx.Set(c.name, c.value);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(MpBbt12BitEcc, SkipPairsPoolReplacementsAndTheTablePage) {
    SchemeFixture fx;
    OnItsGeometry(fx);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {300, 301});
    fx.BadBlocksSet(1, {8, 600, 1023});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 973u);
    EXPECT_EQ(fx.Translate(300), (std::array<uint32_t, 4>{1023, 300, 300, 300}));
    EXPECT_EQ(fx.Physical(0, 301), 1022u);
    EXPECT_EQ(fx.Physical(1, 600), 1022u);  // 1023 bad: the pool starts at 1022
    // Block 8 bad: logical 7 and 8 move to the pair 9-10, block 7 stays unused.
    for (const auto& [l, p] :
         std::vector<std::pair<uint32_t, uint32_t>>{{6, 6}, {7, 9}, {8, 10}, {9, 11}})
        EXPECT_EQ(fx.Physical(1, l), p) << l;
    EXPECT_EQ(fx.Physical(3, 7), 7u);

    fx.WindowBlocks(0, 973);
    const PageData t = fx.PageGet(1, 0);
    ASSERT_EQ(t.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const Bytes t0 = PageOf(t.ForSocket(0));
    EXPECT_EQ(t0, TablePage({300, 301}, {300, 301}));
    EXPECT_EQ(PageOf(t.ForSocket(1)), TablePage({600}, {8, 600, 1023}));
    EXPECT_EQ(PageOf(t.ForSocket(2)), TablePage({}, {}));
    EXPECT_EQ(PageOf(fx.PageGet(2, 0).ForSocket(0)), t0);
    // The stream and sector rules checked once against their written form.
    EXPECT_EQ(Bytes(t0.begin(), t0.begin() + 24),
              (Bytes{0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x00, 0x2D, 0x01,
                     0x00, 0x00, 0xFE, 0x03, 0xEE, 0xEE, 0xFE, 0xFF, 0x00, 0x00, 0xFD, 0x03}));
    EXPECT_EQ(t0[8 * 50 + 6], uint8_t(973));
    EXPECT_EQ(t0[8 * 51], 0xFF);
    EXPECT_EQ(Bytes(t0.begin() + 538 + 518, t0.begin() + 538 + 522),
              (Bytes{0x40, 0x3E, 0x2B, 0x9B}));
    // Other pages of the table blocks are not written; other blocks are the image.
    EXPECT_EQ(fx.PageGet(1, 1).ForSocket(0), nullptr);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(5, 0).ForSocket(0), 5, 0));
}

TEST(MpBbt12BitEcc, SocketsWithoutRoomFail) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        bool reported;  // through a failure report rather than the result mask
    };
    std::set<uint32_t> eleven;  // partition 3 has 10 spare blocks
    for (uint32_t b = 100; b < 111; ++b) eleven.insert(b);
    std::set<uint32_t> ten(eleven.begin(), std::prev(eleven.end()));
    const Case cases[] = {
        {"a bad block 2", {2, 500}, true},
        {"one bad block more than partition 3 can take", eleven, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        OnItsGeometry(fx);
        fx.Construct(kId);
        fx.BadBlocksSet(1, c.bad);
        fx.BadBlocksSet(2, ten);  // exactly as many as partition 3 can take
        const int result = fx.Scan();
        const auto& reports = fx.Host().FailReports();
        if (c.reported) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].dutMask, 0x2);
        } else {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(result, 0x2);
        }
    }
}

// The page check: the table marker BB BB compared at page 0 of blocks 1 and
// 2, byte 512 of pages 0 and 1 everywhere else; a device without the marker
// gives no bad-block information.
TEST(MpBbt12BitEcc, ThePageCheckFindsMarksAndTheTableMarker) {
    SchemeFixture fx;
    OnItsGeometry(fx);
    fx.Construct(kId);
    BadBlockMgr& s = *fx.Scheme();
    EXPECT_EQ(s.BB_QueryStyle(), 1);
    EXPECT_EQ(s.BB_MarkGetNumPages(0), 2);
    std::vector<uint16_t> data(kPage), mask(kPage), result(kPage, 0);
    int page = -1;
    ASSERT_EQ(s.BB_MarkQueryPage(0, 1, page, data.data(), mask.data()), 1);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(data[512], 0x00BB);
    EXPECT_EQ(data[513], 0x00BB);
    EXPECT_EQ(mask[512], 0xFF00);
    EXPECT_EQ(mask[514], 0xFFFF);
    ASSERT_EQ(s.BB_MarkQueryPage(1, 40, page, data.data(), mask.data()), 1);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(data[512], 0x0000);
    EXPECT_EQ(mask[512], 0xFF00);
    EXPECT_EQ(mask[513], 0xFFFF);

    std::vector<uint8_t> map(1024, 0xAA);
    ASSERT_EQ(s.BB_InitialHandleBBMark(), 1);
    // Block 40: byte 512 is 00 (equal to the expected value) in sockets 1
    // and 3 alone.
    std::fill(result.begin(), result.end(), 0x000F);
    result[512] = 0x0005;
    EXPECT_EQ(s.BB_MarkAnalyzePageResult(1, 40, result.data()), 0);
    result[512] = 0x000F;
    EXPECT_EQ(s.BB_MarkAnalyzePageResult(0, 41, result.data()), 0);
    result[512] = result[513] = 0;  // the marker in every socket
    EXPECT_EQ(s.BB_MarkAnalyzePageResult(0, 1, result.data()), 0);
    ASSERT_TRUE(s.BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[40], 0x0A);
    EXPECT_EQ(map[41], 0x00);
    EXPECT_EQ(map[1], 0x00);
    // Block 2 lacks the marker in socket 2: no information.
    result[513] = 0x0004;
    s.BB_MarkAnalyzePageResult(0, 2, result.data());
    EXPECT_FALSE(s.BB_GetBadBlockInfo(map.data()));
    // The next scan starts afresh.
    ASSERT_EQ(s.BB_InitialHandleBBMark(), 1);
    ASSERT_TRUE(s.BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[40], 0x00);
}
