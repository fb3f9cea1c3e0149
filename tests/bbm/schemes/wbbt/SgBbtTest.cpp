// Scheme 227, the SG bad-block table with the skip placement: the table's
// pages and code, where each logical block goes, the flags, the refusals;
// and the registrations of the SG family.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/wbbt/SgTableRef.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using sgref::Bytes;
using sgref::TopGood;
using testsupport::ErrorOf;
using testsupport::SchemeFixture;

namespace {

// Checks scheme 227 against pages, codes and mappings computed by sgref, on 2048 blocks and four
// sockets. The SgBbt fixture gives each socket its own bad blocks, and Build sets the ECC choice,
// constructs, scans and opens the window on the two highest logical blocks, in that order. Logical
// 2047 and 2046 hold the tables, 0 to 2007 carry data and those between map nowhere. The reference
// codes are checked against fixed vectors, so an error shared by scheme and reference would show.
// Flags and refusals are settled in Construct and need no scan.
constexpr uint32_t kDev = 2048;
constexpr uint32_t kNo = 0xFFFFFFFFu;

}  // namespace

TEST(SgFamily, RegistrationsByteForByte) {
    struct Reg {
        uint32_t id;
        const char* name;
        const char* file;
    };
    // Names follow no single rule: 227 and 244 are written with underscores and the others with
    // spaces, while every file name has underscores. Both strings are therefore listed in full.
    const Reg regs[] = {
        {227, "Skip_SG_BBT", "BBMgr_Skip_SG_BBT"},
        {244, "Skip_SG_BBT_MPF", "BBMgr_Skip_SG_BBT_MPF"},
        {269, "Skip SNS", "BBMgr_Skip_SNS"},
        {272, "Skip SG BBT MPF V2", "BBMgr_Skip_SG_BBT_MPF_V2"},
        {303, "Skip SG BBT MPF V2 2PBBT", "BBMgr_Skip_SG_BBT_MPF_V2_2PBBT"},
        {309, "Skip SG BBT MPF BCH4", "BBMgr_Skip_SG_BBT_MPF_BCH4"},
        {314, "Skip SG BBT MPF BCH8", "BBMgr_Skip_SG_BBT_MPF_BCH8"},
    };
    for (const Reg& r : regs) {
        SCOPED_TRACE(r.name);
        BadBlockMgr::BBQueryFn q = nullptr;
        // The lookup must succeed before q is used, since the name and the file name are both
        // fetched through it.
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(r.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, r.name);
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), r.file);
    }
}

// Socket entries: 0 without bad blocks, 1 with one among the data and both
// top blocks bad, 2 with the highest block bad, 3 with block 5 bad.
class SgBbt : public ::testing::Test {
protected:
    const std::set<uint32_t> bad_[4] = {{}, {100, 2046, 2047}, {2047}, {5}};

    // The setting has to precede Construct, which refuses to go on without it, and the bad blocks
    // have to precede Scan. A failed ASSERT in here ends only Build, not the test that called it.
    void Build(uint32_t hardwareEcc) {
        fx_.Set("Hardware ECC", hardwareEcc);
        fx_.Construct(227);
        for (int s = 0; s < 4; ++s) fx_.BadBlocksSet(s, bad_[s]);
        ASSERT_EQ(fx_.Scan(), 0);
        fx_.WindowBlocks(kDev - 2, 2);
    }
    SchemeFixture fx_;
};

TEST_F(SgBbt, TablesOnTheTwoHighestGoodBlocksAndTheDataSkipped) {
    Build(0);
    EXPECT_EQ(fx_.MarkOffset(), 48u);
    EXPECT_TRUE(fx_.EventLogHas("ECC config for BBT 0 \n"));
    EXPECT_EQ(fx_.Scheme()->NumBlocksProgGet(), kDev);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        const std::set<uint32_t>& bad = bad_[s];
        // The data area: the j-th good block from block 0.
        std::vector<uint32_t> good;
        // The area is 2048 - 40 = 2008 blocks long. Socket entry 1 passes over block 100, so its
        // logical 100 is on 101 and its logical 2007 on 2008.
        for (uint32_t b = 0; good.size() < kDev - 40; ++b)
            if (!bad.count(b)) good.push_back(b);
        for (uint32_t j : {0u, 5u, 99u, 100u, 1500u, kDev - 41})
            EXPECT_EQ(fx_.Physical(s, j), good[j]) << "logical " << j;
        // Entries 0 and 3 have their tables on 2047 and 2046, entry 1 on 2045 and 2044, entry 2 on
        // 2046 and 2045.
        EXPECT_EQ(fx_.Physical(s, kDev - 1), TopGood(bad, 0));
        EXPECT_EQ(fx_.Physical(s, kDev - 2), TopGood(bad, 1));
        // The two ends of the unplaced range, logical 2008 and 2045.
        for (uint32_t j : {kDev - 40, kDev - 3}) EXPECT_EQ(fx_.Physical(s, j), kNo);

        std::vector<uint32_t> listed(bad.begin(), bad.end());
        for (uint32_t copy = 0; copy < 2; ++copy) {
            // Pages are asked for by logical block, so the same two numbers serve every socket
            // although the physical blocks differ.
            const uint32_t block = kDev - 1 - copy;
            sgref::Page header = sgref::HeaderPage(copy, uint32_t(listed.size()), 0x200, 31);
            // Each block has two bits, both cleared when it is bad: block 5 is in byte 5 / 4 = 1
            // at bits 2 and 3, which turns 0xFF into 0xF3. Bad blocks at the top of the device are
            // listed too.
            sgref::Page bitmap = sgref::BitmapPage(listed);
            // The code words depend on the page's content, so they are stored once it is complete.
            sgref::HammingStore(header);
            sgref::HammingStore(bitmap);
            const testsupport::PageData h = fx_.PageGet(block, 0);
            const testsupport::PageData m = fx_.PageGet(block, 1);
            ASSERT_EQ(h.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            EXPECT_EQ(Bytes(h.ForSocket(s)), header) << "copy " << copy;
            EXPECT_EQ(Bytes(m.ForSocket(s)), bitmap) << "copy " << copy;
            // The later pages are the image's.
            const testsupport::PageData later = fx_.PageGet(block, 2);
            EXPECT_EQ(later.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_TRUE(fx_.PageIs(later.ForSocket(s), block, 2));
        }
    }
    // Bad block 5: bitmap byte 1 reads 0xF3.
    EXPECT_EQ(fx_.PageGet(kDev - 1, 1).ForSocket(3)[1], 0xF3);
}

// With setting 0 the spare carries Hamming words; with 1 it stays 0xFF from kMain to the end of
// the page, in both copies and both table pages.
TEST_F(SgBbt, HardwareEccLeavesTheSpareErased) {
    Build(1);
    EXPECT_TRUE(fx_.EventLogHas("ECC config for BBT 1 \n"));
    for (uint32_t block : {kDev - 1, kDev - 2})
        for (uint32_t page : {0u, 1u})
            for (int s = 0; s < 4; ++s) {
                const uint8_t* p = fx_.PageGet(block, page).ForSocket(s);
                for (uint32_t i = sgref::kMain; i < sgref::kPage; ++i) ASSERT_EQ(p[i], 0xFF);
            }
}

TEST(SgBbtCode, TheTableWordOfItsVectors) {
    // The family's own reference checked against the format's vectors first.
    std::vector<uint8_t> chunk(256, 0x00);
    EXPECT_EQ(sgref::HammingWord(chunk.data()), 0);
    chunk.assign(256, 0xFF);
    // Each parity covers an even number of bits, so a chunk of all ones gives the same word as one
    // of all zeros.
    EXPECT_EQ(sgref::HammingWord(chunk.data()), 0);
    chunk.assign(256, 0x00);
    // A single set bit at either end of the chunk, first the lowest of byte 0, then the highest of
    // byte 255, pins down the byte and bit order.
    chunk[0] = 0x01;
    EXPECT_EQ(sgref::HammingWord(chunk.data()), 0xB000);
    chunk[0] = 0x00;
    chunk[255] = 0x80;
    EXPECT_EQ(sgref::HammingWord(chunk.data()), 0x07FF);
    // And the BCH-18 reference against the code's check value.
    std::vector<uint8_t> ff(1024, 0xFF);
    uint8_t parity[32];
    // The table pages of 227 carry Hamming words; this reference backs the expected pages of the
    // SG partition schemes.
    sgref::Bch18Parity(ff.data(), parity);
    const uint8_t want[32] = {0x4e, 0x58, 0x0c, 0x7d, 0x69, 0x8f, 0x04, 0x46, 0x3c, 0x7c, 0xc2,
                              0x8e, 0x2a, 0x3e, 0xe1, 0xba, 0xef, 0x92, 0xdd, 0xec, 0xe5, 0x65,
                              0x8c, 0xc8, 0x8e, 0xf1, 0x65, 0xc0, 0x03, 0x33, 0xd9, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(parity, parity + 32), std::vector<uint8_t>(want, want + 32));
}

TEST(SgBbtFlags, TableBlocksAlwaysProgrammedAndTheUnplacedBlocksNever) {
    SchemeFixture fx;
    fx.Set("Hardware ECC", 0);
    fx.Construct(227);
    const sim::SimHost& host = fx.Host();
    EXPECT_EQ(host.FlagCommittedGet(1, kDev - 1), 1);
    EXPECT_EQ(host.FlagCommittedGet(1, kDev - 2), 1);
    // Flags go by logical block and are already in place after Construct. The range is 2008 to
    // 2045; its neighbour 2007, the last data block, is still programmed.
    for (uint32_t b = kDev - 40; b < kDev - 2; ++b) EXPECT_EQ(host.FlagCommittedGet(1, b), 0) << b;
    EXPECT_EQ(host.FlagCommittedGet(1, kDev - 41), 1);
}

TEST(SgBbtRefusals, GeometrySettingAndWorkSpace) {
    {
        SchemeFixture fx;
        fx.geometry.page_size = 4096;
        fx.geometry.spare_size = 128;
        fx.geometry.img_blocks = 16;
        // Set so that the refusal comes from the geometry and not from a missing parameter.
        fx.Set("Hardware ECC", 0);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(227); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Not supported NAND GEOMETRY ");
    }
    {
        SchemeFixture fx;
        const ProgAPIError e = ErrorOf([&] { fx.Construct(227); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missing parameter: Hardware ECC");
    }
    {
        SchemeFixture fx;
        fx.Set("Hardware ECC", 2);
        // 16 * 2112 = 33792 bytes is the smallest work space accepted: one byte less is refused
        // here, and the exact size passes in the last case, where code 0 means nothing was raised.
        fx.Host().WorkSpaceSizeSet(16 * 2112 - 1);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(227); });
        EXPECT_EQ(e.code, host_error::kWorkSpaceTooSmall);
        EXPECT_EQ(e.message,
                  "ECC config for BBT 2 \nWork Space not large enough, check Database !!!");
    }
    {
        SchemeFixture fx;
        fx.Set("Hardware ECC", 0);
        fx.Host().WorkSpaceSizeSet(16 * 2112);
        EXPECT_EQ(testsupport::RaisedBy([&] { fx.Construct(227); }).code, 0u);
    }
}

// A socket whose data area reaches up to a table block fails alone; the
// block would otherwise be written twice.
TEST(SgBbtReach, DataOnATableBlockFailsThatSocket) {
    SchemeFixture fx;
    fx.Set("Hardware ECC", 0);
    fx.Construct(227);
    std::set<uint32_t> many;
    for (uint32_t b = 10; b < 49; ++b) many.insert(b);  // 39 bad blocks below the top
    fx.BadBlocksSet(1, many);
    fx.BadBlocksSet(2, {20});
    // Scan still returns 0; the failed socket shows only in the failure report.
    ASSERT_EQ(fx.Scan(), 0);
    // Logical 2007 moves up by 39 to 2046, where logical 2046 already has its table. With 38 bad
    // blocks it would end on 2045, clear of both tables.
    EXPECT_EQ(fx.Physical(1, kDev - 41), kDev - 2);
    EXPECT_EQ(fx.Physical(1, kDev - 2), kDev - 2);
    const auto& reports = fx.Host().FailReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].dutMask, 1u << 1);
    // The log counts sockets the other way round from the mask: entry 1 is DUT3.
    EXPECT_TRUE(
        fx.EventLogHas("Data block 2007 reaches the bad block table block 2046 on DUT3 \n"));
}
