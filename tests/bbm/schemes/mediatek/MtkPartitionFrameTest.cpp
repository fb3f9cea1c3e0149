// The MediaTek partition and region mapping and the File Trans pages at the
// scheme level: the mapping's edge cases, the block flags, the checks of the
// partition settings, malformed lists, and the block-table pages of table
// partitions of every size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alg/include/BigEndian.h"
#include "bbm/schemes/mediatek/BBMgr_MTK.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kNotUsed = 0xFFFFFFFFu;

struct Part {
    uint32_t start = kNotUsed, size = 0, codeFlag = 2, mflag = 0;
};

void PartsSet(SchemeFixture& fx, const std::vector<Part>& parts) {
    for (uint32_t j = 0; j < 16; ++j) {
        const Part p = j < parts.size() ? parts[j] : Part();
        const std::string base = "MTK Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", p.start);
        fx.Set(base + "Size", p.size);
        fx.Set(base + "CodeFlag", p.codeFlag);
        fx.Set(base + "MFlag", p.mflag);
    }
}

// An image of `blocks` blocks with the file-system list at list block.
std::vector<uint8_t> ImageWithList(const SchemeFixture& fx, uint32_t blocks, uint32_t listBlock,
                                   const std::vector<uint32_t>& list) {
    std::vector<uint8_t> img(size_t(blocks * fx.geometry.BlockBytes()), 0x5A);
    for (size_t l = 0; l < list.size(); ++l)
        PutLE32(img.data() + listBlock * fx.geometry.BlockBytes() + 4 * l, list[l]);
    return img;
}

}  // namespace

// No bad blocks: code block i on i, region r's pattern block on its first
// block, data blocks after it in list order; a bad first block of a region
// moves the pattern block and every data block of the region.
TEST(MtkPartitionFrame, RegionsWithAndWithoutABadFirstBlock) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 600;
    PartsSet(fx, {{0, 10, 1, 0}, {20, 512, 0, 4}});
    // Two data blocks in each region.
    fx.ImageSet(ImageWithList(fx, 600, 20 + 4 + 2, {0, 1, 244, 245}));
    fx.Construct(99);
    fx.BadBlocksSet(1, {276});
    ASSERT_EQ(fx.Scan(), 0);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(fx.Physical(0, i), i);
    EXPECT_EQ(fx.Physical(0, 24), 20u);   // pattern of region 0
    EXPECT_EQ(fx.Physical(0, 25), 276u);  // pattern of region 1
    EXPECT_EQ(fx.Physical(0, 20), 21u);
    EXPECT_EQ(fx.Physical(0, 21), 22u);
    EXPECT_EQ(fx.Physical(0, 22), 277u);
    EXPECT_EQ(fx.Physical(0, 23), 278u);
    EXPECT_EQ(fx.Physical(1, 25), 277u);
    EXPECT_EQ(fx.Physical(1, 22), 278u);
    EXPECT_EQ(fx.Physical(1, 23), 279u);
    // Region 1's header page on socket entry 1 counts its bad block: 1 + 12.
    fx.WindowBlocks(25, 1);
    EXPECT_EQ(GetLE32(fx.PageGet(25, 0).ForSocket(1) + 64), 13u);
    EXPECT_EQ(GetLE32(fx.PageGet(25, 0).ForSocket(0) + 64), 12u);
    // The list block and everything after it are unmapped: the last block.
    EXPECT_EQ(fx.Physical(0, 26), 2047u);
    EXPECT_NE(fx.DebugOutput().find("unused 26 blk in 0 has called\n"), std::string::npos);
}

// Block flags: the first block of every code partition and the pattern
// blocks programmed, the gap before the file-system area and the blocks
// from the list block on not.
TEST(MtkPartitionFrame, BlockFlags) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 600;
    PartsSet(fx, {{0, 4, 1, 0}, {4, 6, 1, 0}, {32, 256, 0, 5}});
    fx.ImageSet(ImageWithList(fx, 600, 32 + 5 + 1, {0, 1, 2, 3, 4}));
    fx.Construct(99);
    sim::SimHost& h = fx.Host();
    for (uint32_t b = 0; b < 600; ++b) {
        const bool gap = b >= 10 && b < 32;
        const bool after = b >= 38;
        EXPECT_EQ(h.FlagCommittedGet(1, b), (gap || after) ? 0 : 1) << "block " << b;
    }
}

// A bad block right after the last region counts toward the limit of the
// file-system area; the limit is 244 x regions less the data blocks.
TEST(MtkPartitionFrame, FsLimitCountsTheBlockAfterTheLastRegion) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 600;
    PartsSet(fx, {{0, 4, 1, 0}, {10, 256, 0, 242}});
    std::vector<uint32_t> list;
    for (uint32_t l = 0; l < 242; ++l) list.push_back(l);
    fx.ImageSet(ImageWithList(fx, 600, 10 + 242 + 1, list));
    fx.Construct(99);
    fx.BadBlocksSet(2, {100, 150, 267});
    fx.BadBlocksSet(3, {100, 150, 266});
    fx.Scan();
    // Socket entry 3 (shown as socket 1): 266 = start + 256 counts.
    EXPECT_TRUE(
        fx.EventLogHas("Found too many bad blocks in FS area: 3, on DUT1, max allowed is 2 \n"));
    EXPECT_EQ(fx.Host().FailReports().size(), 1u);
}

// Start = device size passes, one more is refused; a file-system partition
// not in use leaves no regions and no flag update.
TEST(MtkPartitionFrame, StartChecksAndAnUnusedFsPartition) {
    {
        SchemeFixture fx;
        PartsSet(fx, {{0, 4, 1, 0}, {2048, 1, 1, 0}, {kNotUsed, 256, 0, 0}});
        fx.Construct(99);
        // Partition 2 at the device end is a code partition; its first
        // block (to be programmed) and the list page in it lie past the
        // device, so only the count shows it.
        EXPECT_EQ(fx.SchemeAs<BBMgr_MTK>()->m_Codepart_num, 2u);
        // No file-system area: no region flags (no flag update), and the
        // code area runs to the device end: its bad blocks are skipped up to
        // the last block, and the block after that has none.
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
        fx.BadBlocksSet(0, {1});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(0, 1), 2u);
        EXPECT_EQ(fx.Physical(0, 2000), 2001u);
        EXPECT_EQ(fx.Physical(0, 2046), 2047u);
        EXPECT_EQ(fx.DebugOutput().find("unused 2046 blk in 0"), std::string::npos);
        EXPECT_EQ(fx.Physical(0, 2047), 2047u);
        EXPECT_NE(fx.DebugOutput().find("unused 2047 blk in 0 has called\n"), std::string::npos);
        EXPECT_EQ(fx.Physical(1, 2047), 2047u);
        EXPECT_EQ(fx.DebugOutput().find("unused 2047 blk in 1"), std::string::npos);
    }
    SchemeFixture fx;
    PartsSet(fx, {{0, 4, 1, 0}, {2049, 1, 1, 0}});
    try {
        fx.Construct(99);
        FAIL() << "no error";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.line, 290);
        EXPECT_EQ(e.message, "Partition Address exceeds device size.");
    }
}

// With no data blocks no list is read and every region still has its
// pattern block.
TEST(MtkPartitionFrame, NoDataBlocks) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 1000;
    PartsSet(fx, {{0, 4, 1, 0}, {100, 768, 0, 0}});
    fx.Construct(99);
    fx.BadBlocksSet(0, {356});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 100), 100u);
    EXPECT_EQ(fx.Physical(0, 101), 357u);
    EXPECT_EQ(fx.Physical(0, 102), 612u);
}

// A list value past the socket's usable blocks fails that socket alone; the
// others are mapped.
TEST(MtkPartitionFrame, ListValuePastTheUsableBlocksFailsTheSocket) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 600;
    PartsSet(fx, {{0, 4, 1, 0}, {10, 256, 0, 2}});
    fx.ImageSet(ImageWithList(fx, 600, 13, {0, 243}));
    fx.Construct(99);
    fx.BadBlocksSet(3, {50});
    fx.Scan();
    EXPECT_TRUE(
        fx.EventLogHas("FS block list entry 1 (243) lies beyond the usable FS blocks on DUT1 \n"));
    EXPECT_EQ(fx.Physical(0, 11), 12u);
    EXPECT_EQ(fx.Host().FailReports().size(), 1u);
}

// Block tables of S entries: page p carries entries p n .. (n = 512 on a
// 2 KB page); a page with p n = S is composed without entries, later pages
// are the image's.
TEST(MtkPartitionFrame, BlockTablePagesOfEverySize) {
    for (uint32_t size : {0u, 512u, 513u}) {
        SCOPED_TRACE("table of " + std::to_string(size));
        SchemeFixture fx;
        fx.geometry.img_blocks = 1100;
        PartsSet(fx, {{0, 4, 1, 0}, {4, 2, 1, 0}, {6, size, 1, 1}, {1024, 0, 0, 0}});
        fx.Construct(99);
        fx.BadBlocksSet(0, {8});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(6, 1);
        for (uint32_t page = 0; page < 3; ++page) {
            testsupport::PageData d = fx.PageGet(6, page);
            const bool composed = uint64_t(page) * 512 <= size;
            EXPECT_EQ(d.mode,
                      composed ? BadBlockMgr::DATA_MODE_PER_SKT : BadBlockMgr::DATA_MODE_SHARED)
                << "page " << page;
            const uint8_t* pg = d.ForSocket(0);
            const uint32_t first = page * 512;
            const uint32_t entries = composed ? std::min(size - std::min(size, first), 512u) : 0;
            for (uint32_t e = 0; e < entries; ++e) {
                const uint32_t logical = 6 + 1 + first + e;
                ASSERT_EQ(GetLE32(pg + 4 * e), logical < 8 ? logical : logical + 1)
                    << "entry " << e;
            }
            // The main bytes after the entries are the image's.
            if (entries < 512) {
                EXPECT_TRUE(fx.PageIs(pg, 6, page, 4 * entries, 2048 - 4 * entries))
                    << "page " << page;
            }
        }
    }
}
