// The FlashFX 3.0 variants through the scheme fixture: the 4.1 spare areas
// (status byte and two code copies), 4.1 with OMAP (spare byte 3, the
// on-chip code by block), the 6-byte-code layout with its own walk, and the
// TI layout of two boot images before a file-system region. Expected pages
// are built from the layout's rules, codes with the codec library.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/support/SchemeLimitCheck.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

// Copies one socket's page, main bytes then spare bytes, into a vector of its own, so the result
// does not depend on the local PageData. Page 0 is the default because that is where the block map
// lies in its blocks.
ffxref::Bytes PageOf(SchemeFixture& fx, int s, uint32_t blk, uint32_t page = 0) {
    const PageData d = fx.PageGet(blk, page);
    return ffxref::Bytes(d.ForSocket(s), d.ForSocket(s) + fx.geometry.PageBytes());
}

// The code bytes in the order the library writes them, ready to be placed with Put. Callers step
// through the main area by 512 bytes, one code per step.
ffxref::Bytes Dcl(const uint8_t* sector) {
    uint8_t c[3];
    ecc::DclEcc3Bytes(sector, c);
    return {c[0], c[1], c[2]};
}

// Overwrites bytes in place and never grows the page, so `at` plus the length of `b` must stay
// within `p`.
void Put(ffxref::Bytes& p, uint32_t at, const ffxref::Bytes& b) {
    std::copy(b.begin(), b.end(), p.begin() + at);
}

}  // namespace

TEST(FlashFxVariants, Registrations) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
    } cases[] = {
        {76, "Datalight FlashFX Pro 3.0", "BBMgr_Datalight_v3"},
        {210, "Datalight FlashFX Pro 4.1", "BBMgr_Datalight_v41"},
        {212, "FlashFX Pro 4.1 with OMAP", "BBMgr_Datalight_v41_OMAP"},
        {142, "FlashFX Pro 3.0 with MarvelECC", "BBMgr_Datalight_v3_MVECC"},
        {141, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3"},
        {206, "Datalight FlashFX Pro 3.3", "BBMgr_Datalight_v33"},
        {208, "FlashFX Pro 3.3 with BCM5892", "BBMgr_Datalight_v33_BCM5892"},
        {263, "Datalight FlashFX Tera", "BBMgr_Datalight_FlashFX_Tera"},
    };
    // Parallel to `cases` by index, so a row added or moved there must be added or moved here. A
    // string holds the scheme's own lines from the most derived class down; the base class line is
    // appended in the check.
    const char* dtor[] = {"BBMgrDatalight_v3: dtor\n",
                          "BBMgrDatalight_v41 Destruct()\nBBMgrDatalight_v3: dtor\n",
                          "BBMgrDatalight_v41_OMAP Destruct()\nBBMgrDatalight_v3: dtor\n",
                          "BBMgrDatalight_v3MVECC: dtor\n",
                          "BBMgr_TI_XL_FFX3: dtor\n",
                          "BBMgrDatalight_v33: dtor\n",
                          "BBMgrDatalight_v33_BCM5892 Destruct()\nBBMgrDatalight_v33: dtor\n",
                          "BBMgr_Datalight_FlashFX_Tera: dtor\n"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        zonecheck::ExpectRegistration(c.id, c.name, c.file);
        SchemeFixture fx;
        // Set for all ids because scheme 263 refuses construction without it.
        fx.Set("ECC store from", 32);
        fx.Construct(c.id);
        EXPECT_EQ(fx.MarkOffset(), 0u);
        // The result is not checked here; the scan only takes the scheme through its normal life
        // before the release.
        fx.Scan();
        fx.Release();
        // The expected lines are joined into one string, so they must stand directly one after the
        // other in the debug output, with the base class last.
        EXPECT_NE(fx.DebugOutput().find(std::string(dtor[i]) + "BadBlockMgr: dtor\n"),
                  std::string::npos)
            << fx.DebugOutput();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
}

TEST(FlashFxVariants, V41StatusByteAndTwoCodeCopies) {
    // One row is a set of settings with the spare bytes they lead to. In the rows with code copies
    // the status byte sits just before the lower default copy (8 gives 7) or before the second
    // configured one (40 gives 39). With the hardware code it moves to byte 3, and no code bytes
    // are expected. A 3-byte code at 62 would end at byte 65 of 64, so that row expects the
    // defaults.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, uint32_t>> settings;
        int status;                    // spare byte, -1: none
        std::vector<uint32_t> copies;  // code copies' first bytes
        uint32_t sectors;              // sectors with codes
        const char* log;
    } cases[] = {
        {"defaults",
         {},
         7,
         {12, 8},
         1,
         "Two copies of ECC result stored from #12 and #8 of spare area, 0 based."},
        {"copies at 16 and 40: all four sectors",
         {{"ECC1 store from", 16}, {"ECC2 store from", 40}},
         39,
         {16, 40},
         4,
         "Block Status is stored at #39th byte of spare area, 0 based. will be updated"},
        {"hardware code", {{"Hardware ECC", 1}}, 3, {}, 0, "HW ECC will be used for the header."},
        {"no header code",
         {{"FlashFX: Header ECC", 0}},
         -1,
         {},
         0,
         "Block Status is stored at #7th byte of spare area, 0 based. will be updated"},
        {"a copy place past the spare area is ignored",
         {{"ECC1 store from", 62}},
         7,
         {12, 8},
         1,
         "Two copies of ECC result stored from #12 and #8 of spare area, 0 based."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        for (const auto& [name, v] : c.settings) fx.Set(name, v);
        fx.Construct(210);
        EXPECT_TRUE(fx.EventLogHas(c.log));
        // Bad top block 2047 pushes the map pair down to 2046 and 2045, and user block 9 then goes
        // to 2044, the next free block. The map therefore starts 0x7FFFFFFE, 0x7FFFFFFF,
        // 0x7FFFFFFF, 0x80000009.
        fx.BadBlocksSet(2, {9, 2047});
        ASSERT_EQ(fx.Scan(), 0);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            // The reserved area is the top 48 blocks, from 2000. 504 is the number of 4-byte
            // entries after the 32-byte head of a 2048-byte main area: (2048 - 32) / 4.
            const ffxref::BmpLayout l = ffxref::Map30({9, 2047}, 2048, 48, 504);
            ffxref::Bytes want = ffxref::BmpPage(ffxref::DeviceHead(2048, 48, 2048 * 64, 2048),
                                                 l.map, copy, 2048, 64);
            if (c.status >= 0) want[2048 + uint32_t(c.status)] = 0x0F;
            // The codes cover main bytes only, so they can be added after the status byte, but the
            // map must already be in the page. With a copy at 40, sector 3 has its code at spare
            // bytes 49 to 51.
            for (uint32_t j = 0; j < c.sectors; ++j)
                for (uint32_t at : c.copies) Put(want, 2048 + at + 3 * j, Dcl(&want[512 * j]));
            // Twice: the page is composed again the same way.
            EXPECT_EQ(PageOf(fx, 2, 2000 + copy), want);
            EXPECT_EQ(PageOf(fx, 2, 2000 + copy), want);
            // Image blocks 2000 and 2001 stand for the two copies; the physical pair is found for
            // each socket by itself, here 2045 and 2046.
            EXPECT_EQ(fx.Physical(2, 2000 + copy), l.bmpLower + copy);
        }
        // Past page 0 the block is erased, spare area included: 2048 + 64 bytes of 0xFF.
        EXPECT_EQ(PageOf(fx, 2, 2000, 1), ffxref::Bytes(2112, 0xFF));
    }
}

TEST(FlashFxVariants, V41On16BitBusesPlacesTheStatusByteBeforeTheExchange) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    // Sizes are in bus words here: 1024 + 32 words are the same 2048 + 64 bytes as on an 8-bit
    // bus, so the layout helpers still get byte counts.
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    fx.Construct(210);
    ASSERT_EQ(fx.Scan(), 0);
    const ffxref::BmpLayout l = ffxref::Map30({}, 2048, 48, 504);
    ffxref::Bytes dev =
        ffxref::BmpPage(ffxref::DeviceHead(2048, 48, 2048 * 64, 2048), l.map, 0, 2048, 64);
    // The codes are computed over device order and go in before the exchange, so they are swapped
    // together with the data. Computing them on the swapped page would give other bytes.
    for (uint32_t at : {12u, 8u}) Put(dev, 2048 + at, Dcl(&dev[0]));
    ffxref::Bytes want = ffxref::Swapped(dev);
    // Written after the swap, because the status byte is placed by its buffer position. Buffer
    // byte 7 shares a word with byte 6, and the code copies at 8 to 10 and 12 to 14 do not touch
    // that word.
    want[2048 + 7] = 0x0F;  // device byte 2048 + 6
    EXPECT_EQ(PageOf(fx, 0, 2000), want);
}

TEST(FlashFxVariants, V41OmapSpareByteThreeAndTheOnChipCodeByBlock) {
    {
        SchemeFixture fx;
        // An out-of-range place is not an error: the scheme warns and keeps its default of 2, as
        // the second log line shows.
        fx.Set("ECC store from", 60);
        fx.Construct(212);
        EXPECT_TRUE(fx.EventLogHas(
            "WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n"));
        EXPECT_TRUE(fx.EventLogHas("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
        // The expected state changes at block 4 by default: 0 below it, 15 from it on. The pairs
        // test the first and last block below the border and the first one above it.
        for (int b : {0, 3}) EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(b), 0);
        for (int b : {4, 1999}) EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(b), 15);
        // With 2046 bad, 2047 has no free neighbour, so the pair moves to 2045 and 2044 while 2047
        // stays free for a replacement. Copy 1 is compared here, whose bytes 14 and 15 are 0xFF
        // where copy 0 has zeros.
        fx.BadBlocksSet(1, {2046});
        ASSERT_EQ(fx.Scan(), 0);
        ffxref::Bytes want = ffxref::BmpPage(ffxref::DeviceHead(2048, 48, 2048 * 64, 2048),
                                             ffxref::Map30({2046}, 2048, 48, 504).map, 1, 2048, 64);
        want[2048 + 3] = 0x00;
        EXPECT_EQ(PageOf(fx, 1, 2001), want);
    }
    SchemeFixture other;
    // The border follows the setting: a count of 10 makes block 9 the last one with state 0.
    other.Set("OMAP ECC Block Cnt", 10);
    other.Construct(212);
    EXPECT_EQ(other.Scheme()->QueryExpOnChipECCState(9), 0);
    EXPECT_EQ(other.Scheme()->QueryExpOnChipECCState(10), 15);
}

TEST(FlashFxVariants, SixByteCodeLayoutWalksBelowThePair) {
    // One row per socket, with the expected values written out by hand so that the reference walk
    // Map6 is checked too, not only the scheme. In the last row 2047 is bad, so the pair is 2046
    // and 2045; 2044 and 2043 are bad and get marked, and blocks 3 and 8 land on 2042 and 2041.
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t bmpLower;
        std::vector<uint32_t> head;  // the first map entries
        std::vector<std::pair<uint32_t, uint32_t>> repl;
    } cases[] = {
        {"no bad blocks", {}, 2046, {0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF}, {}},
        {"the block below the top bad: the top is never used",
         {2046},
         2044,
         {0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF},
         {}},
        {"user block 5: top - 2",
         {5},
         2046,
         {0x7FFFFFFF, 0x7FFFFFFF, 0x80000005, 0xFFFFFFFF},
         {{5, 2045}}},
        {"a bad top block and bad blocks below the pair",
         {3, 8, 2047, 2044, 2043},
         2045,
         {0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFE, 0x7FFFFFFE, 0x80000003, 0x80000008},
         {{3, 2042}, {8, 2041}}},
    };
    SchemeFixture fx;
    fx.Construct(142);
    // All four rows run in one scan, row s on socket s, so the table must keep four rows. This
    // also shows that the sockets' walks do not mix.
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, cases[s].bad);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(cases[s].what);
        const ffxref::BmpLayout l = ffxref::Map6(cases[s].bad, 2048, 48, 504);
        EXPECT_EQ(l.bmpLower, cases[s].bmpLower);
        EXPECT_EQ(std::vector<uint32_t>(l.map.begin(), l.map.begin() + cases[s].head.size()),
                  cases[s].head);
        for (const auto& [b, r] : cases[s].repl) {
            EXPECT_EQ(l.repl.at(b), r);
            EXPECT_EQ(fx.Physical(s, b), r);
        }
        for (uint32_t copy = 0; copy < 2; ++copy) {
            ffxref::Bytes want = ffxref::BmpPage(ffxref::DeviceHead(2048, 48, 2048 * 64, 2048),
                                                 l.map, copy, 2048, 64);
            // Four codes of 6 bytes from spare byte 40 end exactly at byte 64, the end of the
            // spare area.
            for (uint32_t j = 0; j < 4; ++j)
                ecc::ECC_Monahans_6BYTE(&want[512 * j], &want[2048 + 40 + 6 * j], 1);
            EXPECT_EQ(PageOf(fx, s, 2000 + copy), want);
            EXPECT_EQ(fx.Physical(s, 2000 + copy), l.bmpLower + copy);
        }
    }
}

TEST(FlashFxVariants, SixByteCodeLayoutRefusals) {
    {
        SCOPED_TRACE("512 + 16-byte pages cannot hold the codes");
        SchemeFixture fx;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        fx.geometry.pages_per_blk = 32;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = 1024;
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(142); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "The spare area of 16 bytes cannot hold the sector codes from byte 40");
    }
    {
        SCOPED_TRACE("a walk that would leave the RBA fails its socket alone");
        SchemeFixture fx;
        fx.Construct(142);
        std::set<uint32_t> everyOther;
        // Each bad block costs the walk two entries, itself and the good block above it. After 23
        // of them the walk stands at 2001, the pair takes 2001 and 2000, and the first replacement
        // would be 1999, below the reserved area that starts at 2000. The ten user blocks added
        // next are what asks for replacements.
        for (uint32_t b = 2046; b >= 2002; b -= 2) everyOther.insert(b);  // 23 bad blocks
        for (uint32_t b = 100; b < 110; ++b) everyOther.insert(b);
        fx.BadBlocksSet(3, everyOther);
        fx.BadBlocksSet(0, {100});
        // The scan still returns 0 although socket 3 fails; the failure shows in the report's mask
        // and in the untranslated block, while socket 0 is mapped as usual.
        ASSERT_EQ(fx.Scan(), 0);
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x8);
        EXPECT_EQ(fx.Physical(3, 100), 0xFFFFFFFFu);
        EXPECT_EQ(fx.Physical(0, 100), 2045u);
    }
}

namespace {
// The TI layout's skip walk: data block k of a region from `from`.
uint32_t Walked(const std::set<uint32_t>& bad, uint32_t from, uint32_t k) {
    // Bad blocks are passed over without using up `k`, so `k` counts good blocks from zero. From
    // block 0 with block 10 bad, k = 51 gives block 52. The loop has no upper bound of its own and
    // does not stop at the region's end.
    uint32_t b = from;
    for (;; ++b) {
        if (bad.count(b)) continue;
        if (k-- == 0) return b;
    }
}
}  // namespace

TEST(FlashFxVariants, TiBootImagesBeforeTheFileSystemRegion) {
    SchemeFixture fx;
    fx.Construct(141);
    EXPECT_TRUE(fx.EventLogHas("1st ptn, start at blk #0, total #52 blks\n"));
    EXPECT_TRUE(fx.EventLogHas("2nd ptn, start at blk #53, total #56 blks\n"));
    EXPECT_TRUE(fx.EventLogHas("FFX ptn, start at blk #165\n"));
    // The block map after the image's blocks but the top 40.
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2010u);
    // Image 1 covers blocks 0 to 51 and image 2 blocks 53 to 108. Block 52 and blocks 109 to 164
    // are padding: not programmed from the image, but available when a bad block shifts the data.
    EXPECT_EQ(fx.Host().BlockFlagGet(1, 51), 1);
    EXPECT_EQ(fx.Host().BlockFlagGet(1, 52), 0);
    EXPECT_EQ(fx.Host().BlockFlagGet(1, 108), 1);
    for (uint32_t b : {109u, 164u}) EXPECT_EQ(fx.Host().BlockFlagGet(1, b), 0);
    EXPECT_EQ(fx.Host().BlockFlagGet(1, 165), 1);
    // Socket 0 has a bad block inside image 1, socket 1 one in the padding and one inside image 2,
    // socket 2 one in the file system and a bad top block, and socket 3 none.
    const std::set<uint32_t> bad[4] = {{10}, {52, 60}, {500, 2047}, {}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        for (uint32_t k = 0; k < 52; ++k) EXPECT_EQ(fx.Physical(s, k), Walked(bad[s], 0, k)) << k;
        for (uint32_t k = 0; k < 56; ++k)
            EXPECT_EQ(fx.Physical(s, 53 + k), Walked(bad[s], 53, k)) << k;
        // Blocks below 165 are left out of the replacements, since the boot images skip their bad
        // blocks instead. Map entries count from block 165, not from the start of the device.
        const ffxref::BmpLayout l = ffxref::Map6(bad[s], 2048, 40, 504, 165, true);
        // DeviceHead does not fit this layout: the block size word is 0 before parity. The two
        // block counts add up to the region from 165 to the device's end: 1839 + 44 = 1883 = 2048
        // - 165. The head's 44 is not the 40 that the walk uses.
        const ffxref::BmpHead h{ffxref::OddParity(1839, 31, 32),
                                uint16_t(ffxref::OddParity(0, 15, 16)), 2048,
                                uint16_t(ffxref::OddParity(44, 15, 16))};
        for (uint32_t copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(PageOf(fx, s, 2008 + copy), ffxref::BmpPage(h, l.map, copy, 2048, 64));
            EXPECT_EQ(fx.Physical(s, 2008 + copy), l.bmpLower + copy);
        }
        for (const auto& [b, r] : l.repl) EXPECT_EQ(fx.Physical(s, b), r);
    }
    // The worked examples: image 1 past bad block 10, image 2 past 60, the
    // header words, block 500's entry.
    EXPECT_EQ(fx.Physical(0, 51), 52u);
    // Block 52 is bad on this socket but lies behind image 1's last block, so nothing shifts
    // there. In image 2, bad block 60 moves the last block from 108 to 109.
    EXPECT_EQ(fx.Physical(1, 51), 51u);
    EXPECT_EQ(fx.Physical(1, 108), 109u);
    const ffxref::Bytes p = PageOf(fx, 2, 2008);
    // 1839 is 0x72F with eight 1 bits, so bit 31 is set to make the count odd; the zero size word
    // becomes 0x8000 for the same reason. The 44 below has three 1 bits and stays 0x002C.
    EXPECT_EQ(ffxref::Bytes(p.begin() + 8, p.begin() + 14),
              (ffxref::Bytes{0x2F, 0x07, 0x00, 0x80, 0x00, 0x80}));
    EXPECT_EQ(ffxref::Bytes(p.begin() + 26, p.begin() + 28), (ffxref::Bytes{0x2C, 0x00}));
    const ffxref::BmpLayout l2 = ffxref::Map6(bad[2], 2048, 40, 504, 165, true);
    // 500 - 165 = 335 = 0x14F has six 1 bits, so parity sets bit 31.
    EXPECT_EQ(std::count(l2.map.begin(), l2.map.end(), 0x8000014Fu), 1);
}

// The job's maximum of 40 is the reserved block array: it takes the block
// map and 38 replacements.
TEST(FlashFxVariants, TiTakesTheJobsMaximumOfBadBlocks) {
    // Blocks 300 to 337 use up the 38 replacements, and block 338 is the 39th. The scheme's text
    // numbers the sockets from the other end: socket entry 3 is DUT1, entry 0 is DUT4.
    limitcheck::ExpectBadBlockLimit([](SchemeFixture& f) { f.Construct(141); }, 3,
                                    limitcheck::Run(300, 38), 338,
                                    "Reserved block array too small, need:39 blocks on DUT1 \n");
}

TEST(FlashFxVariants, TiPaddingAndSettings) {
    {
        SCOPED_TRACE("two bad blocks in image 1's region; image 2's first block against image 2");
        SchemeFixture fx;
        // Blocks 53 to 164 are exactly 112 blocks, so a single bad block there is one too many.
        // Image 1 keeps its one padding block, 52.
        fx.Set("TI Partition: 2nd Image Code Size (blocks)", 112);  // no image-2 padding
        fx.Construct(141);
        fx.BadBlocksSet(0, {10, 20});
        fx.BadBlocksSet(1, {53});
        // The padding block itself is bad, but image 1 ends at 51 and does not need it, so this
        // socket must not show up among the reports.
        fx.BadBlocksSet(2, {52});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(
            fx.EventLogHas("There are too many bad blocks in Image 1 on the device need:2 "
                           "blocks of padding on DUT4 \n"));
        EXPECT_TRUE(
            fx.EventLogHas("There are too many bad blocks in Image 2 on the device need:1 "
                           "blocks of padding on DUT3 \n"));
        ASSERT_EQ(fx.Host().FailReports().size(), 2u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x1);
        EXPECT_EQ(fx.Host().FailReports()[1].dutMask, 0x2);
    }
    struct Case {
        // Start blocks, then code sizes. The first row has image 2 starting before image 1; the
        // second puts 54 blocks into the 53 from 0 to 52; the third starts the file system at
        // 2020, past the reserved area's first block 2008.
        const char* what;
        uint32_t i1, i2, fs, n1, n2;
        const char* message;
    } cases[] = {
        {"misordered starts", 60, 50, 200, 52, 56, "Image 1 followed by 2 then File System"},
        {"image 1 longer than its region", 0, 53, 165, 54, 56,
         "Unexpected setting for BB: TI Partition: 1st Image Code Size (blocks)"},
        {"the file system inside the RBA", 0, 53, 2020, 52, 56,
         "Unexpected setting for BB: TI Partition: FS Image Start Block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Set("TI Parition: 1st Image Start Block", c.i1);
        fx.Set("TI Partition: 2nd Image Start Block", c.i2);
        fx.Set("TI Partition: FS Image Start Block", c.fs);
        fx.Set("TI Partition: 1st Image Code Size (blocks)", c.n1);
        fx.Set("TI Partition: 2nd Image Code Size (blocks)", c.n2);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(141); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        // The refusal must come before the host gets program flags.
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

// A composite builds scheme 210 through the registry over a window of the
// device that the scheme sees as a device of its own (here 1048 blocks from
// block 1000 of the composite), drives its notifications and asks it for the
// block-map blocks' translation and pages.
TEST(FlashFxVariants, V41BuiltThroughTheRegistryOverAWindow) {
    SchemeFixture fx;
    BadBlockMgr::BBQueryFn query = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(210, &query));
    // Only the two block counts are changed; everything else, the host included, stays the
    // fixture's. The fixture's own Construct is not called, so the test drives the notifications
    // itself, in the order image, devices, bad blocks, end of scan.
    BadBlockMgr::BB_SCHEME_PARAMS p = fx.Params();
    p.dev_blocks = 1048;
    p.img_blocks = 1048;
    BadBlockMgr* inner = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(query, &p, &inner));
    ASSERT_NE(inner, nullptr);
    inner->Initialize();
    inner->NewImageDataNotify();
    const uint32_t n = inner->NumBlocksProgGet();
    // 1048 blocks less 24 reserved ones, plus the two map copies, which take image blocks 1024 and
    // 1025.
    EXPECT_EQ(n, 1026u);
    // Its own program flags, in its own numbering.
    EXPECT_EQ(fx.Host().BlockFlagGet(1, n - 2), 1);
    inner->NewDevicesNotify();
    inner->ReportBadBlock(0x2, 500);   // window block 500: composite block 1500
    inner->ReportBadBlock(0x2, 1047);  // the window's top block
    ASSERT_EQ(inner->BadBlocksReadNotify(), 0);
    uint32_t phys[4];
    inner->BlockNumTranslate(500, phys);
    EXPECT_EQ(phys[0], 500u);
    // On socket 1 the bad top block 1047 moves the pair to 1046 and 1045, and block 500 goes to
    // 1044. Socket 0 has no bad block and keeps the pair 1047 and 1046, so its lower copy is at
    // 1046.
    const ffxref::BmpLayout l = ffxref::Map30({500, 1047}, 1048, 24, 504);
    EXPECT_EQ(phys[1], l.repl.at(500));
    inner->BlockNumTranslate(n - 2, phys);
    EXPECT_EQ(phys[1], l.bmpLower);
    EXPECT_EQ(phys[0], 1046u);
    // Starts as the other mode, so the check below proves that the call set it.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uint8_t* data[4] = {};
    ImagePageInfo& info = fx.WindowBlocks(0, 1);
    inner->PageDataGet(n - 1, 0, mode, data, info);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SKT);
    ffxref::Bytes want =
        ffxref::BmpPage(ffxref::DeviceHead(1048, 24, 2048 * 64, 2048), l.map, 1, 2048, 64);
    want[2048 + 7] = 0x0F;
    for (uint32_t at : {12u, 8u}) Put(want, 2048 + at, Dcl(&want[0]));
    EXPECT_EQ(ffxref::Bytes(data[1], data[1] + 2112), want);
    // The reserved area of its own 1048 blocks: 24 blocks from block 1024.
    EXPECT_EQ(ffxref::Bytes(data[1] + 8, data[1] + 12), (ffxref::Bytes{0x00, 0x04, 0x00, 0x00}));
    // 24 is 0x18 with two 1 bits, so bit 15 is set and the word is 0x8018. The 1024 above has a
    // single 1 bit and needs no parity bit.
    EXPECT_EQ(ffxref::Bytes(data[1] + 26, data[1] + 28), (ffxref::Bytes{0x18, 0x80}));
    // The buffers are the scheme's own and writable: the composite writes
    // its spare bytes over them.
    data[1][2048] = 0xFF;
    // The page pointers in `data` belong to the scheme, so they must not be used after this call.
    inner->DeleteObj();
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
}
