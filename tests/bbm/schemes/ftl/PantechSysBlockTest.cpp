// "Pantech Bad Block Management" (118): the three areas and their skip
// placement, the flags of their unused rests, the system block of every
// socket byte for byte (worked out in PantechRef.h), the settings and
// geometries it refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/ftl/PantechRef.h"
#include "tests/support/SchemeChecks.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 118;
const char* const kBoot = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const kData1 = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const kData2 = "Pantech_Skip: Data 2 Size (in blocks)";

void Sizes(SchemeFixture& fx, uint32_t boot, uint32_t d1, uint32_t d2) {
    fx.Set(kBoot, boot);
    fx.Set(kData1, d1);
    fx.Set(kData2, d2);
}

// The eight written pages of the socket's system block, as PageDataGet hands
// them out.
std::vector<uint8_t> SystemBlock(SchemeFixture& fx, int s) {
    fx.WindowBlocks(0, 1);
    std::vector<uint8_t> out;
    for (uint32_t pg = 0; pg < 8; ++pg) {
        const PageData d = fx.PageGet(0, pg);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        const uint8_t* p = d.data[size_t(s)];
        out.insert(out.end(), p, p + pantech_ref::kPage);
    }
    return out;
}

}  // namespace

TEST(PantechScheme, AreasFlagsAndPlacementWithoutBadBlocks) {
    SchemeFixture fx;
    Sizes(fx, 100, 200, 300);
    fx.Construct(kId);
    EXPECT_EQ(fx.Scan(), 0);
    for (uint32_t b = 0; b < 2048; ++b) {
        const bool off = (b >= 100 && b < 384) || (b >= 584 && b < 1024) || (b >= 1324 && b < 2047);
        ASSERT_EQ(fx.Host().FlagCommittedGet(1, b), off ? 0 : 1) << "block " << b;
    }
    const uint32_t n = fx.Scheme()->NumBlocksProgGet();
    EXPECT_EQ(n, 2048u - 40u);
    for (uint32_t k = 0; k < n; ++k) {
        if ((k >= 100 && k < 384) || (k >= 584 && k < 1024)) continue;
        ASSERT_EQ(fx.Physical(3, k), k);
    }
    for (uint32_t k : {100u, 383u, 584u, 1023u}) {
        const ProgAPIError e = ErrorOf([&] { fx.Translate(k); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "A bad block (unused) padding sector is being translated.");
    }
    const std::vector<uint8_t> sys = SystemBlock(fx, 0);
    // The version text reversed in groups of four, the word 3 big-endian.
    EXPECT_EQ(std::string(sys.begin(), sys.begin() + 4), "FNKO");
    EXPECT_EQ(std::vector<uint8_t>(sys.begin() + 528, sys.begin() + 532),
              (std::vector<uint8_t>{0, 0, 0, 3}));
    EXPECT_EQ(sys,
              pantech_ref::Written(pantech_ref::Composed(pantech_ref::LayoutOf({}, 100, 200, n))));
    // The rest of block 0 and the other blocks are the image's.
    for (uint32_t pg : {8u, 63u}) {
        const PageData d = fx.PageGet(0, pg);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(d.data[0], 0, pg));
    }
}

TEST(PantechScheme, EachSocketsPlacementAndSystemBlock) {
    struct Case {
        const char* what;
        uint32_t boot, d1, d2;
        std::vector<uint32_t> bad[4];
    };
    const Case cases[] = {
        // Bad block 50 in a boot area of 100; 384 listed in data 1's table;
        // 200 in the boot area's unused rest is in no table; none; data 2.
        {"the examples", 100, 200, 300, {{50}, {384, 390}, {200, 500}, {}}},
        {"every area", 384, 640, 1023, {{}, {1030, 1031, 2000}, {}, {1100}}},
        {"sizes 0", 1, 0, 0, {{3, 400}, {1, 1024}, {}, {1023, 1500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Sizes(fx, c.boot, c.d1, c.d2);
        fx.Construct(kId);
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, {c.bad[s].begin(), c.bad[s].end()});
        ASSERT_EQ(fx.Scan(), 0);
        const uint32_t n = fx.Scheme()->NumBlocksProgGet();
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket entry " + std::to_string(s));
            const pantech_ref::Layout l = pantech_ref::LayoutOf(c.bad[s], c.boot, c.d1, n);
            ASSERT_TRUE(l.fits);
            for (const auto& [logical, phys] : l.place) ASSERT_EQ(fx.Physical(s, logical), phys);
            EXPECT_EQ(SystemBlock(fx, s), pantech_ref::Written(pantech_ref::Composed(l)));
        }
    }
}

TEST(PantechScheme, TheExamplesBytesOnTheDevicePage) {
    SchemeFixture fx;
    Sizes(fx, 100, 200, 300);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {50});
    fx.BadBlocksSet(1, {384});
    fx.Scan();
    EXPECT_EQ(fx.Physical(0, 49), 49u);
    EXPECT_EQ(fx.Physical(0, 50), 51u);
    EXPECT_EQ(fx.Physical(0, 99), 100u);
    const std::vector<uint8_t> sys = SystemBlock(fx, 0);
    // Table 0: count 1, entry 800 (20 03 00 00 composed) at page 1 bytes 540..543.
    const size_t p1 = pantech_ref::kPage;
    EXPECT_EQ(std::vector<uint8_t>(sys.begin() + p1 + 540, sys.begin() + p1 + 544),
              (std::vector<uint8_t>{0x00, 0x00, 0x03, 0x20}));
    EXPECT_EQ(std::vector<uint8_t>(sys.begin() + p1 + 536, sys.begin() + p1 + 540),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01}));
    // Table 1 of socket entry 1: entry 6144 = 0x1800.
    const std::vector<uint8_t> sys1 = SystemBlock(fx, 1);
    // Composed 4620 (table 1's first entry) is page 2, byte 524: sector 1 byte 12.
    EXPECT_EQ(std::vector<uint8_t>(sys1.begin() + 2 * p1 + 540, sys1.begin() + 2 * p1 + 544),
              (std::vector<uint8_t>{0x00, 0x00, 0x18, 0x00}));
}

TEST(PantechScheme, BytesThatWouldLandOnTheMarkByteGoToSectorZerosSpare) {
    // 370 bad blocks in the boot area fill table 0 up to composed page 1's
    // byte 2000 (entry 369, block 370).
    SchemeFixture fx;
    fx.geometry.blk_bad_max = 400;
    Sizes(fx, 10, 0, 0);
    fx.Construct(kId);
    std::set<uint32_t> bad;
    for (uint32_t b = 1; b <= 370; ++b) bad.insert(b);
    fx.BadBlocksSet(2, bad);
    ASSERT_EQ(fx.Scan(), 0);
    const std::vector<uint8_t> sys = SystemBlock(fx, 2);
    const size_t p1 = pantech_ref::kPage;
    // 370 x 16 = 0x1720, reversed as one group.
    EXPECT_EQ(std::vector<uint8_t>(sys.begin() + p1 + 512, sys.begin() + p1 + 516),
              (std::vector<uint8_t>{0x00, 0x00, 0x17, 0x20}));
    for (size_t page : {size_t(0), p1})
        for (size_t i = 2048; i < 2052; ++i) EXPECT_EQ(sys[page + i], 0xFF) << page + i;
    const pantech_ref::Layout l =
        pantech_ref::LayoutOf({bad.begin(), bad.end()}, 10, 0, fx.Scheme()->NumBlocksProgGet());
    EXPECT_EQ(sys, pantech_ref::Written(pantech_ref::Composed(l)));
}

TEST(PantechScheme, AnAreaRunningIntoTheNextFailsItsSocketAlone) {
    struct Case {
        const char* what;
        uint32_t boot, d1;
        std::set<uint32_t> bad;
    };
    const Case cases[] = {
        {"a full boot area with a bad block", 384, 0, {7}},
        {"a full data 1 with a bad block", 10, 640, {1000}},
        {"a boot area running onto block 384", 383, 0, {5, 383}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Sizes(fx, c.boot, c.d1, 0);
        fx.Construct(kId);
        fx.BadBlocksSet(2, c.bad);
        EXPECT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.EventLogHas("Device Block in block map exceeds device FS start."));
        const auto& reports = fx.Host().FailReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].dutMask, 1u << 2);
        // The other sockets keep their block-for-block places.
        EXPECT_EQ(fx.Physical(1, c.boot - 1), c.boot - 1);
        EXPECT_EQ(fx.Physical(3, 1024), 1024u);
    }
    // One block less fits.
    SchemeFixture fx;
    Sizes(fx, 383, 639, 0);
    fx.Construct(kId);
    fx.BadBlocksSet(1, {7, 1000});
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    EXPECT_EQ(fx.Physical(1, 382), 383u);
    EXPECT_EQ(fx.Physical(1, 1022), 1023u);
}

TEST(PantechScheme, SettingsAndGeometriesRefused) {
    struct Case {
        const char* what;
        uint32_t boot, d1, d2;
        uint32_t dev, main, spare, badMax;
        const char* text;
    };
    const Case cases[] = {
        {"boot size", 385, 0, 0, 2048, 2048, 64, 40, "Too many bytes in Boot and DMSS Code"},
        {"data 1 size", 0, 641, 0, 2048, 2048, 64, 40, "Data 1 Size too large"},
        {"data 2 size", 0, 0, 1024, 2048, 2048, 64, 40, "Data 2 Size too large"},
        {"a smaller device", 1, 1, 1, 1024, 2048, 64, 40,
         "Unexpected geometry for BB: 1024 blocks of 64 pages of 2112 bytes (the Pantech system "
         "block needs 2048 blocks of at least 8 pages of 2112 bytes)"},
        {"4 KiB pages", 1, 1, 1, 2048, 4096, 224, 40,
         "Unexpected geometry for BB: 2048 blocks of 64 pages of 4320 bytes (the Pantech system "
         "block needs 2048 blocks of at least 8 pages of 2112 bytes)"},
        {"more bad blocks than a table holds", 1, 1, 1, 2048, 2048, 64, 508,
         "Unexpected geometry for BB: 508 bad blocks allowed (a Pantech bad-block table holds at "
         "most 507)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = c.dev;
        fx.geometry.img_blocks = 16;
        fx.geometry.page_size = c.main;
        fx.geometry.spare_size = c.spare;
        fx.geometry.blk_bad_max = c.badMax;
        Sizes(fx, c.boot, c.d1, c.d2);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(PantechScheme, MissingSizesCountAsZero) {
    SchemeFixture fx;
    fx.Construct(kId);
    EXPECT_EQ(fx.Scan(), 0);
    // Only block 0 (the system block) and the blocks after 2046 stay flagged.
    for (uint32_t b = 0; b < 2048; ++b)
        ASSERT_EQ(fx.Host().FlagCommittedGet(1, b), b == 0 || b == 2047 ? 1 : 0) << "block " << b;
    // Data 2 still takes every logical block from 1024 on; block 0 has no
    // place, so a job stops at its first walk over it.
    EXPECT_EQ(fx.Physical(0, 1024), 1024u);
    const ProgAPIError e = ErrorOf([&] { fx.Translate(0); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "A bad block (unused) padding sector is being translated.");
}

TEST(PantechScheme, TracesOfTheSystemPages) {
    SchemeFixture fx;
    Sizes(fx, 4, 4, 4);
    fx.Construct(kId);
    fx.BadBlocksSet(1, {2});
    fx.Scan();
    const std::string scan = fx.DebugOutput();
    EXPECT_NE(scan.find("Initialize Function Out\n"), std::string::npos);
    EXPECT_NE(scan.find("MapBlocks Function In Socket Count = 3\n"), std::string::npos);
    EXPECT_NE(scan.find("add_bad_block drive = 0, bad_block = 2\n"), std::string::npos);
    fx.WindowBlocks(0, 1);
    fx.PageGet(0, 1);
    fx.PageGet(0, 9);
    const std::string dbg = fx.DebugOutput().substr(scan.size());
    EXPECT_NE(dbg.find("PageDataGet Function Out BlockNum = 0, PageNum = 1\n"), std::string::npos);
    EXPECT_NE(dbg.find("PageDataGet Function Out BlockNum = 0, PageNum = 9\n"), std::string::npos);
    // Page 1 of every socket, sixteen bytes a line.
    for (int s = 0; s < 4; ++s)
        EXPECT_NE(dbg.find("\n\n\n SKT num = " + std::to_string(s) + "\n\n"), std::string::npos);
    EXPECT_NE(dbg.find("\n00000010 :FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "),
              std::string::npos);
    EXPECT_EQ(dbg.find("SKT num", dbg.find("PageNum = 9")), std::string::npos);
}

TEST(PantechScheme, RegistrationMemoryAndDestructorLine) {
    testsupport::ExpectRegistration(kId, "Pantech Bad Block Management", "BBMgr_PantechH9_Skip");
    {
        SchemeFixture fx;
        Sizes(fx, 4, 4, 4);
        fx.Construct(kId);
        fx.Scan();
        fx.Scan();
        fx.Release();
        const std::string dbg = fx.DebugOutput();
        const size_t own = dbg.find("BBMgr_PantechH9_Skip: dtor\n");
        ASSERT_NE(own, std::string::npos);
        EXPECT_NE(dbg.find("BadBlockMgr: dtor\n", own), std::string::npos);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
    // Hosts without memory for a map or for a system block.
    for (int64_t after : {2, 6}) {
        SchemeFixture fx;
        Sizes(fx, 4, 4, 4);
        fx.Host().MemFailAfterSet(after);
        const ProgAPIError e = ErrorOf([&] {
            fx.Construct(kId);
            fx.Scan();
        });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, after == 2 ? "No enough memory for the block map"
                                        : "No enough memory for the system block");
    }
}
