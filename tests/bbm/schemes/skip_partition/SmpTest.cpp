// The SMP partition schemes at the scheme level: page-to-block conversion,
// the flags and maps of unusual layouts, the special-mark list on other
// buses and pages, the paired special range, the good-block minimum's debug
// lines and waits, and the boot copy's host buffers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lm/OsApi.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// Exercises the partition schemes whose settings are given in pages, at 64 pages to a block.
// PartsSet writes the layout, Construct converts it to blocks, sets the flags and prepares the
// mark list, and Scan then builds one map per socket from the bad blocks. The tests on scheme 66
// cover this common path; 215 adds a range placed in pairs, 343 a minimum of good blocks with
// waits, and 120 a boot copy that needs host buffers. Extra settings have to be written after
// PartsSet and before Construct.
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct PagePart {
    uint32_t start, end, length;  // in pages, as the settings hold them
};

// Setting names count from 1. GoodBlockNum is written as 0 for each partition, so a test that
// wants a minimum must set it after this call. An empty list writes a partition number of 0 and
// nothing else.
void PartsSet(SchemeFixture& fx, const std::vector<PagePart>& parts) {
    fx.Set("SMP Partition Number", uint32_t(parts.size()));
    for (size_t j = 0; j < parts.size(); ++j) {
        const std::string base = "SMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", parts[j].start);
        fx.Set(base + "End", parts[j].end);
        fx.Set(base + "Length", parts[j].length);
        fx.Set(base + "GoodBlockNum", 0);
    }
}

// Blocks whose program flag the scheme cleared (of the first `blocks`).
std::vector<uint32_t> Cleared(SchemeFixture& fx, uint32_t blocks) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < blocks; ++b)
        if (fx.Host().FlagGet(1, b) == 0) out.push_back(b);
    return out;
}

// Both ends are included, so Range(5, 9) gives five blocks.
std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t b = from; b <= to; ++b) v.push_back(b);
    return v;
}

}  // namespace

TEST(SmpScheme, PagesBecomeBlocksAndTheTailBehindTheDataIsFlagged) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 32;
    // Start 128, End 959, Length 129 pages: blocks 2 to 14, 3 blocks of data.
    PartsSet(fx, {{128, 959, 129}});
    // Page 128 is the first page of block 2 and page 959 the last of block 14. The Length of 129
    // pages is one more than two blocks hold, so it rounds up to 3.
    fx.Construct(66);
    std::vector<uint32_t> want = {0, 1};
    for (uint32_t b : Range(5, 31)) want.push_back(b);
    EXPECT_EQ(Cleared(fx, 32), want);
    // The partition absorbs ten bad blocks; an eleventh fails the socket.
    fx.BadBlocksSet(1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // The partition has 13 blocks for 3 of data, which leaves 10 spares. Ten bad blocks on entry 1
    // just fit: logical 2 to 4 land on 12 to 14, the last good ones. Entry 2 has eleven and falls
    // one short.
    fx.BadBlocksSet(2, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    fx.Scan();
    EXPECT_EQ(fx.Physical(1, 2), 12u);
    EXPECT_EQ(fx.Physical(1, 4), 14u);
    // Socket entry 2 is shown as socket 2, entry 1 as socket 3.
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 0 on DUT2 \n"));
    EXPECT_FALSE(fx.EventLogHas("Not enough blocks in partition 0 on DUT3 \n"));
    EXPECT_EQ(fx.Physical(0, 1), kNone);  // outside every partition
}

TEST(SmpScheme, NoPartitionFlagsEveryBlockAndMapsNone) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 16;
    PartsSet(fx, {});
    fx.Construct(66);
    // The image has only 16 blocks, but the flags are cleared for the whole device of 2048.
    EXPECT_EQ(Cleared(fx, 2048), Range(0, 2047));
    fx.Scan();
    for (uint32_t l : {0u, 7u, 2047u})
        for (int s = 0; s < 4; ++s) EXPECT_EQ(fx.Physical(s, l), kNone);
}

TEST(SmpScheme, AnEndAtTheDeviceSizeStopsTheScanWithTheMapsCheck) {
    SchemeFixture fx;
    // Page 2048 * 64 converts to block 2048, one past the last. Construct lets it through, and the
    // check fails when the maps are built.
    PartsSet(fx, {{0, 2048 * 64, 64}});
    fx.Construct(66);
    const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
}

TEST(SmpScheme, TheMarkListFollowsTheBusAndIsBuiltOnce) {
    struct Case {
        const char* what;
        uint8_t width;
        uint32_t mainWords;
        uint32_t valid, offset, masks;
        std::vector<std::pair<uint32_t, int16_t>> entries;  // every entry not named is 0
    };
    // The list has one entry per page of a block. The offset setting picks an additional entry and
    // counts only with valid set: the third case has offset 9 but no entry 9. On the 16-bit bus
    // the masks 0, 1 and 2 turn the entries into 1, 3 and 5, and the 256-word page adds entry 5;
    // on the 8-bit bus the value stays 3. Without valid the masks are ignored as well, so the last
    // case shows 1.
    const Case cases[] = {
        {"8-bit, 512-byte pages, offset 5", 8, 512, 1, 5, 0, {{0, 3}, {5, 3}}},
        {"8-bit, 2048-byte pages, offset 9", 8, 2048, 1, 9, 2, {{0, 3}, {9, 3}}},
        {"8-bit, not valid", 8, 2048, 0, 9, 0, {{0, 3}}},
        {"16-bit, 256-word pages, word mark", 16, 256, 1, 7, 0, {{0, 1}, {5, 1}, {7, 1}}},
        {"16-bit, low byte", 16, 1024, 1, 7, 1, {{0, 3}, {7, 3}}},
        {"16-bit, high byte", 16, 256, 1, 7, 2, {{0, 5}, {5, 5}, {7, 5}}},
        {"16-bit, masks without valid", 16, 1024, 0, 7, 2, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.mainWords;
        fx.geometry.spare_size = c.mainWords / 32;
        fx.geometry.img_blocks = 8;
        PartsSet(fx, {{0, 8 * 64 - 1, 64}});
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        fx.Set("Bad Block Mark Masks", c.masks);
        BadBlockMgr* m = fx.Construct(66);
        ASSERT_TRUE(m->HasSpecialBBmark());
        std::vector<int16_t> want(64, 0);
        // The last page of the block holds 15 in each case, whatever the bus, page size or
        // settings.
        want[63] = 15;
        for (const auto& e : c.entries) want[e.first] = e.second;
        const int16_t* list = m->GetSpecialBBmark();
        EXPECT_EQ(std::vector<int16_t>(list, list + 64), want);
        // A second Initialize keeps the list of the first.
        fx.Set("Bad Block Marker Offset", 20);
        // The offset has been changed to 20 by now. The same pointer and the same contents show
        // that the list is neither rebuilt nor reallocated, so a pointer handed out earlier stays
        // usable.
        m->Initialize();
        EXPECT_EQ(m->GetSpecialBBmark(), list);
        EXPECT_EQ(std::vector<int16_t>(list, list + 64), want);
    }
}

TEST(SmpScheme, TheSpecialRangeTakesPairsOfNeighbouringGoodBlocks) {
    struct Case {
        const char* what;
        std::vector<PagePart> parts;
        std::set<uint32_t> bad;
        std::vector<uint32_t> place;  // logical 10 .. 10 + size - 1
    };
    // One partition of 64 blocks with 30 of data, so the special range 10 to 13 lies well inside
    // it and has spares to move into.
    const std::vector<PagePart> one = {{0, 64 * 64 - 1, 30 * 64}};
    const Case cases[] = {
        {"no bad block", one, {}, {10, 11, 12, 13, 14, 15}},
        {"block 11 bad: the pair moves, the blocks after shift by two",
         one,
         {11},
         {12, 13, 14, 15, 16, 17}},
        {"blocks 10 and 11 bad, and 20 later", one, {10, 11, 20}, {12, 13, 14, 15, 16, 17}},
        {"block 13 bad: the second pair moves", one, {13}, {10, 11, 14, 15, 16, 17}},
        {"a range across two partitions is ignored",
         {{0, 12 * 64 - 1, 6 * 64}, {12 * 64, 64 * 64 - 1, 30 * 64}},
         {11},
         {10, 12, 12, 13, 14, 15}},
    };
    // The range is placed as pairs 10/11 and 12/13, each needing two good neighbours. With 11 bad,
    // the first pair goes to 12/13 and the second to 14/15, so logical 14 continues at 16; a plain
    // skip would have split the first pair into 10 and 12. In the last case the range crosses from
    // block 11 to 12, the partition border, so plain skipping applies: logical 11 runs over to 12,
    // which logical 12 also uses.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 64;
        PartsSet(fx, c.parts);
        fx.Set("SWP: Special Range Start Block", 10);
        fx.Set("SWP: Special Range End Block", 13);
        fx.Construct(215);
        fx.BadBlocksSet(0, c.bad);
        fx.Scan();
        std::vector<uint32_t> got;
        for (uint32_t l = 10; l < 16; ++l) got.push_back(fx.Physical(0, l));
        EXPECT_EQ(got, c.place);
    }
}

TEST(SmpScheme, TheGoodBlockMinimumSchemeWritesEachPartitionAndWaitsASecondAfterEach) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 64;
    // End is used here as the first page after the partition: 640 converts to block 10, which is
    // also where the second partition starts. Lengths of 320 and 64 pages become 5 blocks and 1
    // block.
    PartsSet(fx, {{0, 640, 320}, {640, 1280, 64}, {1280, 2560, 64}});
    fx.Set("SMP Partition 1 GoodBlockNum", 8);
    const uint32_t before = system_clock_us();
    BadBlockMgr* m = fx.Construct(343);
    // Three partitions with a one-second wait each would explain three seconds; the bound asks for
    // four, so Construct has to spend at least one more.
    EXPECT_GE(system_clock_us() - before, 4000000u);
    EXPECT_NE(fx.DebugOutput().find("start=0\t,end=10\t,length=5\t,goodblocknum=8\n"),
              std::string::npos);
    // Scheme 66 offers a special mark list, while this one has none and returns a null pointer for
    // it.
    EXPECT_FALSE(m->HasSpecialBBmark());
    EXPECT_EQ(m->GetSpecialBBmark(), nullptr);
    // Blocks 5 to 9 are the first partition's tail; block 10 belongs to the
    // second, which the third touches at 20; 21 on lie behind the data,
    // block 40 too: it names the block after the last partition.
    std::vector<uint32_t> want = Range(5, 9);
    for (uint32_t b : Range(11, 19)) want.push_back(b);
    for (uint32_t b : Range(21, 63)) want.push_back(b);
    EXPECT_EQ(Cleared(fx, 64), want);
    fx.Release();
    EXPECT_NE(fx.DebugOutput().find("BBMgr_Skip_MPF_MitraStar: dtor\n"), std::string::npos);
}

TEST(SmpScheme, TheBootCopyNeedsAWorkSpaceOfOneBlockAndAWholeImageBlock) {
    {
        SchemeFixture fx;
        // One block is 64 pages of 2112 bytes, 2048 main and 64 spare. The work space is one byte
        // smaller, which is enough to refuse the job.
        fx.Host().WorkSpaceSizeSet(64 * 2112 - 1);
        PartsSet(fx, {{0, 4 * 64 - 1, 64}});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(120); });
        EXPECT_EQ(e.code, host_error::kWorkSpaceTooSmall);
        EXPECT_EQ(e.message, "Work Space not large enough, check Database !!!");
    }
    {
        SchemeFixture fx;
        // The work space is large enough this time, but the image holds only half of its first
        // block, so fetching that block for the copy fails.
        fx.ImageSet(std::vector<uint8_t>(64 * 2112 / 2, 0x5A));
        PartsSet(fx, {{0, 4 * 64 - 1, 64}});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(120); });
        EXPECT_EQ(e.code, host_error::kAlgInternal);
        EXPECT_EQ(e.message, "ImageBufGet Failed");
    }
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 8;
        // Two partitions of four blocks cover the whole 8-block image. The first takes copies of
        // image block 0, so blocks 2 and 3 return its page 7; block 4 opens the second partition
        // and returns its own data.
        PartsSet(fx, {{0, 4 * 64 - 1, 64}, {4 * 64, 8 * 64 - 1, 64}});
        fx.Construct(120);
        fx.Scan();
        fx.WindowBlocks(0, 8);
        // Every page of partition 1 is the page of image block 0, in each socket.
        for (uint32_t block : {0u, 2u, 3u}) {
            PageData d = fx.PageGet(block, 7);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            for (int s = 0; s < 4; ++s) EXPECT_TRUE(fx.PageIs(d.ForSocket(s), 0, 7)) << block;
        }
        EXPECT_TRUE(fx.PageIs(fx.PageGet(4, 7).ForSocket(0), 4, 7));
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find("BBMgr_SkipMPF_OMAP: dtor\n"), std::string::npos);
    }
}

TEST(SmpScheme, AHostWithoutMemoryForTheListOrTheMapsRefusesTheJob) {
    struct Case {
        uint64_t limit;  // bytes of host memory
        const char* message;
    };
    // The limits show the order of the requests. The list takes 64 entries of 2 bytes, 128 in all,
    // so 64 bytes fail on it at once. With 1024 bytes the list fits and the block maps fail next,
    // still inside Construct and before any scan.
    const Case cases[] = {
        {64, "No enough memory for the special bad block mark list"},
        {1024, "No enough memory for the block maps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeFixture fx;
        PartsSet(fx, {{0, 8 * 64 - 1, 64}});
        fx.Host().MemLimitSet(c.limit);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(66); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
    }
}
