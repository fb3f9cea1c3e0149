// The i.MX51 2 KiB-page skip scheme (197) at the scheme level: the program
// flags from the SMP partition settings, the skip map, the table blocks on
// the two highest good blocks of the last four, the main and mirror table
// pages byte for byte with the BCH parity worked out here, and the
// refusals of settings and geometries.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tests/bbm/schemes/imxnfc/Mx51BchRef.h"
#include "tests/support/NthGood.h"
#include "tests/support/SchemeFixture.h"

using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 197;
constexpr uint32_t kDev = 2048;
constexpr uint32_t kUnit = 64 * 2048;  // main bytes per block

struct Part {
    uint32_t start, end, length;  // bytes, as the settings hold them
};

void PartsSet(SchemeFixture& fx, const std::vector<Part>& parts) {
    fx.Set("SMP Partition Number", uint32_t(parts.size()));
    for (size_t j = 0; j < parts.size(); ++j) {
        const std::string n = "SMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(n + "Start", parts[j].start);
        fx.Set(n + "End", parts[j].end);
        fx.Set(n + "Length", parts[j].length);
    }
}

// Partition 1: blocks 0-511 with 3 blocks of data (the length rounded up);
// partition 2: blocks 600-699 with 10.
const std::vector<Part> kParts = {{0, 67108863, 262145},
                                  {600 * kUnit, 700 * kUnit - 1, 10 * kUnit}};

// The table page a socket with these bad blocks gets.
std::vector<uint8_t> TablePage(const std::set<uint32_t>& bad, bool main) {
    std::vector<uint8_t> pg(2112, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(3u << (2 * (b % 4))));
    std::memcpy(&pg[512], main ? "Bbt0" : "1tbB", 4);
    pg[516] = 0x01;
    const std::vector<uint8_t> p = mx51ref::Parity(pg.data(), 520, 4);
    std::copy(p.begin(), p.end(), pg.begin() + 520);
    return pg;
}

}  // namespace

TEST(SkipImx51_2Kpage, ParityOfTheCodeFamilyMatchesItsVectors) {
    const std::vector<uint8_t> ff(524, 0xFF), zero(524, 0x00);
    EXPECT_EQ(mx51ref::Parity(ff.data(), 524, 8), std::vector<uint8_t>(14, 0xFF));
    EXPECT_EQ(mx51ref::Parity(ff.data(), 520, 4), std::vector<uint8_t>(8, 0xFF));
    EXPECT_EQ(mx51ref::Parity(zero.data(), 524, 8),
              (std::vector<uint8_t>{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE,
                                    0xA0, 0xEC, 0xFF, 0x1D}));
    EXPECT_EQ(mx51ref::Parity(zero.data(), 520, 4),
              (std::vector<uint8_t>{0xFB, 0x9B, 0x27, 0xE6, 0x89, 0x1E, 0xFF, 0xCF}));
}

TEST(SkipImx51_2Kpage, FlagsFromThePartitionsAndTheTwoTableBlocks) {
    SchemeFixture fx;
    PartsSet(fx, kParts);
    fx.Construct(kId);
    for (uint32_t b = 0; b < kDev; ++b) {
        // Blocks 512-599, between the partitions, keep the host's flag.
        const bool on = b < 3 || (b >= 512 && b < 610) || b >= kDev - 2;
        ASSERT_EQ(fx.Host().FlagCommittedGet(1, b), on ? 1 : 0) << "block " << b;
    }
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), kDev);
}

TEST(SkipImx51_2Kpage, MapAndTablesPerSocket) {
    SchemeFixture fx;
    PartsSet(fx, kParts);
    fx.Construct(kId);
    // Table blocks: both first choices good; the main table's bad; the
    // mirror's bad; none bad with a run in the data.
    const std::set<uint32_t> bad[4] = {{4, 5, 6}, {kDev - 1, 601}, {kDev - 2}, {0 + 9, 1500}};
    const uint32_t mainAt[4] = {kDev - 1, kDev - 2, kDev - 1, kDev - 1};
    const uint32_t mirrorAt[4] = {kDev - 2, kDev - 3, kDev - 3, kDev - 2};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(kDev - 2, 2);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint32_t> b(bad[s].begin(), bad[s].end());
        for (uint32_t l : {0u, 2u, 600u, 609u, kDev - 41})
            EXPECT_EQ(fx.Physical(s, l), testsupport::NthGood(b, l, kDev)) << l;
        EXPECT_EQ(fx.Physical(s, kDev - 40), 0xFFFFFFFFu);
        EXPECT_EQ(fx.Physical(s, kDev - 1), mainAt[s]);
        EXPECT_EQ(fx.Physical(s, kDev - 2), mirrorAt[s]);
        for (bool main : {true, false}) {
            const PageData d = fx.PageGet(main ? kDev - 1 : kDev - 2, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            const std::vector<uint8_t> want = TablePage(bad[s], main);
            EXPECT_EQ(std::vector<uint8_t>(d.ForSocket(s), d.ForSocket(s) + 2112), want);
            // Later pages of the table blocks: the image's.
            EXPECT_TRUE(fx.PageIs(fx.PageGet(main ? kDev - 1 : kDev - 2, 1).ForSocket(s),
                                  main ? kDev - 1 : kDev - 2, 1));
        }
    }
    // Bad 4, 5 and 6: byte 1 keeps only block 7's bits.
    EXPECT_EQ(fx.PageGet(kDev - 1, 0).ForSocket(0)[1], 0xC0);
    // The next device set: its own bad blocks only.
    fx.BadBlocksSet(0, {8});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(std::vector<uint8_t>(fx.PageGet(kDev - 2, 0).ForSocket(0),
                                   fx.PageGet(kDev - 2, 0).ForSocket(0) + 2112),
              TablePage({8}, false));
}

TEST(SkipImx51_2Kpage, ASocketWithoutTwoGoodTableBlocksFailsAlone) {
    SchemeFixture fx;
    PartsSet(fx, kParts);
    fx.Construct(kId);
    fx.BadBlocksSet(1, {kDev - 1, kDev - 2, kDev - 4});
    fx.BadBlocksSet(2, {kDev - 3});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Too many bad (3) blocks in BBTs reserved blocks on DUT3"));
    const auto& reports = fx.Host().FailReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].dutMask, 0x2);
    EXPECT_EQ(reports[0].address, 3u);
    EXPECT_EQ(reports[0].data, 0x5555);
    EXPECT_EQ(fx.Physical(1, kDev - 1), kDev - 3);
    EXPECT_EQ(fx.Physical(1, kDev - 2), 0xFFFFFFFFu);
    EXPECT_EQ(fx.Physical(2, kDev - 2), kDev - 2);
}

TEST(SkipImx51_2Kpage, RefusedSettingsAndGeometries) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        uint32_t count;  // SMP Partition Number; 0xFFFF: not set
        uint32_t devBlocks, pageWords;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"no partition count", kParts, 0xFFFF, kDev, 2048, 553,
         "Missing parameter: SMP Partition Number"},
        {"no partition", kParts, 0, kDev, 2048, 553,
         "Unexpected setting for BB: SMP Partition Number"},
        {"17 partitions", kParts, 17, kDev, 2048, 553,
         "Unexpected setting for BB: SMP Partition Number"},
        {"a partition setting missing", kParts, 3, kDev, 2048, 553,
         "Missing parameter: SMP Partition 3 Start"},
        {"End past the device",
         {{0, (kDev + 1) * kUnit - 1, kUnit}},
         1,
         kDev,
         2048,
         553,
         "Partition End Address exceeds device size."},
        {"4096-byte pages", {{0, 0xFFFFFFFFu, kUnit}}, 1, 512, 4096, 40, ""},
        {"more blocks than the table holds",
         {{0, 0xFFFFFFFFu, kUnit}},
         1,
         4096,
         2048,
         553,
         "Unexpected setting for BB: the bad-block table holds at most 2048 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = fx.geometry.img_blocks = c.devBlocks;
        fx.geometry.page_size = c.pageWords;
        PartsSet(fx, c.parts);
        if (c.count == 0xFFFF)
            fx.Host().SettingRemove("SMP Partition Number");
        else
            fx.Set("SMP Partition Number", c.count);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}
