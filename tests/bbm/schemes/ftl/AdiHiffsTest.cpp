// "ADI With HiFFS System" (163) on the scheme fixture: the boot area, the
// reserved area with its map blocks and replacements, the map pages (main
// bytes, checksum, sequence and the spare codes) against the layout's rules
// and the known vectors, the 16-bit byte order, and the settings and
// layouts it refuses.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/ftl/BBMgr_HiFFS_ADI.h"
#include "tests/bbm/schemes/ftl/HiffsRef.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 163;

using hiffsref::LE32;
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// A setting of 0 for the copies still gives two map copies, as the layouts below show. Six boot
// blocks leave two of the eight-block boot area as padding for bad ones.
void Settings(SchemeFixture& fx, uint32_t copies = 0, uint32_t boot = 6) {
    fx.Set("HiFFS Version", copies);
    fx.Set("BootCode SizeBlock", boot);
}

// Set the geometry and the settings before this call, since the scheme is constructed first.
// bad[s] holds the physical bad blocks of socket entry s, and entries beyond the list get none.
// The blocks must be in place before the scan, which builds each socket's translation. A socket
// that fails alone still leaves the scan result at 0.
BBMgr_ADI_HiFFS* Built(SchemeFixture& fx, const std::vector<std::set<uint32_t>>& bad,
                       int scan = 0) {
    fx.Construct(kId);
    for (size_t s = 0; s < bad.size(); ++s) fx.BadBlocksSet(int(s), bad[s]);
    EXPECT_EQ(fx.Scan(), scan);
    return fx.SchemeAs<BBMgr_ADI_HiFFS>();
}

std::vector<uint32_t> RefEntries(const std::set<uint32_t>& bad, uint32_t dev, uint32_t max,
                                 uint32_t copies) {
    return hiffsref::AdiEntries(bad, dev, max, copies);
}
std::vector<uint8_t> RefPage(const std::vector<uint32_t>& e, uint32_t copy, uint32_t page,
                             uint32_t mainBytes, uint32_t spareBytes, int wordSize) {
    return hiffsref::AdiPage(e, copy, page, mainBytes, spareBytes, wordSize);
}

// Entry j of a map page (main area: three words, then the entries).
uint32_t Entry(const uint8_t* page, uint32_t j) { return LE32(page + 12 + 4 * j); }

// The first n entries of map page 0 of copy `copy` (logical block first +
// copy) that socket entry s is given.
std::vector<uint32_t> EntriesOf(SchemeFixture& fx, int s, uint32_t first, uint32_t copy,
                                uint32_t n) {
    const uint8_t* p = fx.PageGet(first + copy, 0).ForSocket(s);
    std::vector<uint32_t> e;
    // A map page holds 120 entries, so n must not go beyond that.
    for (uint32_t j = 0; j < n; ++j) e.push_back(Entry(p, j));
    return e;
}

}  // namespace

TEST(AdiHiffs, TheLayoutOfTheDeviceWithoutBadBlocks) {
    SchemeFixture fx;
    Settings(fx);
    // The reserved area is the 40 allowed bad blocks plus one block for each map copy: 42 of 2048,
    // which leaves 2006 blocks for data. The two copies follow them, so 2008 blocks are
    // programmed.
    BBMgr_ADI_HiFFS* h = Built(fx, {});
    // Two map copies after 2006 data blocks.
    EXPECT_EQ(h->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(h->NumBlocksReadGet(), 2008u);
    // Blocks 6 and 7 are the padding of the boot area and stay uncommitted; the data begins at
    // block 8.
    for (uint32_t b = 0; b < 10; ++b)
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), b == 6 || b == 7 ? 0 : 1) << b;
    // The reserved area starts at block 2006: its first two blocks take the
    // map copies.
    EXPECT_EQ(fx.Physical(1, 2006), 2006u);
    EXPECT_EQ(fx.Physical(1, 2007), 2007u);
    // Data pages without their spare area, map pages with it.
    h->m_prog_spare = 0;
    EXPECT_EQ(h->NumWordsProgPerPageGet(2005, 0), 2048u);
    EXPECT_EQ(h->NumWordsProgPerPageGet(2006, 3), 2112u);
    h->m_prog_spare = 1;
    EXPECT_EQ(h->NumWordsProgPerPageGet(2005, 0), 2112u);
    fx.WindowBlocks(2004, 4);
    const std::vector<uint32_t> e = RefEntries({}, 2048, 40, 2);
    for (uint32_t c = 0; c < 2; ++c) {
        // Maps differ from socket to socket, so their pages come per socket, while blank pages and
        // image pages are shared.
        const testsupport::PageData d = fx.PageGet(2006 + c, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_EQ(LE32(d.ForSocket(3) + 4), c);  // dwSequence
        // 42 reserved blocks from 2006: the two map blocks, then free blocks
        // up to the device's top; no entry after them.
        EXPECT_EQ(Entry(d.ForSocket(3), 0), 0x00FFFFFCu);
        EXPECT_EQ(Entry(d.ForSocket(3), 1), 0x00FFFFFCu);
        EXPECT_EQ(Entry(d.ForSocket(3), 2), 0x00FFFFFFu);
        EXPECT_EQ(Entry(d.ForSocket(3), 41), 0x00FFFFFFu);
        EXPECT_EQ(Entry(d.ForSocket(3), 42), 0xFFFFFFFFu);
        EXPECT_EQ(Bytes(d.ForSocket(3), 2112), RefPage(e, c, 0, 2048, 64, 1));
        const testsupport::PageData blank = fx.PageGet(2006 + c, 1);
        EXPECT_EQ(blank.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_EQ(Bytes(blank.ForSocket(0), 2112), std::vector<uint8_t>(2112, 0xFF));
    }
    // Logical block 2005, the last data block, is the image's.
    const testsupport::PageData last = fx.PageGet(2005, 0);
    EXPECT_EQ(last.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(last.ForSocket(0), 2005, 0));
}

TEST(AdiHiffs, BootAreaReplacementsAndMapEntriesFollowEachSocketsBadBlocks) {
    // The bad blocks are those of socket 1. maps holds the physical blocks of logical 2006 and
    // 2007, repl leads from a bad block to its replacement, and entries from an index in the map
    // to its value.
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        std::vector<uint32_t> boot;  // physical blocks of logical 0..5
        std::array<uint32_t, 2> maps;
        std::map<uint32_t, uint32_t> repl;
        std::map<uint32_t, uint32_t> entries;
    };
    const std::vector<uint32_t> plainBoot = {0, 1, 2, 3, 4, 5};
    // In the first case bad block 3 shifts logical 3, 4 and 5 up by one and takes no replacement.
    // Replacements are handed out from the top of the device down: 2047 is bad itself, so 500 goes
    // to 2046, which is entry 40. A bad block at the start of the reserved area pushes the map
    // copies up and is replaced from the top as well.
    const Case cases[] = {
        {"boot, data and the top block",
         {3, 500, 2047},
         {0, 1, 2, 4, 5, 6},
         {2006, 2007},
         {{500, 2046}},
         {{41, 0x00FFFFF9}, {40, 500}, {0, 0x00FFFFFC}, {1, 0x00FFFFFC}, {39, 0x00FFFFFF}}},
        {"the first reserved block",
         {2006},
         plainBoot,
         {2007, 2008},
         {{2006, 2047}},
         {{0, 0x00FFFFF9}, {1, 0x00FFFFFC}, {2, 0x00FFFFFC}, {41, 2006}}},
        {"the first two reserved blocks",
         {2006, 2007},
         plainBoot,
         {2008, 2009},
         {{2006, 2047}, {2007, 2046}},
         {{0, 0x00FFFFF9},
          {1, 0x00FFFFF9},
          {2, 0x00FFFFFC},
          {3, 0x00FFFFFC},
          {41, 2006},
          {40, 2007}}},
        {"the block at the walk's end: replaced, not recorded",
         {2008},
         plainBoot,
         {2006, 2007},
         {{2008, 2047}},
         {{2, 0x00FFFFFF}, {41, 0x00FFFFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Settings(fx);
        // Socket 0 has no bad blocks and serves as the control: its translation must stay the
        // identity.
        Built(fx, {{}, c.bad});
        for (uint32_t i = 0; i < c.boot.size(); ++i) EXPECT_EQ(fx.Physical(1, i), c.boot[i]) << i;
        EXPECT_EQ(fx.Physical(1, 2006), c.maps[0]);
        EXPECT_EQ(fx.Physical(1, 2007), c.maps[1]);
        fx.WindowBlocks(2006, 2);
        // 43 entries are the 42 of the reserved area and the first one behind them, which must be
        // erased. They are read from the second copy.
        const std::vector<uint32_t> got = EntriesOf(fx, 1, 2006, 1, 43);
        for (const auto& [b, r] : c.repl) {
            // A bad map copy's block shows as the entry of its replacement;
            // any other block by the translation (past the map copies too,
            // where nothing is programmed).
            if (b == 2006 || b == 2007) {
                EXPECT_EQ(got[r - 2006], b) << b;
            } else {
                EXPECT_EQ(fx.Physical(1, b), r) << b;
            }
            // For a block of the reserved area, block 100 is looked up in its place, since logical
            // 2006 and 2007 are the map copies.
            EXPECT_EQ(fx.Physical(0, b < 2006 ? b : 100), b < 2006 ? b : 100u);
        }
        for (const auto& [j, v] : c.entries) EXPECT_EQ(got[j], v) << "entry " << j;
        const std::vector<uint32_t> ref = RefEntries(c.bad, 2048, 40, 2);
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 42), ref);
        EXPECT_EQ(got[42], 0xFFFFFFFFu);
        EXPECT_EQ(Bytes(fx.PageGet(2007, 0).ForSocket(1), 2112), RefPage(ref, 1, 0, 2048, 64, 1));
    }
}

TEST(AdiHiffs, MapPagesOfABadBlockGiveTheKnownChecksumsAndCodes) {
    SchemeFixture fx;
    Settings(fx);
    Built(fx, {{500}});
    fx.WindowBlocks(2006, 2);
    struct Want {
        std::vector<uint8_t> seq, sum, ecc;
    } want[2] = {{{0, 0, 0, 0}, {0x85, 0xC8, 0xB3, 0x86}, {0xFF, 0xFF, 0xCF}},
                 {{1, 0, 0, 0}, {0x86, 0xC8, 0xB3, 0x86}, {0xA9, 0x6A, 0x9A}}};
    // The copies differ in their sequence number, and the checksum rises by one with it, from 0x85
    // to 0x86 in its low byte. The code over the changed bytes differs too, so each copy has its
    // own expected values.
    for (uint32_t c = 0; c < 2; ++c) {
        const uint8_t* p = fx.PageGet(2006 + c, 0).ForSocket(0);
        // Entry 41 is block 2047, the first replacement handed out.
        EXPECT_EQ(LE32(p + 12 + 4 * 41), 500u);
        EXPECT_EQ(Bytes(p + 4, 4), want[c].seq);
        EXPECT_EQ(Bytes(p + 508, 4), want[c].sum);
        EXPECT_EQ(Bytes(p + 2048, 8), std::vector<uint8_t>(8, 0xFF));
        EXPECT_EQ(Bytes(p + 2048 + 8, 3), want[c].ecc);
        // Spare bytes 12 to 14 hold FF FF 00, the same three values that ECC_SpareGen gives for
        // six erased bytes.
        EXPECT_EQ(Bytes(p + 2048 + 11, 5), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x00, 0xFF}));
    }
}

TEST(AdiHiffs, ACopyOfMoreThan120EntriesTakesTwoPages) {
    SchemeFixture fx;
    // 200 allowed bad blocks and two copies make 202 entries. A page takes 120, so 82 go to a
    // second page.
    fx.geometry.blk_bad_max = 200;
    Settings(fx);
    BBMgr_ADI_HiFFS* h = Built(fx, {{100}});
    EXPECT_EQ(h->MapPagesPerCopy(), 2u);
    // 202 reserved blocks: 1846 data blocks, the image's, then the copies.
    constexpr uint32_t first = 1846;
    EXPECT_EQ(h->NumBlocksProgGet(), first + 2);
    fx.WindowBlocks(first - 1, 3);
    const testsupport::PageData data = fx.PageGet(first - 1, 0);
    EXPECT_EQ(data.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(data.ForSocket(0), first - 1, 0));
    const std::vector<uint32_t> e = RefEntries({100}, 2048, 200, 2);
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint32_t p = 0; p < 2; ++p) {
            const uint8_t* d = fx.PageGet(first + c, p).ForSocket(0);
            // The sequence number runs on through the copies: pages 0 and 1 of the second copy
            // carry 2 and 3. The next word starts again at 0 in each copy.
            EXPECT_EQ(LE32(d + 4), p + 2 * c);
            EXPECT_EQ(LE32(d + 8), p);
            EXPECT_EQ(Bytes(d, 2112), RefPage(e, c, p, 2048, 64, 1));
        }
        EXPECT_EQ(fx.PageGet(first + c, 2).mode, BadBlockMgr::DATA_MODE_SHARED);
    }
    // The second page starts with entry 120, so entry 201 is at index 81 there. It stands for
    // block 1846 + 201 = 2047, the replacement of block 100.
    const uint8_t* p1 = fx.PageGet(first, 1).ForSocket(0);
    EXPECT_EQ(LE32(p1 + 12 + 4 * 81), 100u);  // entry 201, the last: block 2047
    EXPECT_EQ(LE32(p1 + 12 + 4 * 82), 0xFFFFFFFFu);
}

TEST(AdiHiffs, OnA16BitBusTheCodeUsesItsTableAndThePageIsExchangedByTheFlag) {
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        SchemeFixture fx;
        // The page and spare sizes count 16-bit words here, so a page is still 2048 + 64 bytes.
        fx.geometry.data_width = 16;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        fx.Host().DataFlagSet(8, flag);
        Settings(fx);
        Built(fx, {{500}});
        fx.WindowBlocks(2006, 2);
        std::vector<uint8_t> want = RefPage(RefEntries({500}, 2048, 40, 2), 0, 0, 2048, 64, 2);
        // With the flag at 0 the bytes of each word are exchanged over the whole page, spare area
        // included; with 1 the reference order stands.
        if (flag == 0)
            for (size_t i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
        EXPECT_EQ(Bytes(fx.PageGet(2006, 0).ForSocket(0), 2112), want);
    }
}

TEST(AdiHiffs, MakeEccAndTheSpareCheckBytesGiveTheKnownValues) {
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE(int(width));
        SchemeFixture fx;
        if (width == 16) {
            fx.geometry.data_width = 16;
            fx.geometry.page_size = 1024;
            fx.geometry.spare_size = 32;
        }
        Settings(fx);
        fx.Construct(kId);
        std::vector<uint8_t> s(512, 0x00);
        // 512 bytes are 2^12 bits, which takes 12 pairs of parity bits or 24 bits in all. Setting
        // the very first bit changes one bit of each pair, so every 0xFF becomes 0xAA. Both bus
        // widths give the same three bytes.
        s[0] = 0x01;
        uint8_t e[3];
        fx.SchemeAs<BBMgr_ADI_HiFFS>()->MakeECC(s.data(), e);
        EXPECT_EQ(Bytes(e, 3), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA}));
        for (uint8_t fill : {0x00, 0xFF}) {
            fx.SchemeAs<BBMgr_ADI_HiFFS>()->MakeECC(std::vector<uint8_t>(512, fill).data(), e);
            EXPECT_EQ(Bytes(e, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
        }
    }
    const uint8_t erased[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t check[3];
    BBMgr_ADI_HiFFS::ECC_SpareGen(erased, check);
    EXPECT_EQ(Bytes(check, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0x00}));
}

TEST(AdiHiffs, ASocketWithMoreBootBadBlocksThanPaddingFailsAlone) {
    SchemeFixture fx;
    Settings(fx);
    // Three bad blocks leave five good ones in the boot area where six are needed. Block 9 of
    // socket 2 lies behind the boot area and is simply replaced.
    Built(fx, {{}, {1, 2, 3}, {0 + 9}});
    EXPECT_TRUE(fx.EventLogHas(
        "There are too many bad blocks in boot partition on the device need:2 blocks of padding "
        "on DUT3 \n"));
    const auto& reports = fx.Host().FailReports();
    ASSERT_EQ(reports.size(), 1u);
    // The mask has the bit of the socket's index, while the message counts the other way: index 1
    // is DUT3 and index 3 is DUT1.
    EXPECT_EQ(reports[0].dutMask, 0x2);
    // The host went on: the others have their maps.
    EXPECT_EQ(fx.Physical(2, 9), 2047u);
}

TEST(AdiHiffs, ASocketWhoseReplacementsWouldReachItsMapBlocksFailsAlone) {
    // A bad first reserved block moves the maps up and takes a replacement
    // itself: with 39 more bad data blocks the last replacement meets them.
    std::set<uint32_t> bad = {2006};
    // With block 2006 these are 40 bad blocks, as many as the device allows. Replacements run from
    // 2047 down to 2008, but the map copies have moved to 2007 and 2008, so the last one collides.
    for (uint32_t b = 100; b < 139; ++b) bad.insert(b);
    {
        SchemeFixture fx;
        Settings(fx);
        Built(fx, {{}, {}, {}, bad});
        EXPECT_TRUE(fx.EventLogHas(
            "Reserved area too small for the map blocks and the replacements of 40 bad blocks on "
            "DUT1 \n"));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x8);
    }
    // One bad block fewer fits.
    bad.erase(138);
    SchemeFixture fx;
    Settings(fx);
    Built(fx, {{}, {}, {}, bad});
    EXPECT_TRUE(fx.Host().FailReports().empty());
    EXPECT_EQ(fx.Physical(3, 137), 2010u);
    fx.WindowBlocks(2006, 2);
    EXPECT_EQ(Entry(fx.PageGet(2006, 0).ForSocket(3), 2009 - 2006), 2006u);
    EXPECT_EQ(fx.Physical(3, 2007), 2008u);
}

TEST(AdiHiffs, AShorterImageHasItsMapCopiesRightAfterItsDataInBothNumberings) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 60;
    Settings(fx, 3, 4);
    // 60 image blocks less 40 + 3 reserved ones leave 17 for data. Logically the copies are blocks
    // 17 to 19, but physically they stay at the start of the device's reserved area, 2048 - 43 =
    // 2005.
    BBMgr_ADI_HiFFS* h = Built(fx, {{20}});
    // 17 data blocks, then the three copies.
    EXPECT_EQ(h->NumBlocksProgGet(), 20u);
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(fx.Physical(0, 17 + c), 2005 + c);
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, 17 + c), 1);
        EXPECT_EQ(fx.Host().FlagCommittedGet(0, 17 + c), 1);
    }
    EXPECT_EQ(fx.Physical(0, 16), 16u);
    EXPECT_EQ(fx.Physical(0, 20), 2047u);  // replaced, but beyond the programmed blocks
    fx.WindowBlocks(16, 4);
    EXPECT_EQ(fx.PageGet(16, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(16, 0).ForSocket(0), 16, 0));
    EXPECT_EQ(fx.PageGet(17, 0).mode, BadBlockMgr::DATA_MODE_PER_SKT);
    EXPECT_EQ(LE32(fx.PageGet(17, 0).ForSocket(0) + 4), 0u);
    EXPECT_EQ(fx.PageGet(19, 0).mode, BadBlockMgr::DATA_MODE_PER_SKT);
    // Each copy takes a single page for its 43 entries, so the sequence number equals the number
    // of the copy.
    EXPECT_EQ(LE32(fx.PageGet(19, 0).ForSocket(0) + 4), 2u);
}

TEST(AdiHiffs, SettingsAndLayoutsThatCannotBeBuiltAreRefused) {
    struct Case {
        const char* what;
        std::map<std::string, uint32_t> settings;
        uint32_t img, max;
        const char* message;
    };
    // The huge copy count would wrap a 32-bit sum: 0xFFFFFFF0 + 40 is 24, which looks harmless,
    // yet it has to be refused. The last image is one block short: the boot area's 8 and the 42
    // reserved blocks need 50.
    const Case cases[] = {
        {"no HiFFS Version",
         {{"BootCode SizeBlock", 6}},
         2048,
         40,
         "Missing parameter: HiFFS Version"},
        {"no BootCode SizeBlock",
         {{"HiFFS Version", 2}},
         2048,
         40,
         "Missing parameter: BootCode SizeBlock"},
        {"boot code longer than the boot area",
         {{"HiFFS Version", 2}, {"BootCode SizeBlock", 9}},
         2048,
         40,
         "Unexpected setting for BB: BootCode SizeBlock = 9, the boot area has 8 blocks"},
        {"more map copies than the device",
         {{"HiFFS Version", 0xFFFFFFF0u}, {"BootCode SizeBlock", 6}},
         2048,
         40,
         "RBA area exceeds device size."},
        {"an image too short for the reserved area",
         {{"HiFFS Version", 2}, {"BootCode SizeBlock", 6}},
         49,
         40,
         "Unexpected setting for BB: HiFFS Version = 2, an image of 49 blocks has no room for the "
         "boot area and the reserved area of 42 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = c.img;
        fx.geometry.blk_bad_max = c.max;
        // Only the listed settings are made, so one that is left out is really absent and not
        // zero.
        for (const auto& [n, v] : c.settings) fx.Set(n, v);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        // The refusal comes out of the construction itself, before the host's block flags are
        // touched.
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}
