// "Samsung GBBM2" on the scheme fixture: the special blocks and replacements
// of each socket, the layout checks, and the page-control and block-map pages
// with their spare bytes and placement for each page size.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/schemes/gbbm/BBMgr_GBBM2.h"
#include "tests/bbm/schemes/gbbm/GbbmAreas.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/SchemeLimitCheck.h"
#include "alg/include/ResultCodes.h"

using gbbm_test::Areas;
using gbbm_test::AreasSet;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 33;

// Geometry that differs from the fixture's defaults has to be set before this call. Construct
// reads the area settings and refuses a layout that does not fit, so AreasSet comes first. Bad
// blocks come afterwards, between Build and Scan.
BBMgr_GBBM2* Build(SchemeFixture& fx, const Areas& a) {
    AreasSet(fx, a);
    fx.Construct(kId);
    return fx.SchemeAs<BBMgr_GBBM2>();
}

// The replacement the scheme's list gives a block. Only for blocks that are
// no logical block (inside the RBA, below the UBA): on this system's device
// the maps that would name them are built but not placed.
uint32_t ReplacementOf(const BBMgr_GBBM2* g, int s, uint32_t block) {
    // A linear search of the socket's list. A block that is not listed gives 0xFFFFFFFF, which is
    // no block number of these devices, so a missing entry fails the comparison instead of
    // matching by chance.
    for (uint32_t i = 0; i < g->m_bad_blk_cnt[s]; ++i)
        if (g->m_bad_blk_list[s][i].dwBlock == block) return g->m_bad_blk_list[s][i].dwReplacement;
    return 0xFFFFFFFFu;
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// Stands for "erased" throughout these tests. It is also true for n = 0, so a caller has to pass
// the real length for the check to mean something.
bool AllFF(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

// The page-control record as the target reads it.
std::vector<uint8_t> ControlRecord(const char* sig, uint32_t block) {
    // Takes exactly eight characters of sig, without a terminator, so a shorter string must not be
    // passed. The whole record is 20 bytes: signature, 1 and the block as 16-bit values with the
    // low byte first, then eight zeros. Block 2002 (0x07D2) is stored as D2 07.
    std::vector<uint8_t> r(sig, sig + 8);
    r.push_back(1);
    r.push_back(0);
    r.push_back(uint8_t(block));
    r.push_back(uint8_t(block >> 8));
    r.insert(r.end(), 8, 0x00);
    return r;
}

}  // namespace

TEST(Gbbm2Areas, SpecialBlocksAndReplacementsFollowEachSocketsBadBlocks) {
    // One layout and the bad blocks of socket 1, with the physical blocks expected for its three
    // special blocks. Socket 0 gets no bad blocks and serves as the reference.
    struct Case {
        const char* what;
        Areas areas;
        std::set<uint32_t> bad;
        uint32_t upcb1, upcb2, lpcb;
        std::map<uint32_t, uint32_t> replaced;  // listed block -> replacement
    };
    // The braces of areas give UBA start, unlocked start, RBA start and RBA size; empty braces
    // mean 0, 1000, 2000 and 48. Bad blocks are served in ascending order from two ends of the
    // RBA. With {5, 9, 2046, 1200, 2002}, the locked side starts at 2046, finds it bad and gives 5
    // -> 2045 and 9 -> 2044; the unlocked side starts at 2002, finds it bad and gives 1200 ->
    // 2003. A bad RBA block is listed as its own replacement.
    const Case cases[] = {
        {"no bad blocks", {}, {}, 2000, 2001, 2047, {}},
        {"a bad first RBA block keeps itself", {}, {2000}, 2001, 2002, 2047, {{2000, 2000}}},
        {"a bad last block moves the LPCB and the locked replacements",
         {},
         {5, 2047},
         2000,
         2001,
         2046,
         {{5, 2045}, {2047, 2047}}},
        {"locked-area blocks count down from below the LPCB",
         {},
         {5, 9},
         2000,
         2001,
         2047,
         {{5, 2046}, {9, 2045}}},
        {"unlocked-area blocks count up from above UPCB #2",
         {},
         {1200, 1300},
         2000,
         2001,
         2047,
         {{1200, 2002}, {1300, 2003}}},
        {"a bad block inside the replacement range is passed over",
         {},
         {5, 9, 2046, 1200, 2002},
         2000,
         2001,
         2047,
         {{5, 2045}, {9, 2044}, {1200, 2003}, {2002, 2002}, {2046, 2046}}},
        {"a block below the UBA takes a replacement too",
         {100, 1000, 2000, 48},
         {50, 150},
         2000,
         2001,
         2047,
         {{50, 2046}, {150, 2045}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 2048;
        BBMgr_GBBM2* g = Build(fx, c.areas);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        // Logical blocks L, L + 1 and L + 2 land on the socket's UPCB #1,
        // UPCB #2 and LPCB.
        const uint32_t L = 2048 - c.areas.uba - c.areas.rbaSize;
        // With the default areas L is 2048 - 0 - 48 = 2000. With the UBA at 100 it is 1900, and
        // these three logical blocks still land at the RBA, because physical numbers are counted
        // from the UBA.
        EXPECT_EQ(fx.Physical(1, L), c.upcb1);
        EXPECT_EQ(fx.Physical(1, L + 1), c.upcb2);
        EXPECT_EQ(fx.Physical(1, L + 2), c.lpcb);
        for (const auto& [b, r] : c.replaced) {
            // Only blocks from the UBA up to the RBA have a logical number to translate. In the
            // case with the UBA at 100, block 150 is asked for as logical 50 and gives 2045, while
            // block 50 lies below the UBA and can only be looked up in the list, which gives 2046.
            if (b >= c.areas.uba && b < c.areas.rbaStart)
                EXPECT_EQ(fx.Physical(1, b - c.areas.uba), r) << b;
            else
                EXPECT_EQ(ReplacementOf(g, 1, b), r) << b;
        }
        // The socket without bad blocks keeps the plain layout.
        EXPECT_EQ(fx.Physical(0, L), 2000u);
        EXPECT_EQ(fx.Physical(0, L + 1), 2001u);
        EXPECT_EQ(fx.Physical(0, L + 2), 2047u);

        // The three special blocks are programmed but not read back, so the two counts differ by
        // 3.
        ASSERT_EQ(g->NumBlocksProgGet(), L + 3);
        ASSERT_EQ(g->NumBlocksReadGet(), L);
        for (uint32_t l : {0u, 5u, 9u, 50u, 1100u, 1200u, 1300u, L - 1}) {
            if (l >= L) continue;
            // Without a replacement the mapping is one to one, shifted by the UBA start. With the
            // UBA at 100, logical 0 is block 100, and logical 50 is block 150, which was replaced
            // by 2045.
            const uint32_t p = c.areas.uba + l;
            const auto it = c.replaced.find(p);
            EXPECT_EQ(fx.Physical(1, l), it == c.replaced.end() ? p : it->second) << l;
            EXPECT_EQ(fx.Physical(0, l), p) << l;
        }
        // Translate answers for all four sockets at once. Only socket 1 has bad blocks, so the
        // other three entries must stay at 2000 whatever socket 1 needs.
        EXPECT_EQ(fx.Translate(L), (std::array<uint32_t, 4>{2000, c.upcb1, 2000, 2000}));
        EXPECT_EQ(fx.Physical(1, L + 1), c.upcb2);
        EXPECT_EQ(fx.Physical(1, L + 2), c.lpcb);
        // L + 3 is the first logical block after the LPCB and equals the program count, so it has
        // to raise an error instead of giving a block.
        EXPECT_EQ(RaisedBy([&] { fx.Translate(L + 3); }).code, host_error::kOutsideImage);
    }
}

TEST(Gbbm2Areas, TheRbaLessItsThreeSpecialBlocksIsEachSocketsBadBlockLimit) {
    // The last bad block of unlocked blocks 1000.. of socket entry 2 takes
    // the block below the LPCB.
    for (const uint32_t rbaSize : {48u, 100u}) {
        // Two blocks at the start of the RBA and one at its end are not available as replacements.
        // For 48 blocks that leaves 2002 to 2046, which is 45; for 100 blocks it leaves 1950 to
        // 2046, which is 97.
        const uint32_t limit = rbaSize - 3;
        SCOPED_TRACE("RBA of " + std::to_string(rbaSize) + " blocks");
        limitcheck::ExpectBadBlockLimit(
            [&](SchemeFixture& f) {
                // The RBA start follows from its size, because the layout check wants the RBA to
                // end exactly with the device. All bad blocks are in the unlocked area, so
                // replacements are taken upwards and the last permitted one, 1044 for an RBA of
                // 48, reaches 2046.
                Build(f, {0, 1000, 2048 - rbaSize, rbaSize});
            },
            2, limitcheck::Run(1000, limit), 1000 + limit,
            "To many bad blocks on Skt2, need:" + std::to_string(limit + 2) + " blocks",
            [&](SchemeFixture& f) { EXPECT_EQ(f.Physical(2, 1000 + limit - 1), 2046u); });
    }
}

TEST(Gbbm2Areas, TheSpecialBlocksAreFlaggedForProgramAndErase) {
    SchemeFixture fx;
    // The image is much shorter than the device here. The special blocks follow the image's size,
    // so they are logical blocks 52 to 54 although the RBA itself starts at physical block 2000.
    fx.geometry.img_blocks = 100;
    Build(fx, {0, 20, 2000, 48});
    const uint32_t L = 100 - 48;
    // There is no Scan before these checks: construction alone has to set the flags, on a socket
    // with no bad blocks reported as well as on the others.
    for (uint32_t b = L; b < L + 3; ++b) {
        EXPECT_EQ(fx.Host().FlagGet(1, b), 1) << b;
        EXPECT_EQ(fx.Host().FlagGet(0, b), 1) << b;
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), 1) << b;
    }
    EXPECT_TRUE(fx.EventLogHas("m_usRBAStartNo=2000, m_usRBABlkAmount=48"));
    EXPECT_TRUE(fx.EventLogHas("m_usUBAStartNo=0"));
    EXPECT_TRUE(fx.EventLogHas("m_UnlockedAreaStartBlk=20"));
}

TEST(Gbbm2Areas, LayoutsThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        Areas areas;
        uint32_t imgBlocks;
        const char* message;  // null: accepted
    };
    // Most refused cases sit right at their limit: 2001 + 48 is one block too many, 1999 + 48 is
    // one short of the end, and an image of 57 blocks misses the required 10 + 48 by one. The
    // order of the checks matters too. A UBA at 2048 also lies past the RBA start, yet the device
    // size message is expected, so that check has to come first. The RBA of two blocks does end
    // with the device, so its size alone is at fault.
    const Case cases[] = {
        {"the unlocked area may start at the UBA start", {100, 100, 2000, 48}, 2048, nullptr},
        {"image larger than the device", {}, 2049, "Image blks exceed device blks"},
        {"UBA beyond the device", {2048, 2048, 2000, 48}, 2048, "UBA area exceeds device size."},
        {"RBA past the end", {0, 10, 2001, 48}, 2048, "RBA area exceeds device size."},
        {"RBA larger than the device", {0, 10, 0, 2049}, 2048, "RBA area exceeds device size."},
        {"RBA short of the end",
         {0, 10, 1999, 48},
         2048,
         "RBA area is not at the end of the device"},
        {"UBA inside the RBA", {2010, 2010, 2000, 48}, 2048, "UBA start block is in RBA area."},
        {"unlocked below the UBA",
         {100, 99, 2000, 48},
         2048,
         "Start of second partition is below UBA start"},
        {"unlocked at the RBA start",
         {0, 2000, 2000, 48},
         2048,
         "Start of second partition overlaps with RBA area"},
        {"an RBA of two blocks has no room for the page control blocks",
         {0, 10, 2046, 2},
         2048,
         "Unexpected setting for BB: RBA area: Number of blocks = 2, the page control blocks need "
         "3"},
        {"an image that ends before the RBA size past the UBA",
         {10, 20, 2000, 48},
         57,
         "Image blks 57 do not reach past UBA start 10 and RBA size 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = c.imgBlocks;
        // The settings are made outside RaisedBy, so a caught error can only come from Construct.
        AreasSet(fx, c.areas);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        if (c.message == nullptr) {
            EXPECT_EQ(e.code, 0u) << e.message;
            continue;
        }
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(Gbbm2Areas, EveryAreaSettingIsRequired) {
    for (const char* name :
         {"Unlocked area: Start block", "RBA area: Start block", "RBA area: Number of blocks",
          "UBA area: Start block", "OS: Start block", "OS: Number of blocks"}) {
        SCOPED_TRACE(name);
        SchemeFixture fx;
        AreasSet(fx, {});
        // All six settings are made first and then one is taken away, so the message can name only
        // that one. The two OS settings are 0 in these layouts but still have to be present.
        fx.Host().SettingRemove(name);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, std::string("Missing parameter: ") + name);
    }
}

// 512-byte pages on an 8-bit bus: 32 pages of 512 + 16 bytes a block.
void SmallPages(SchemeFixture& fx) {
    // Call this before Build, since the scheme is constructed for the geometry it finds. With an
    // RBA of 48 blocks and the UBA at 0, the image of 100 blocks puts the special blocks at
    // logical 52, 53 and 54.
    fx.geometry.pages_per_blk = 32;
    fx.geometry.page_size = 512;
    fx.geometry.spare_size = 16;
    fx.geometry.img_blocks = 100;
}

// Gives a test a scheme that is constructed but not scanned. The test still has to set its bad
// blocks, scan and choose a request window before it asks for pages.
class Gbbm2SmallPages : public ::testing::Test {
protected:
    void SetUp() override {
        SmallPages(fx);
        g = Build(fx, {0, 20, 2000, 48});
        L = 100 - 48;
    }
    SchemeFixture fx;
    BBMgr_GBBM2* g = nullptr;
    uint32_t L = 0;
};

TEST_F(Gbbm2SmallPages, PagesCarryTheControlRecordsTheMapsAndTheirSpareBytes) {
    // Socket 1: block 2000 bad (UPCB #2 on 2002), locked blocks 5 and 9, an
    // unlocked block 30. Socket 0 has none.
    fx.BadBlocksSet(1, {5, 9, 30, 2000});
    // The bad blocks must be known before this scan, which works out the replacements that the
    // control records and maps carry.
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 100);
    const uint32_t pageBytes = 528;

    // One page as one socket should receive it. An empty spare03 means that the spare area has no
    // page address, so the bytes that follow it move up to byte 0.
    struct Expect {
        uint32_t block, page;
        int socket;
        std::vector<uint8_t> main;     // leading main bytes, then 0xFF
        std::vector<uint8_t> spare03;  // spare bytes 0..2 (or 0..2 = FE FF FF for the locked map)
    };
    // 00 FA 00 = page 64000 (RBA start x 32); 02 FA 00 its UBMP; E0 FF 00 the last block's.
    const std::vector<uint8_t> upcbAddr = {0x00, 0xFA, 0x00}, ubmpAddr = {0x02, 0xFA, 0x00},
                               lpcbAddr = {0xE0, 0xFF, 0x00};
    // Map entries hold the bad block and its replacement less the RBA start. On socket 1 the bad
    // block 2000 moves the UPCBs to 2001 and 2002, so block 30 gets 2003, stored as 3. Blocks 5
    // and 9 get 2046 and 2045, stored as 0x2E and 0x2D. A socket without bad blocks has the four
    // header bytes alone. The page address in the spare area does not follow a moved block: socket
    // 1 still carries page 64000, and page 1 carries the same address as page 0.
    const Expect pages[] = {
        {L, 0, 1, ControlRecord("ULOCKPCH", 2002), upcbAddr},
        {L, 1, 0, ControlRecord("ULOCKPCH", 2001), upcbAddr},
        {L, 4, 1, {0xFE, 0xFC, 0x01, 0x00, 30, 0, 3, 0}, ubmpAddr},
        {L, 31, 0, {0xFE, 0xFC, 0x01, 0x00}, ubmpAddr},
        {L + 2, 0, 1, ControlRecord("LOCKPCHD", 2047), lpcbAddr},
        {L + 2, 5, 1, {0xFE, 0xFC, 0x01, 0x00, 5, 0, 0x2E, 0, 9, 0, 0x2D, 0}, {}},
    };
    for (const Expect& e : pages) {
        SCOPED_TRACE("block " + std::to_string(e.block) + " page " + std::to_string(e.page) +
                     " socket " + std::to_string(e.socket));
        const PageData d = fx.PageGet(e.block, e.page);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        const uint8_t* p = d.ForSocket(e.socket);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p, e.main.size()), e.main);
        EXPECT_TRUE(AllFF(p + e.main.size(), 512 - e.main.size()));
        // EccGen3 leaves its result in the global ecc_gen, so it has to run on this page's main
        // bytes before the expected spare bytes are put together from that array.
        EccGen3(p, false);
        std::vector<uint8_t> spare = e.spare03;
        spare.insert(spare.end(),
                     {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00, 0x00});
        // With an address 3 + 8 = 11 bytes are set, without one 8; the rest up to 16 stays erased.
        spare.resize(16, 0xFF);
        EXPECT_EQ(Bytes(p + 512, 16), spare);
    }
    // UPCB #1 pages 2-3 and all of UPCB #2 are blank; LPCB pages 2-3 the image's.
    for (uint32_t page : {2u, 3u}) {
        const PageData d = fx.PageGet(L, page);
        // Check this page before asking for the next one, because the scheme builds its pages in
        // the same buffer and the pointers in d may then show other bytes.
        EXPECT_TRUE(AllFF(d.ForSocket(1), pageBytes));
        const PageData i = fx.PageGet(L + 2, page);
        EXPECT_TRUE(fx.PageIs(i.ForSocket(1), L + 2, page));
    }
    for (uint32_t page : {0u, 5u, 31u})
        EXPECT_TRUE(AllFF(fx.PageGet(L + 1, page).ForSocket(1), pageBytes));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(7, 3).ForSocket(2), 7, 3));
    // The window reaches to block 99, so it is the end of the programmed blocks, logical 54, that
    // makes block 55 fail. Page 32 below is one past the last page of a block.
    EXPECT_EQ(RaisedBy([&] { fx.PageGet(L + 3, 0); }).code, host_error::kOutsideImage);
    EXPECT_EQ(RaisedBy([&] { fx.PageGet(L, 32); }).code, host_error::kOutsideImage);
    // Every page is written with its spare area.
    EXPECT_EQ(g->NumWordsProgPerPageGet(0, 0), 528u);
    EXPECT_EQ(g->NumWordsProgPerPageGet(L, 0), 528u);
    EXPECT_EQ(g->NumWordsReadPerPageGet(0, 0), 528u);
}

TEST(Gbbm2Maps, TheMapFillsOneSectorAndMoreListedBlocksFailTheSocket) {
    struct Case {
        uint32_t bad;  // locked-area bad blocks 0 .. bad - 1 of socket 2 ... from block 1
        bool fails;
    };
    // A sector of 512 bytes with a 4-byte header has room for (512 - 4) / 4 = 127 entries of four
    // bytes, so 127 fits and 128 does not.
    for (const Case c : {Case{127, false}, Case{128, true}}) {
        SCOPED_TRACE(c.bad);
        SchemeFixture fx2;
        SmallPages(fx2);
        fx2.geometry.img_blocks = 400;
        // An RBA of 348 blocks keeps the bad block limit out of the way: 345 replacements are
        // available, so with 128 bad blocks the map's size is the only thing that can fail. L is
        // 400 - 348 = 52.
        Build(fx2, {0, 1000, 1700, 348});
        std::set<uint32_t> bad;
        for (uint32_t b = 1; b <= c.bad; ++b) bad.insert(b);
        fx2.BadBlocksSet(2, bad);
        ASSERT_EQ(fx2.Scan(), 0);
        // The locked map on page 4 of the LPCB (logical L + 2 = 54).
        fx2.WindowBlocks(0, 2);
        const PageData d = fx2.PageGet(54, 4);
        const uint8_t* map = d.ForSocket(2);
        ASSERT_NE(map, nullptr);
        // The scan above still returned 0, because the host's default answer lets the run go on.
        // Only socket 2 is reported, and its map page is left blank instead of holding the first
        // 127 entries.
        if (c.fails) {
            EXPECT_TRUE(fx2.EventLogHas("Map table is too small for 128 blocks on DUT2 \n"));
            ASSERT_EQ(fx2.Host().FailReports().size(), 1u);
            EXPECT_EQ(fx2.Host().FailReports()[0].dutMask, 1u << 2);
            EXPECT_TRUE(AllFF(map, 528));
        } else {
            // Block n gets 2047 - n here, as replacements count down from 2046. Entry 126 starts
            // at byte 4 + 126 * 4 = 508 and names block 127, whose replacement 1920 is stored as
            // 220.
            EXPECT_TRUE(fx2.Host().FailReports().empty());
            // Entry 126 ends at byte 511: block 127 replaced by 2047 - 127.
            EXPECT_EQ(Bytes(map + 508, 4),
                      (std::vector<uint8_t>{127, 0, uint8_t(2047 - 127 - 1700), 0}));
        }
    }
}

TEST(Gbbm2Maps, AnEndAnswerToTheMapFailureEndsTheScan) {
    SchemeFixture fx2;
    SmallPages(fx2);
    fx2.geometry.img_blocks = 400;
    Build(fx2, {0, 1000, 1700, 348});
    std::set<uint32_t> bad;
    for (uint32_t b = 1; b <= 128; ++b) bad.insert(b);
    fx2.BadBlocksSet(0, bad);
    // The same overflow as in the test before, but the host now answers the failure with 0, which
    // makes Scan return 1. The policy has to be in place before the scan, as the failure is
    // reported during it.
    fx2.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
    EXPECT_EQ(fx2.Scan(), 1);
}

TEST(Gbbm2Pages, SixteenBitPagesAreStoredWithTheirWordsSwappedWhenTheHostAsks) {
    struct Case {
        int dataFlag;
        std::vector<uint8_t> upcb;
        std::vector<uint8_t> map;
    };
    // The two cases hold the same bytes with each pair exchanged. Block 2001 (0x07D1) is D1 07
    // with flag 1 and 07 D1 with flag 0, and the signature's "UL" becomes "LU".
    const Case cases[] = {
        {1, {'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 0xD1, 0x07}, {0xFE, 0xFC, 0x01, 0x00}},
        {0, {'L', 'U', 'C', 'O', 'P', 'K', 'H', 'C', 0, 1, 0x07, 0xD1}, {0xFC, 0xFE, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataFlag);
        SchemeFixture fx;
        fx.geometry.pages_per_blk = 32;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        fx.geometry.data_width = 16;
        fx.geometry.img_blocks = 100;
        // The flag is set before the scheme is built and scanned, so that it already holds when
        // the pages are assembled.
        fx.Host().DataFlagSet(8, c.dataFlag);
        Build(fx, {0, 20, 2000, 48});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 100);
        const uint32_t L = 52;
        // Page sizes are given in words, so on this bus the 512 + 16 words are 1024 main bytes and
        // 32 spare bytes, and the spare area starts at byte 1024. Both checks on upcb come before
        // the next PageGet, which may reuse the buffer.
        const uint8_t* upcb = fx.PageGet(L, 0).ForSocket(3);
        EXPECT_EQ(Bytes(upcb, 12), c.upcb);
        // No code on a 16-bit bus: the spare area stays erased.
        EXPECT_TRUE(AllFF(upcb + 1024, 32));
        EXPECT_EQ(Bytes(fx.PageGet(L, 4).ForSocket(3), 4), c.map);
    }
}

TEST(Gbbm2Pages, PagesOfThisDeviceAreBuiltButNotPlaced) {
    SchemeFixture fx;  // 2048 + 64 bytes on an 8-bit bus
    BBMgr_GBBM2* g = Build(fx, {0, 1000, 2000, 48});
    fx.BadBlocksSet(0, {7});
    ASSERT_EQ(fx.Scan(), 0);
    // No page of the special blocks is handed out on this device: only the
    // buffers show what was built.
    EXPECT_EQ(Bytes(g->m_pUPCBBuf[0], 12), Bytes(ControlRecord("ULOCKPCH", 2001).data(), 12));
    // The spare area follows the 2048 main bytes. Only its sixth byte differs from 0xFF, and the
    // check after this one covers the remaining 64 - 8 = 56 bytes.
    EXPECT_EQ(Bytes(g->m_pUPCBBuf[0] + 2048, 8),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}));
    EXPECT_TRUE(AllFF(g->m_pUPCBBuf[0] + 2056, 56));
    EXPECT_EQ(Bytes(g->m_pLBMPBuf[0], 8),
              (std::vector<uint8_t>{0xFE, 0xFC, 0x01, 0x00, 7, 0, 46, 0}));
    fx.WindowBlocks(0, 4);
    // Ordinary blocks are still served from the image; it is only the request for a special block
    // below that raises an error.
    EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 0).ForSocket(0), 1, 0));
    const ProgAPIError e = RaisedBy([&] { fx.PageGet(2000, 0); });
    EXPECT_EQ(e.code, host_error::kAlgInternal);
    EXPECT_EQ(e.message, "Under development.");
}

TEST(Gbbm2Pages, PageSizesWithoutALayoutAreRefused) {
    struct Case {
        uint32_t pageWords, spareWords;
        uint8_t width;
        bool atScan;  // refused when the pages are built
        const char* message;
    };
    // On an 8-bit bus a word is one byte, so these are main and spare sizes in bytes. The first
    // two are refused by Scan. The third passes the scan and fails only when a page of a special
    // block is requested.
    const Case cases[] = {
        {256, 8, 8, true, "Under development."},
        {4096, 128, 8, true, "Not defined spare area."},
        {1024, 32, 8, false, "Under development."},  // 1024 main bytes: no assembly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageWords);
        SchemeFixture fx;
        fx.geometry.page_size = c.pageWords;
        fx.geometry.spare_size = c.spareWords;
        fx.geometry.data_width = c.width;
        fx.geometry.img_blocks = 100;
        Build(fx, {0, 20, 2000, 48});
        // RaisedBy gives code 0 when nothing was raised. For the size that passes the scan, e is
        // then replaced by the error of the page request, so the checks at the end serve both ways
        // of failing.
        ProgAPIError e = RaisedBy([&] { fx.Scan(); });
        if (!c.atScan) {
            ASSERT_EQ(e.code, 0u) << e.message;
            fx.WindowBlocks(0, 100);
            e = RaisedBy([&] { fx.PageGet(52, 0); });
        }
        EXPECT_EQ(e.code, host_error::kAlgInternal);
        EXPECT_EQ(e.message, c.message);
        if (c.pageWords == 4096) {
            EXPECT_NE(fx.DebugOutput().find("m_page_size = 4096\n"), std::string::npos);
        }
    }
}

TEST(GbbmRegistrations, EachSchemeAnswersWithItsNameFileAndDestructorLine) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        const char* dtor;
    };
    // The strings are compared exactly, and they do not follow one pattern: for id 111 the file
    // has a path and an extension, and the name in the destructor line is spelled differently from
    // the file's.
    const Case cases[] = {
        {33, "Samsung GBBM2", "BBMgr_GBBM2", "BBMgr_GBBM2: dtor\n"},
        {28, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB", "BBMgr_GBBM2_UPCB: dtor\n"},
        {16, "Samsung Windows CE style", "BBMgr_SamMS", "BBMgr_SamMS: dtor\n"},
        {111, "Samsung PocketMory Filesystem", "..\\BBMgr_SAM_PocketMory.cpp",
         "BBMgr_SAMSUNG_Pocketmory: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback found by id is asked directly, so the name and file answers need no scheme
        // object.
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), c.file);
        SchemeFixture fx;
        // Only the handling type is set, no areas, since the object is just created and destroyed.
        // Release has to come before the output is searched, because the line appears when the
        // scheme is destroyed.
        fx.Set("Bad block handling type", c.id);
        fx.ConstructOnly();
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(c.dtor), std::string::npos);
    }
}
