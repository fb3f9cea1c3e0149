// The chunk-code table schemes (234, 184, 160), the partition schemes
// without tables (257, 284) and the ST skip scheme with BCH-18 table pages
// (285) at the scheme level: the pages each composes, from the layout rules
// and the controller's published constants; the placement; the table scans
// of re-programmed devices; and what each refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/ReedSolomon.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::LayoutSet;
using qmptest::Part;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// The default device has 2048 blocks and a page of 2112 bytes, 2048 data bytes plus 64 spare.
// Tests that change the geometry still compare against kPage bytes, so their page must come to the
// same size.
constexpr uint32_t kDev = 2048;
constexpr uint32_t kPage = 2112;
constexpr uint32_t kUnused = 0xFFFFFFFFu;
using Page = std::vector<uint8_t>;

// The row is copied to bytes 512 to 527 of a table page. Its first seven bytes are the header, and
// the nine from 519 on are the code that belongs to a table without bad blocks. Those nine do not
// hold for a table with a cleared entry.
const uint8_t kMainRow[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                              0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
// Same layout as the main row, with the first four bytes in reverse order. The header differs, so
// the code for an empty table differs as well.
const uint8_t kMirrorRow[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

// Each block takes two bits, the lowest block number in the lowest bits of a byte; 11 means good
// and 00 means bad. Blocks 5 and 6 both fall in byte 1, at shifts 2 and 4, so 0xFF loses 0x0C and
// 0x30 and becomes 0xC3. Bytes past the table stay 0xFF.
Page TableBits(const std::set<uint32_t>& bad) {
    Page pg(kPage, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    return pg;
}

// Chunk 0 of the controller's layout: bits, the header row, its code.
Page ChunkTable(const std::set<uint32_t>& bad, const uint8_t* row) {
    Page pg = TableBits(bad);
    std::memcpy(&pg[512], row, 16);
    // For an empty set the code stored in the row stays in place, so that case is compared with
    // fixed bytes and does not depend on the encoder. With bad blocks the code is computed again
    // over the changed bits and replaces the bytes from 519 on.
    if (!bad.empty()) ecc::ComputeNFC_ECC_IMX25(pg.data(), &pg[519], 0);
    return pg;
}

::testing::AssertionResult PageEq(const uint8_t* got, const Page& want) {
    // A socket without data is handed over as a null pointer, so it has to become a failure here
    // before the loop reads through it. The loop compares as many bytes as the expected page holds
    // and reports the first one that differs.
    if (got == nullptr) return ::testing::AssertionFailure() << "no page";
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "byte " << i << ": 0x" << std::hex
                                                 << int(got[i]) << ", expected 0x" << int(want[i]);
    return ::testing::AssertionSuccess();
}

// A page as the table scan hands it over: one 16-bit word per byte.
std::vector<uint16_t> Words(const Page& pg) { return std::vector<uint16_t>(pg.begin(), pg.end()); }

}  // namespace

// Follows the lookup in the order a caller needs it: the id gives the query function, and that
// function then gives the name and the file name. The ASSERTs stop the test when the lookup fails,
// because q would still be null in the next step.
TEST(Mtd2Schemes, RegisteredUnderTheirIds) {
    struct Reg {
        uint32_t id;
        const char* name;
        const char* file;
    };
    const Reg regs[] = {{234, "MPF MECC", "BBMgr_MPF_MECC"},
                        {257, "MPF IECC", "BBMgr_MPF_IECC"},
                        {284, "MPF - Davinci", "BBMgr_MPF_DaVinci"},
                        {184, "Multiple Partition Uboot", "BBMgr_MPF_Uboot"},
                        {160, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT"},
                        {285, "ST Skip Bad Blocks", "BBMgr_ST_SKIP_BBT"}};
    for (const Reg& r : regs) {
        SCOPED_TRACE(r.name);
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(r.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, r.name);
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), r.file);
    }
}

// ---- 234 ---------------------------------------------------------------------------------------

TEST(Mtd2Mecc, TablePagesPerSocketAndTheSecondChunkOfALargeDevice) {
    {
        SchemeFixture fx;
        LayoutSet(fx, {{0, 99, 90}, {2040, 2047, 2}});
        fx.Construct(234);
        // The first argument is the socket entry, counted from 0. Only entry 1 gets bad blocks, so
        // the loop below expects its table to differ from the other three, which shows that tables
        // are composed per socket.
        fx.BadBlocksSet(1, {5, 6});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(kDev - 2, 2);
        for (bool main : {true, false}) {
            const PageData d = fx.PageGet(main ? kDev - 1 : kDev - 2, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            for (int e = 0; e < 4; ++e) {
                SCOPED_TRACE("socket entry " + std::to_string(e));
                EXPECT_TRUE(PageEq(d.data[size_t(e)], ChunkTable(e == 1 ? std::set<uint32_t>{5, 6}
                                                                        : std::set<uint32_t>{},
                                                                 main ? kMainRow : kMirrorRow)));
            }
            // The literal repeats the value for blocks 5 and 6 without going through TableBits, so
            // a mistake in that helper's bit order would show up here.
            EXPECT_EQ(d.data[1][1], 0xC3);
        }
        // Page 1 of the main table's block is the image's page.
        EXPECT_TRUE(fx.PageIs(fx.PageGet(kDev - 1, 1).ForSocket(0), kDev - 1, 1));
        // The 0 at the end of this line is logged while the tables are being composed, so in this
        // setting 0 means on and 1 means off.
        EXPECT_TRUE(fx.EventLogHas("PageDataGet Blk:2047 P:0 S:2112 BBT-enabled? 0"));
        EXPECT_EQ(fx.Scheme()->GetNumBlocksPreProg(), 1u);
    }
    {
        // 4096 blocks: table bytes from 512 on skip the 16 spare bytes of
        // chunk 0; chunk 1 gets its code.
        SchemeFixture fx;
        // Two bits for each of 4096 blocks make 1024 table bytes, twice what the 512 data bytes of
        // chunk 0 can hold, so the table runs on into chunk 1.
        fx.geometry.dev_blocks = 4096;
        fx.geometry.img_blocks = 4096;
        fx.geometry.pages_per_blk = 2;
        LayoutSet(fx, {{0, 99, 90}, {4090, 4095, 2}});
        fx.Construct(234);
        fx.BadBlocksSet(0, {5, 3000});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(4094, 2);
        const PageData d = fx.PageGet(4095, 0);
        Page want(kPage, 0xFF);
        want[1] = 0xF3;
        // Block 3000 has table byte 750, which is past the first 512. The 16 spare bytes of chunk
        // 0 push it to byte 766, and as 3000 % 4 is 0 the lowest two bits are cleared, giving
        // 0xFC.
        want[3000 / 4 + 16] = uint8_t(~(0x3u << (2 * (3000 % 4))));
        // Only the seven header bytes are taken from the row. The code behind them belongs to an
        // empty table and is computed afresh in the next step.
        std::memcpy(&want[512], kMainRow, 7);
        ecc::ComputeNFC_ECC_IMX25(want.data(), &want[519], 0);
        // Chunk 1 starts at 528, after 512 data and 16 spare bytes. Its code sits at the same
        // place within the chunk as in chunk 0, 528 + 519 = 1047. No header is expected in its
        // spare bytes.
        ecc::ComputeNFC_ECC_IMX25(want.data(), &want[1047], 528);
        EXPECT_TRUE(PageEq(d.data[0], want));
    }
}

// With the setting at 1 the block that would carry the main table is delivered as ordinary image
// data, shared by the sockets, and the log line that goes with a composed table must not appear.
TEST(Mtd2Mecc, TablesOffLeaveTheImagePageWithoutALine) {
    SchemeFixture fx;
    fx.Set("BBT Enabled", 1);
    LayoutSet(fx, {{0, 99, 90}, {2040, 2047, 2}});
    fx.Construct(234);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(kDev - 2, 2);
    const PageData d = fx.PageGet(kDev - 1, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(d.data[0], kDev - 1, 0));
    for (const std::string& line : fx.EventLog())
        EXPECT_EQ(line.find("PageDataGet Blk:"), std::string::npos) << line;
}

// Old main tables read back from the devices: their bad blocks per socket,
// the mirror alone not recognised, the table's own block marked bad only
// acted on at debug levels above 0, and the fresh devices of a mixed gang.
TEST(Mtd2Mecc, TableScanTakesOldMainTables) {
    // Both debug levels run the same scan and must give the same map; only the messages about the
    // table's own block depend on the level.
    for (uint32_t debug : {0u, 1u}) {
        SCOPED_TRACE("debug level " + std::to_string(debug));
        SchemeFixture fx;
        fx.Set("Debug Messages in Eventlog", debug);
        LayoutSet(fx, {{0, 99, 90}, {2040, 2047, 2}});
        fx.Construct(234);
        BadBlockMgr* bbm = fx.Scheme();
        // The scan delivers 16-bit words on this 8-bit device, so an erased byte arrives as 0x00FF
        // and not as 0xFFFF.
        const std::vector<uint16_t> erased(kPage, 0x00FF);
        // Block 2047 is listed as bad in the very table that is stored on it. It must not reach
        // the map, while 100 and 2045 must.
        const std::vector<uint16_t> oldMain = Words(ChunkTable({100, 2045, 2047}, kMainRow));
        const std::vector<uint16_t> mirror = Words(ChunkTable({7}, kMirrorRow));
        ASSERT_EQ(bbm->BB_InitialHandleBBMark(), 1);
        for (int index = 0; index < 4; ++index) {
            std::vector<uint16_t> pages[4] = {erased, erased, erased, erased};
            if (index == 3) pages[1] = oldMain;  // socket entry 1: main table on block 2047
            if (index == 2) pages[2] = mirror;   // socket entry 2: only a mirror
            uint16_t* data[4] = {pages[0].data(), pages[1].data(), pages[2].data(),
                                 pages[3].data()};
            EXPECT_EQ(bbm->BB_TableAnalyzeResult(index, data), 1);
        }
        // The scan has four steps, 0 to 3. Index 4 is past the end and must be answered with 0,
        // here with null pointers in place of data.
        uint16_t* none[4] = {};
        EXPECT_EQ(bbm->BB_TableAnalyzeResult(4, none), 0);
        std::vector<uint8_t> map(kDev, 0);
        // A map byte has one bit per socket entry. Only entry 1 supplied a main table, so its bad
        // blocks show 1 << 1 = 0x02. Block 7 stays 0 because it was listed in a mirror only, and
        // 2047 stays 0 as the table's own block.
        ASSERT_TRUE(bbm->BB_GetBadBlockInfo(map.data()));
        for (uint32_t b = 0; b < kDev; ++b)
            EXPECT_EQ(map[b], (b == 100 || b == 2045) ? 0x02 : 0x00) << "block " << b;
        // Messages count the sockets from 4 downwards: entry 0 is socket 4 and entry 1 is socket
        // 3, so the device number is 4 minus the entry. The same holds for the SKT and DUT numbers
        // in the other tests.
        EXPECT_EQ(fx.EventLogHas("BB-Signature found in device: 3  block: 2047  index: 3"),
                  debug != 0);
        EXPECT_EQ(fx.EventLogHas("BBmark found: s:3 b:2047 i:3, Enabling Erase & Program for "
                                 "BBTABLE block."),
                  debug != 0);
        EXPECT_TRUE(fx.EventLogHas("Fresh and Reprogram devices are mixed 3"));
    }
}

// ---- 257 and 284 -----------------------------------------------------------------------------

TEST(Mtd2NoTables, OnDieEccStateFromTheStartingBlock) {
    struct Case {
        bool given;
        uint32_t start;
    };
    // The second case leaves the starting block unset, which is different from setting it to 0;
    // its start value is not used.
    for (const Case c : {Case{true, 100}, Case{false, 0}}) {
        SchemeFixture fx;
        if (c.given) fx.Set("Internal ECC Starting Block #", c.start);
        fx.Set("BBT Enabled", 0);  // not read: no table partition
        LayoutSet(fx, {{0, 99, 90}, {2040, 2047, 2}});
        fx.Construct(257);
        BadBlockMgr* bbm = fx.Scheme();
        // With the start at 100, blocks 0 and 99 report 0 while 100 and 2047 report 15. Without
        // the setting all four report 15. Blocks 99 and 100 pin down the limit: the starting block
        // itself already counts as above it.
        for (int b : {0, 99, 100, 2047})
            EXPECT_EQ(bbm->QueryExpOnChipECCState(b), c.given && b < 100 ? 0 : 15) << "block " << b;
        fx.BadBlocksSet(0, {2041});
        ASSERT_EQ(fx.Scan(), 0);
        // The last partition is programmed from its Start like the others.
        EXPECT_EQ(fx.Physical(0, 2040), 2040u);
        EXPECT_EQ(fx.Physical(0, 2041), 2042u);
        fx.WindowBlocks(kDev - 2, 2);
        const PageData d = fx.PageGet(kDev - 1, 0);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(d.data[0], kDev - 1, 0));
        // A scheme without tables offers no pages to scan, so it cannot recover bad blocks from a
        // programmed device either, and the map query has to return false.
        EXPECT_EQ(bbm->BB_TableGetNumPages(), 0);
        EXPECT_FALSE(bbm->BB_GetBadBlockInfo(fx.BadBlockMap().data()));
        EXPECT_TRUE(fx.EventLogHas("SKT:4, Blocks mapped 2041 --> 2042"));
    }
}

TEST(Mtd2DaVinci, BootPartitionsBlockForBlockAndBlankedBadBlocks) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 9, 10}, {10, 19, 10}, {100, 199, 90}});
    fx.Set("Debug Messages in Eventlog", 2);
    fx.Construct(284);
    // Entry 1 has one bad block in the first boot partition and two in the partition placed by
    // skipping, so both placements are seen on one socket. Entry 2 loses the whole second boot
    // partition, blocks 10 to 19.
    fx.BadBlocksSet(1, {3, 101, 120});
    fx.BadBlocksSet(2, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    ASSERT_EQ(fx.Scan(), 0);
    for (int e = 0; e < 4; ++e) {
        // The boot partition keeps its numbers even on entry 1, where block 3 is bad. If block 3
        // were skipped, logical 4 would move to 5 on that socket.
        EXPECT_EQ(fx.Physical(e, 3), 3u);
        EXPECT_EQ(fx.Physical(e, 4), 4u);
    }
    // Skipping adds up within the partition. Bad block 101 moves logical 101 to 102, and from
    // there each block lies one higher. Logical 119 would land on bad block 120 and goes to 121,
    // so logical 120 ends on 122.
    EXPECT_EQ(fx.Physical(1, 101), 102u);
    EXPECT_EQ(fx.Physical(1, 120), 122u);
    // A boot partition without a good block fails its socket alone.
    EXPECT_TRUE(fx.EventLogHas("Not enough good blocks in partition 1 on DUT2 \n"));
    EXPECT_TRUE(
        fx.EventLogHas("BB found & ignored for Skt: 3 P: 0 i:0 LogB:    3 Map2:    3 EndP:    9"));
    EXPECT_TRUE(fx.EventLogHas("SKT:3, Blocks mapped 3 --> Not used"));
    fx.WindowBlocks(0, 200);
    // Below the kernel block a bad block is left unwritten on its socket.
    const PageData d3 = fx.PageGet(3, 0);
    EXPECT_EQ(d3.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    // Null data for one entry is how a page says that this socket is not to be programmed, while
    // the others still receive the image page. This needs the per-socket mode, as one shared page
    // could not leave a socket out.
    EXPECT_EQ(d3.data[1], nullptr);
    EXPECT_TRUE(fx.PageIs(d3.data[0], 3, 0));
    EXPECT_TRUE(fx.EventLogHas("Device bad block igored DUT 3 block#: 3"));
    // Above it, and wherever the skip placement chose a good block, the
    // data is written: logical 101 lies on block 102 of socket entry 1.
    for (uint32_t b : {101u, 120u}) {
        const PageData d = fx.PageGet(b, 0);
        EXPECT_TRUE(fx.PageIs(d.ForSocket(1), b, 0)) << "block " << b;
    }
    EXPECT_TRUE(fx.Scheme()->BBMDisturbBlankCheck());
}

// The check reads the first bytes of block 1. The third and fourth cases keep only one of the two
// values 0xED in byte 1 and 0xAC in byte 2, and either is enough to pass. The last case has the
// refused bytes again but kernel block 0, so block 1 is no longer below the kernel block and
// passes.
TEST(Mtd2DaVinci, BootImageMagicOfBlockOne) {
    struct Case {
        uint8_t b[4];
        bool refused;
        uint32_t kernel;
    };
    const Case cases[] = {{{0x00, 0xED, 0xAC, 0xA1}, false, 50},
                          {{0xFF, 0xFF, 0xFF, 0xFF}, true, 50},
                          {{0x00, 0xED, 0x00, 0x00}, false, 50},
                          {{0x00, 0x11, 0xAC, 0x22}, false, 50},
                          {{0xFF, 0xFF, 0xFF, 0xFF}, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.b[1]) + " " + std::to_string(c.b[2]) + ", kernel block " +
                     std::to_string(c.kernel));
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        LayoutSet(fx, {{0, 9, 4}});
        fx.Set("Kernel Block #", c.kernel);
        // Everything but the four bytes at the start of block 1 is 0xFF, so the outcome depends on
        // those bytes and the kernel block alone.
        std::vector<uint8_t> img(size_t(fx.geometry.BlockBytes()) * 4, 0xFF);
        std::memcpy(&img[fx.PageOffset(1, 0)], c.b, 4);
        fx.ImageSet(img);
        fx.Construct(284);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 4);
        const ProgAPIError err = RaisedBy([&] { fx.PageGet(1, 0); });
        // A call that raises nothing is expected to leave code 0, so one comparison covers both
        // the refused and the accepted cases.
        EXPECT_EQ(err.code, c.refused ? host_error::kAlgInternal : 0u);
        if (c.refused) {
            EXPECT_EQ(err.message, "Signature missing in image.");
            EXPECT_TRUE(fx.EventLogHas("Image does not have proper Signature- FF FF FF FF!"));
        }
    }
}

// ---- 184 ---------------------------------------------------------------------------------------

TEST(Mtd2Uboot, TablesInTheLastTwoBlocksAndThePageCheck) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 99, 90}, {100, 2039, 1900}});
    fx.Construct(184);
    BadBlockMgr* bbm = fx.Scheme();
    fx.BadBlocksSet(0, {5, 6});
    // Block 2045 carries no table but still counts as table area, so this socket fails in the
    // scan. Its table pages are composed all the same and list 2045, as checked below.
    fx.BadBlocksSet(2, {2045});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Device failed due to bad block in table area: skt:2 blkNum:2045"));
    // The tables have fixed places: logical and physical number agree for the last two blocks on
    // each socket, whereas the partitions before them skip bad blocks, as logical 5 moving to 7
    // shows.
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(fx.Physical(e, kDev - 1), kDev - 1);
        EXPECT_EQ(fx.Physical(e, kDev - 2), kDev - 2);
    }
    EXPECT_EQ(fx.Physical(0, 5), 7u);
    fx.WindowBlocks(kDev - 2, 2);
    for (bool main : {true, false}) {
        const PageData d = fx.PageGet(main ? kDev - 1 : kDev - 2, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_TRUE(PageEq(d.data[1], ChunkTable({}, main ? kMainRow : kMirrorRow)));
        EXPECT_TRUE(PageEq(d.data[0], ChunkTable({5, 6}, main ? kMainRow : kMirrorRow)));
        EXPECT_TRUE(PageEq(d.data[2], ChunkTable({2045}, main ? kMainRow : kMirrorRow)));
    }
    // Pages behind the table are blank here, unlike scheme 234, where page 1 of the table's block
    // comes from the image.
    const PageData blank = fx.PageGet(kDev - 1, 5);
    EXPECT_TRUE(PageEq(blank.ForSocket(3), Page(kPage, 0xFF)));

    // The page check: only positions 512, 517 and 2048 are compared, each
    // against 0x00FF; a block is bad where all three differ, or where the
    // standard mark position 2048 does.
    EXPECT_EQ(bbm->BB_QueryStyle(), int(BBMARK_PAGECHECK));
    std::vector<uint16_t> cd(kPage, 0), cm(kPage, 0);
    int page = -1;
    // The query fills two arrays, the expected values in cd and the mask in cm. A mask of 0 means
    // the word is compared, and 0x00FF means its eight bits are ignored. Both arrays start at 0,
    // so a word left unwritten would be noticed.
    ASSERT_EQ(bbm->BB_MarkQueryPage(0, 7, page, cd.data(), cm.data()), 1);
    EXPECT_EQ(page, 0);
    for (uint32_t w = 0; w < kPage; ++w) {
        EXPECT_EQ(cd[w], 0x00FF);
        EXPECT_EQ(cm[w], (w == 512 || w == 517 || w == 2048) ? 0 : 0x00FF) << w;
    }
    bbm->BB_InitialHandleBBMark();
    // Each result word has one bit per socket entry, set where that socket differs from the
    // expected value. For block 7 the three words 0x5, 0x7 and 0x4 have only bit 2 in common, so
    // entry 2 alone is bad and the map shows 0x04.
    std::vector<uint16_t> res(kPage, 0);
    res[512] = 0x5;
    res[517] = 0x7;
    res[2048] = 0x4;
    EXPECT_EQ(bbm->BB_MarkAnalyzePageResult(0, 7, res.data()), 0);
    res[512] = 0;  // 517 and 2048 differ: bad by the standard mark
    EXPECT_EQ(bbm->BB_MarkAnalyzePageResult(0, 8, res.data()), 0);
    res[512] = 0x5;
    // Entries 0 and 2 differ at both 512 and 517, but with 0 at position 2048 neither rule is met:
    // 0x5 & 0x7 & 0x0 is 0, and the standard mark is 0 too.
    res[2048] = 0;  // only 512 and 517 differ: not bad
    EXPECT_EQ(bbm->BB_MarkAnalyzePageResult(0, 9, res.data()), 0);
    // The fill value 0xAA shows that the query writes an entry for good blocks as well; one left
    // out would keep 0xAA and fail.
    std::vector<uint8_t> map(kDev, 0xAA);
    ASSERT_TRUE(bbm->BB_GetBadBlockInfo(map.data()));
    for (uint32_t b = 0; b < kDev; ++b)
        EXPECT_EQ(map[b], b == 7 || b == 8 ? 0x04 : 0x00) << "block " << b;
}

TEST(Mtd2Uboot, RefusesOtherPagesAndPartitionsOnTheTables) {
    {
        SchemeFixture fx;
        fx.geometry.page_size = 4096;
        fx.geometry.spare_size = 128;
        LayoutSet(fx, {{0, 99, 90}});
        // The refusal comes from Construct itself, so geometry and layout have to be in place
        // before that call.
        const ProgAPIError err = RaisedBy([&] { fx.Construct(184); });
        EXPECT_EQ(err.code, host_error::kSetting);
    }
    {
        SchemeFixture fx;
        // The partition ends on block 2046, the fixed place of the mirror table. The message names
        // the setting with partitions counted from 1, though the layout list starts at index 0.
        LayoutSet(fx, {{0, 2046, 90}});
        const ProgAPIError err = RaisedBy([&] { fx.Construct(184); });
        EXPECT_EQ(err.code, host_error::kSetting);
        EXPECT_NE(err.message.find("QMP Partition 1 End"), std::string::npos) << err.message;
    }
}

// ---- 160 ---------------------------------------------------------------------------------------

TEST(Mtd2NfcTable, EveryProgrammedBlockOfTheLastPartitionCarriesTheTable) {
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit bus" : "8-bit bus");
        SchemeFixture fx;
        // On the 16-bit bus the sizes are given in words: 1024 + 32 words are again 2112 bytes, so
        // the same expected pages serve both runs.
        if (sixteen) {
            fx.geometry.data_width = 16;
            fx.geometry.page_size = 1024;
            fx.geometry.spare_size = 32;
        }
        LayoutSet(fx, {{0, 1999, 1900}, {2040, 2047, 2}});
        fx.Construct(160);
        fx.BadBlocksSet(0, {0, 1, 2, 3});
        fx.BadBlocksSet(1, {5, 6, 2040});
        ASSERT_EQ(fx.Scan(), 0);
        // Block 2040 is bad on entry 1, so both blocks of the last partition move up by one. The
        // table belongs to the logical block and moves along with it.
        EXPECT_EQ(fx.Physical(1, 2040), 2041u);
        EXPECT_EQ(fx.Physical(1, 2041), 2042u);
        EXPECT_TRUE(fx.Scheme()->FillBadBlocksWithZeros());
        fx.WindowBlocks(2040, 8);
        for (uint32_t b : {2040u, 2041u}) {
            const PageData d = fx.PageGet(b, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            const std::set<uint32_t> bad[4] = {{0, 1, 2, 3}, {5, 6, 2040}, {}, {}};
            for (int e = 0; e < 4; ++e) {
                Page want = TableBits(bad[e]);
                const uint8_t h8[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
                const uint8_t h16[6] = {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01};
                // On the 16-bit bus the header bytes are swapped in pairs, 0x42 0x62 becoming 0x62
                // 0x42, while the table bits keep their order. The code must be computed after
                // this copy, over the page as it is stored.
                std::memcpy(&want[512], sixteen ? h16 : h8, 6);
                ecc::ComputeNFC_ECC_IMX25(want.data(), &want[519], 0);
                EXPECT_TRUE(PageEq(d.data[size_t(e)], want)) << "socket entry " << e;
            }
            EXPECT_EQ(d.data[0][0], 0x00);
            EXPECT_EQ(d.data[1][1], 0xC3);
            if (!sixteen) {
                // For a socket without bad blocks the page must match the main table of scheme
                // 234, including the stored code, which ties the computed codes above to fixed
                // bytes.
                EXPECT_TRUE(PageEq(d.data[2], ChunkTable({}, kMainRow)));
            }
            EXPECT_TRUE(fx.PageIs(fx.PageGet(b, 1).ForSocket(0), b, 1));
        }
    }
    {
        // A single partition has no table area.
        SchemeFixture fx;
        LayoutSet(fx, {{0, 2047, 1900}});
        fx.Construct(160);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(2040, 8);
        EXPECT_EQ(fx.PageGet(2047, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
    }
}

// ---- 285 ---------------------------------------------------------------------------------------

namespace {

const char kTool[] = "STMicroelectronics U-Boot (stm24_0120)";

// The signature page from its layout, its chunk codes as the target stores
// them.
Page StSignature(bool main) {
    Page pg(kPage, 0xFF);
    std::memcpy(&pg[0], main ? "Bbt0" : "1tbB", 4);
    pg[4] = 0x01;
    std::memset(&pg[8], 0x10, 8);
    std::memset(&pg[16], 0x20, 4);
    // The 38 characters are copied without their terminator, which the next step writes at 20 + 38
    // = 58. A change of the text has to change both numbers.
    std::memcpy(&pg[20], kTool, 38);
    pg[58] = 0x00;
    const uint8_t main0[32] = {0x00, 0x72, 0xDB, 0x19, 0x57, 0xC4, 0x5A, 0xEA, 0x2C, 0x4A, 0x2D,
                               0x64, 0xF0, 0x28, 0xFA, 0xB5, 0x1E, 0x24, 0x90, 0xB6, 0x57, 0x51,
                               0xF8, 0xDF, 0x42, 0x90, 0x1A, 0xBB, 0x5D, 0x55, 0xAB, 0x59};
    const uint8_t mirror0[32] = {0x71, 0xDF, 0x01, 0x22, 0xB0, 0xE5, 0x80, 0x95, 0x65, 0x7B, 0x4A,
                                 0x5A, 0xA8, 0x9D, 0x02, 0x53, 0xDD, 0x5A, 0xAF, 0x70, 0xC3, 0xA5,
                                 0x35, 0x3D, 0x76, 0x12, 0x17, 0x07, 0x28, 0x04, 0xCD, 0x05};
    const uint8_t code1[32] = {0x4E, 0x58, 0x0C, 0x7D, 0x69, 0x8F, 0x04, 0x46, 0x3C, 0x7C, 0xC2,
                               0x8E, 0x2A, 0x3E, 0xE1, 0xBA, 0xEF, 0x92, 0xDD, 0xEC, 0xE5, 0x65,
                               0x8C, 0xC8, 0x8E, 0xF1, 0x65, 0xC0, 0x03, 0x33, 0xD9, 0x30};
    // Each KiB is followed by 32 code bytes, so the codes sit at 1024 and at 1056 + 1024 = 2080.
    // Main and mirror differ only in the first KiB; the second is all 0xFF in both and shares one
    // code.
    std::memcpy(&pg[1024], main ? main0 : mirror0, 32);
    std::memcpy(&pg[2080], code1, 32);
    return pg;
}

// The table page: bits in the first KiB, each KiB followed by its code.
Page StTable(const std::set<uint32_t>& bad) {
    Page bits = TableBits(bad);
    Page pg(kPage, 0xFF);
    // The bits are built without gaps and then spread out: KiB 0 goes to byte 0 with its code at
    // 1024, KiB 1 to byte 1056 with its code at 2080. The table of 2048 blocks takes 512 bytes, so
    // the second KiB is always erased.
    for (uint32_t c = 0; c < 2; ++c) {
        std::memcpy(&pg[1056 * c], &bits[1024 * c], 1024);
        Ecc_bch_1kIn_Out32Byte(&bits[1024 * c], &pg[1056 * c + 1024]);
    }
    return pg;
}

}  // namespace

TEST(Mtd2St, SignatureAndTablePagesOnTheTwoHighestGoodBlocks) {
    // The stored codes differ from the encoder only in the upper four bits
    // of the last byte (5, 0 and 3 where the encoder leaves 0).
    for (bool main : {true, false}) {
        Page sig = StSignature(main);
        uint8_t code[32];
        Ecc_bch_1kIn_Out32Byte(sig.data(), code);
        // BCH with 18 correctable bits over 1 KiB needs 18 * 14 = 252 parity bits, that is 31 full
        // bytes and four bits. So 31 bytes must agree exactly and the last one only in its lower
        // half: 0x59 for the main page is compared as 0x09.
        EXPECT_EQ(std::memcmp(code, &sig[1024], 31), 0);
        EXPECT_EQ(code[31], uint8_t(sig[1055] & 0x0F));
    }
    SchemeFixture fx;
    fx.Construct(285);
    BadBlockMgr* bbm = fx.Scheme();
    // Logical blocks 0 to 2009 are programmed. The last two are the tables, which leaves 0 to 2007
    // for the image.
    EXPECT_EQ(bbm->NumBlocksProgGet(), 2010u);
    // The main table takes the highest good block and the mirror the next one below. On entry 0
    // blocks 2047 and 2045 drop out, leaving 2046 and 2044; on entry 1 block 2046 drops out,
    // leaving 2047 and 2045.
    fx.BadBlocksSet(0, {5, 2045, 2047});
    fx.BadBlocksSet(1, {2046});
    ASSERT_EQ(fx.Scan(), 0);
    // Mirror logical 2008, main 2009.
    EXPECT_EQ(fx.Physical(0, 2009), 2046u);
    EXPECT_EQ(fx.Physical(0, 2008), 2044u);
    EXPECT_EQ(fx.Physical(1, 2009), 2047u);
    EXPECT_EQ(fx.Physical(1, 2008), 2045u);
    EXPECT_EQ(fx.Physical(2, 2009), 2047u);
    EXPECT_EQ(fx.Physical(2, 2008), 2046u);
    EXPECT_EQ(fx.Physical(0, 5), 6u);
    fx.WindowBlocks(2008, 2);
    for (bool main : {true, false}) {
        const uint32_t b = main ? 2009 : 2008;
        const PageData first = fx.PageGet(b, 0);
        ASSERT_EQ(first.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_TRUE(PageEq(first.data[0], StTable({5, 2045, 2047})));
        EXPECT_TRUE(PageEq(first.data[1], StTable({2046})));
        EXPECT_TRUE(PageEq(first.data[2], StTable({})));
        const PageData last = fx.PageGet(b, 63);
        for (int e = 0; e < 4; ++e) EXPECT_TRUE(PageEq(last.data[size_t(e)], StSignature(main)));
        // The table is on page 0 and the signature on page 63. A page between them has no data for
        // any socket, which is reported as the shared mode with a null pointer and not as a page
        // of 0xFF.
        const PageData middle = fx.PageGet(b, 3);
        EXPECT_EQ(middle.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_EQ(middle.data[0], nullptr);
    }
    // An erased KiB encodes to the stored chunk-1 code with D9 00 at its end.
    const Page empty = StTable({});
    EXPECT_EQ(empty[2110], 0xD9);
    EXPECT_EQ(empty[2111], 0x00);
}

TEST(Mtd2St, SocketsWithoutRoomForTablesOrImageFailAlone) {
    SchemeFixture fx;
    fx.Construct(285);
    // Of the last four blocks only 2044 is left, but main and mirror need two good ones.
    fx.BadBlocksSet(0, {2045, 2046, 2047});
    std::set<uint32_t> many;
    for (uint32_t b = 100; b < 139; ++b) many.insert(b);  // 39 bad below the tables
    // This is the smallest number that fails. The last image block, logical 2007, moves by 39 to
    // block 2046, where the mirror lies; with 38 it would end on 2045, just below the tables.
    fx.BadBlocksSet(1, many);
    fx.Scan();
    EXPECT_TRUE(fx.EventLogHas(
        "Can't find the block for bad block table in the last 4 blocks on SKT 4. \n"));
    // With the image reaching the reserved numbers, 39 bad blocks would put
    // image blocks on the tables.
    EXPECT_TRUE(fx.EventLogHas("Not enough good blocks below the bad block tables on SKT 3. \n"));
}

TEST(Mtd2St, TableScanOfReProgrammedDevices) {
    SchemeFixture fx;
    fx.Construct(285);
    BadBlockMgr* bbm = fx.Scheme();
    const std::vector<uint16_t> table = Words(StTable({100, 2046}));
    const std::vector<uint16_t> sig = Words(StSignature(true));
    const std::vector<uint16_t> mirrorSig = Words(StSignature(false));
    const std::vector<uint16_t> erased(kPage, 0x00FF);
    // Runs one complete scan from the start, with entry 2 either programmed like the others or
    // fully erased. BB_InitialHandleBBMark comes first each time, ahead of the table results, so
    // the two scans are separate.
    auto scan = [&](bool socket2Fresh) {
        bbm->BB_InitialHandleBBMark();
        for (int index = 0; index < bbm->BB_TableGetNumPages(); ++index) {
            int block = 0, page = 0;
            // A failing ASSERT here leaves only the lambda; the checks after the call to scan
            // would still run.
            ASSERT_EQ(bbm->BB_TableQueryPage(index, block, page), 1);
            // Two pages are read per block, going down from the last block: index 0 is block 2047
            // page 0, index 1 the same block's page 63, and index 3 is block 2046 page 63. The
            // table therefore arrives before the signature that identifies it.
            EXPECT_EQ(block, int(kDev) - 1 - index / 2);
            EXPECT_EQ(page, index % 2 == 0 ? 0 : 63);
            std::vector<uint16_t> pages[4];
            for (int e = 0; e < 4; ++e) {
                const bool fresh = socket2Fresh && e == 2;
                // Main table on block 2047, a mirror on 2046 of the others.
                if (fresh)
                    pages[e] = erased;
                else if (block == 2047)
                    pages[e] = index % 2 == 0 ? table : sig;
                else if (block == 2046)
                    pages[e] = index % 2 == 0 ? table : mirrorSig;
                else
                    pages[e] = erased;
            }
            uint16_t* data[4] = {pages[0].data(), pages[1].data(), pages[2].data(),
                                 pages[3].data()};
            EXPECT_EQ(bbm->BB_TableAnalyzeResult(index, data), 1);
        }
    };
    scan(false);
    std::vector<uint8_t> map(kDev, 0);
    // All four sockets supplied the same table, so both bad blocks carry all four bits, 0x0F.
    // Block 2046 stays in the map even though a mirror was read from it.
    ASSERT_TRUE(bbm->BB_GetBadBlockInfo(map.data()));
    for (uint32_t b = 0; b < kDev; ++b)
        EXPECT_EQ(map[b], (b == 100 || b == 2046) ? 0x0F : 0x00) << "block " << b;
    // One fresh device among programmed ones makes the map query return false for the whole gang.
    // The number 11 in the message equals 1 + 2 + 8, the bits of entries 0, 1 and 3, which did
    // supply a table.
    scan(true);
    EXPECT_FALSE(bbm->BB_GetBadBlockInfo(map.data()));
    EXPECT_TRUE(fx.EventLogHas("BYTE 11 will to disable re-program ones\n"));
}
