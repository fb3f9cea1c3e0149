// The WCT schemes at the scheme level: their registrations, the code-area
// walks of the three layouts (a first block above 0, the five free blocks
// before partition 3 in the ex-header layout), the program flags of a layout
// without a file-system area, unmapped blocks, and the revision's ex-header
// that ends at a page end; on a 16-bit device, the ex-header in the
// target's view of the image.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

struct Part {
    uint32_t start, size, attr;
};

void Configure(SchemeFixture& fx, uint32_t feature, const std::vector<Part>& parts) {
    fx.geometry.img_blocks = 64;
    std::vector<uint8_t> img(size_t(fx.geometry.BlockBytes()) * 64);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + (i >> 11));
    fx.ImageSet(img);
    fx.Set("Feature set", feature);
    fx.Set("FMD Version", 0x400);
    fx.Set("FielSystem Start Block", 0xFFFFFFFF);
    fx.Set("Max Partitions", uint32_t(parts.size()));
    for (uint32_t i = 0; i < parts.size(); ++i) {
        const std::string base = "MTK Partition " + std::to_string(i) + " ";
        fx.Set(base + "Start", parts[i].start);
        fx.Set(base + "Size", parts[i].size);
        fx.Set(base + "Attribute", parts[i].attr);
    }
}

}  // namespace

TEST(MtkWctRegistrations, NamesAndIds) {
    const std::pair<int, const char*> regs[] = {{178, "MTK WCT/SE2/CS5 Style"},
                                                {185, "MTK WCT/SE2/CS5 Style V306"}};
    for (const auto& [id, name] : regs) {
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q)) << id;
        const char* got = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &got));
        EXPECT_STREQ(got, name);
    }
}

// Plain layout from block 2 with block 0 bad: logical 2 on physical 1,
// 3 on 2; blocks below the first are not programmed and name no block.
TEST(MtkWctCodeArea, PlainLayoutWalksFromTheFirstBlock) {
    SchemeFixture fx;
    Configure(fx, 3, {{2, 2, 0}, {4, 3, 0}, {7, 4, 0}});
    fx.Construct(178);
    fx.BadBlocksSet(0, {0});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 2), 1u);
    EXPECT_EQ(fx.Physical(0, 3), 2u);
    EXPECT_EQ(fx.Physical(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fx.Physical(1, 2), 0u);
    EXPECT_EQ(fx.Host().FlagGet(1, 0), 0);
    EXPECT_EQ(fx.Host().FlagGet(1, 1), 0);
    EXPECT_EQ(fx.Host().FlagGet(1, 2), 1);
}

// Ex-header layout without a file-system partition: partition 3 starting
// right after partition 2 maps five blocks higher; the flags after the last
// code partition run to the device end.
TEST(MtkWctCodeArea, ExHeaderLayoutLeavesFiveBlocksBeforePartition3) {
    for (uint32_t id : {178u, 185u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        Configure(fx, 1, {{0, 2, 0}, {2, 2, 0}, {4, 2, 0}, {6, 3, 0}, {9, 2, 0}});
        fx.Set("Ex-Header Block", 1);
        fx.Set("Ex-Header Addr", 0);
        fx.Construct(id);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(0, 5), 5u);
        EXPECT_EQ(fx.Physical(0, 6), 11u);
        EXPECT_EQ(fx.Physical(0, 10), 15u);
        EXPECT_EQ(fx.Host().FlagGet(1, 11), 0);
        EXPECT_EQ(fx.Host().FlagGet(1, 63), 0);
        EXPECT_EQ(fx.Host().FlagGet(1, 10), 1);
    }
}

// The revision's ex-header at 1920 ends at the page end: page 0 is
// composed, page 1 is the image page; at 1968 it crosses and both are.
TEST(MtkWctV306, ExHeaderPagesAtThePageEnd) {
    for (const auto& [addr, second] : {std::pair<uint32_t, bool>{1920, false}, {1968, true}}) {
        SCOPED_TRACE(addr);
        SchemeFixture fx;
        Configure(fx, 1, {{0, 2, 0}, {2, 2, 0}, {4, 2, 0}, {6, 3, 0}});
        fx.Set("Ex-Header Block", 1);
        fx.Set("Ex-Header Addr", addr);
        fx.Construct(185);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 8);
        EXPECT_EQ(fx.PageGet(1, 0).mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_EQ(fx.PageGet(1, 1).mode == BadBlockMgr::DATA_MODE_PER_SKT, second);
        EXPECT_EQ(fx.PageGet(1, 2).mode, BadBlockMgr::DATA_MODE_SHARED);
    }
}

// On a 16-bit device (1024 + 32 words) the target reads each bus word low
// byte first: its byte x of a page is the image's byte x ^ 1. An ex-header
// at an odd address is read and composed at that byte of the target's view
// on both sides of the page end: image bytes around the fields, the
// socket's blocks of partition 1 at 32 and 40 and its last block at 108.
TEST(MtkWctGeometry, SixteenBitExHeaderInTheTargetsView) {
    for (uint32_t id : {178u, 185u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        fx.geometry.data_width = 16;
        Configure(fx, 1, {{0, 2, 0}, {2, 2, 0}, {4, 2, 0}, {6, 3, 0}});
        fx.Set("Ex-Header Block", 1);
        fx.Set("Ex-Header Addr", 2001);  // 47 bytes on page 0, 81 on page 1
        fx.Construct(id);
        fx.BadBlocksSet(2, {1});  // socket 2's partition 1 on blocks 3 and 4
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 8);
        for (uint32_t s : {0u, 2u}) {
            SCOPED_TRACE(s);
            const uint32_t first = s == 2 ? 3 : 2;
            std::vector<uint8_t> want[2];
            for (uint32_t p = 0; p < 2; ++p) {
                want[p].resize(2048);
                for (uint32_t i = 0; i < 2048; ++i)
                    want[p][i] = fx.ImageByte(fx.PageOffset(1, p) + i);
                for (uint32_t i = 0; i < 2048; i += 2) std::swap(want[p][i], want[p][i + 1]);
            }
            auto put = [&](uint32_t at, uint32_t v) {
                const uint32_t x = 2001 + at;
                for (uint32_t k = 0; k < 4; ++k)
                    want[(x + k) / 2048][(x + k) % 2048] = uint8_t(v >> (8 * k));
            };
            put(32, first);
            put(40, first + 1);
            put(108, first + 1);
            for (uint32_t p = 0; p < 2; ++p) {
                const testsupport::PageData d = fx.PageGet(1, p);
                ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
                std::vector<uint8_t> got(d.ForSocket(s), d.ForSocket(s) + 2048);
                for (uint32_t i = 0; i < 2048; i += 2) std::swap(got[i], got[i + 1]);
                EXPECT_EQ(got, want[p]) << "page " << p;
            }
        }
    }
}
