// "Multiple Parition Skip for MLC" (153): the 16-partition layout with the
// blank-page rule (pages of all 0xFF left unprogrammed while the host
// programs), a 64-entry mark list on every page size and the DUT limit line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using namespace qmptest;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 153;
constexpr uint32_t kProgram = 3;
constexpr uint32_t kVerify = 5;

TEST(SkipMpfMlc, PlacesFlagsAndLimitsAsTheSixteenPartitionLayout) {
    const std::vector<Part> parts = {{1, 99, 90}, {100, 199, 95}, {300, 999, 600}};
    const std::set<uint32_t> bad[4] = {{2, 3, 300}, {100, 101, 150, 160, 170, 180}, {}, {999}};
    std::set<uint32_t> off16;
    std::vector<std::vector<uint32_t>> placed16;
    {
        SchemeFixture fx;
        LayoutSet(fx, parts);
        fx.Construct(26);
        off16 = FlaggedOff(fx.Host(), 2048);
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
        fx.Scan();
        for (int s = 0; s < 4; ++s) placed16.push_back(fx.Placement(s));
    }
    SchemeFixture fx;
    LayoutSet(fx, parts);
    fx.Construct(kId);
    EXPECT_EQ(FlaggedOff(fx.Host(), 2048), off16);
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 16u);
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(fx.Placement(s), placed16[size_t(s)]);
        for (uint32_t k : {1u, 99u, 100u, 194u, 300u, 899u})
            EXPECT_EQ(fx.Physical(s, k), ModelPhysical(parts, bad[s], k)) << k;
    }
    // Socket entry 1: six bad blocks in partition 2, which has five spare.
    std::vector<std::string> lines;
    for (const std::string& e : fx.EventLog())
        if (e.rfind("Not enough", 0) == 0) lines.push_back(e);
    EXPECT_EQ(lines, std::vector<std::string>{"Not enough blocks in partition 1 on DUT3 \n"});
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2u);
    EXPECT_EQ(fx.Physical(1, 100), 102u);  // its map is built all the same
}

// A small image (16 blocks) in which some pages are all 0xFF.
struct BlankPages {
    SchemeFixture fx;
    std::vector<uint8_t> image;
    uint32_t pageBytes = 0;

    BlankPages() {
        fx.geometry.img_blocks = 16;
        pageBytes = fx.geometry.PageBytes();
        image.resize(size_t(fx.geometry.BlockBytes()) * 16);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + (i >> 11));
        Blank(3, 5);
        Blank(3, 6);
        image[Offset(3, 6) + pageBytes - 1] = 0xFE;  // the last spare byte
        Blank(3, 7);
        image[Offset(3, 7)] = 0x7F;  // the first main byte
        Blank(4, 0);
        Blank(12, 0);  // outside the partition's data
        fx.ImageSet(image);
        LayoutSet(fx, {{2, 11, 8}});
        fx.Construct(kId);
        fx.BadBlocksSet(0, {3});
        EXPECT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 16);
    }
    size_t Offset(uint32_t block, uint32_t page) const {
        return size_t(fx.PageOffset(block, page));
    }
    void Blank(uint32_t block, uint32_t page) {
        std::fill_n(image.begin() + long(Offset(block, page)), pageBytes, uint8_t(0xFF));
    }
};

TEST(SkipMpfMlc, PagesOfAllFFAreLeftOutWhileTheHostPrograms) {
    BlankPages b;
    SchemeFixture& fx = b.fx;
    const struct {
        uint32_t block, page;
        bool leftOut;
    } cases[] = {
        {3, 5, true},                  // all 0xFF
        {3, 6, false},                 // one spare byte differs
        {3, 7, false},                 // one main byte differs
        {3, 4, false},                 // image data
        {4, 0, true},  {12, 0, true},  // the rule looks only at the data
    };
    fx.Host().CurOpSet(kProgram);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + "/" + std::to_string(c.page));
        const testsupport::PageData d = fx.PageGet(c.block, c.page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        for (int s = 0; s < 4; ++s) {
            if (c.leftOut) {
                EXPECT_EQ(d.data[size_t(s)], nullptr);
            } else {
                EXPECT_TRUE(fx.PageIs(d.ForSocket(s), c.block, c.page));
            }
        }
        const std::string line = "Page Skip on Blk = " + std::to_string(c.block) +
                                 ", Page = " + std::to_string(c.page) + "\n";
        EXPECT_EQ(fx.DebugOutput().find(line) != std::string::npos, c.leftOut);
        // Reads return the image data, left-out pages too.
        EXPECT_TRUE(fx.PageIs(fx.PageGetRead(c.block, c.page), c.block, c.page));
    }
    // Verify (another operation) compares the same page as usual.
    fx.Host().CurOpSet(kVerify);
    const testsupport::PageData d = fx.PageGet(3, 5);
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(fx.PageIs(d.ForSocket(s), 3, 5));
    // The translation is untouched by the rule: logical 3 skips bad block 3.
    EXPECT_EQ(fx.Physical(0, 3), 4u);
}

struct MarkCase {
    const char* name;
    uint8_t width;
    uint32_t page, spare;
    uint32_t valid, offset, masks;
    std::vector<std::pair<uint32_t, int>> codes;
};

TEST(SkipMpfMlc, MarkListHasSixtyFourEntriesOnEveryPageSize) {
    const std::vector<MarkCase> cases = {
        {"8-bit 4096+224", 8, 4096, 224, 0, 0, 0, {{0, 3}}},
        {"8-bit 2048+64 offset 10", 8, 2048, 64, 1, 10, 0, {{0, 3}, {10, 3}}},
        {"8-bit 512+16", 8, 512, 16, 0, 0, 0, {{0, 3}, {5, 3}}},
        {"8-bit 1024+32, a page the engine refuses", 8, 1024, 32, 0, 0, 0, {{0, 3}}},
        {"16-bit 1024+32 high byte", 16, 1024, 32, 1, 3, 2, {{0, 5}, {3, 5}}},
        {"16-bit 256+8 low byte", 16, 256, 8, 1, 7, 1, {{0, 3}, {5, 3}, {7, 3}}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeFixture fx;
        fx.geometry.img_blocks = 100;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.page;
        fx.geometry.spare_size = c.spare;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        fx.Set("Bad Block Mark Masks", c.masks);
        fx.Construct(kId);
        EXPECT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const SPECIAL_BBMARK_TABLE* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[63], SPBBMARK_END);
        std::vector<std::pair<uint32_t, int>> codes;
        for (uint32_t i = 0; i < 63; ++i)
            if (list[i] != 0) codes.push_back({i, list[i]});
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(SkipMpfMlc, AMarkOffsetOnTheEndCodeIsRefused) {
    for (uint32_t offset : {62u, 63u, 200u}) {
        SCOPED_TRACE(offset);
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}});
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", offset);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        if (offset == 62) {
            EXPECT_EQ(e.code, 0u);
            continue;
        }
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "BBMgr_SkipMPF_MLC");
        EXPECT_EQ(e.message, "Bad Block Marker Offset " + std::to_string(offset) +
                                 " lies outside the special bad block mark list of 64 entries");
    }
}

TEST(SkipMpfMlc, ErrorsNameItsFileAndItsMemoryGoesBack) {
    {
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}, {50, 199, 100}});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "BBMgr_SkipMPF_MLC");
        EXPECT_EQ(e.message.rfind("Partition layout refused: partition 2", 0), 0u);
    }
    SchemeFixture fx;
    fx.geometry.img_blocks = 100;
    LayoutSet(fx, {{0, 99, 90}});
    const uint64_t before = fx.Host().MemBlocksInUse();
    fx.Construct(kId);
    EXPECT_TRUE(fx.EventLogHas("Bad blocking scheme = Multiple Parition Skip for MLC"));
    EXPECT_EQ(fx.Host().MemBlocksInUse(), before + 5);
    fx.Release();
    EXPECT_EQ(fx.Host().MemBlocksInUse(), before);
    const std::string dbg = fx.DebugOutput();
    ASSERT_NE(dbg.find("BBMgr_SkipMPF_MLC: dtor\n"), std::string::npos);
    EXPECT_LT(dbg.find("BBMgr_SkipMPF_MLC: dtor\n"), dbg.find("BBMgr_Qualcomm: dtor\n"));
    EXPECT_EQ(dbg.find("BBMgr_QualcommMPF: dtor"), std::string::npos);
}

}  // namespace
