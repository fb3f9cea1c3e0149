// "Skip HCC EFFS" (166): the skip placement, the bad-block page of each
// socket in the last page of logical block 0 (worked out here from the
// page's rules, its CRC and XOR word bit by bit), and the geometries the
// page cannot take.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/NthGood.h"
#include "tests/support/SchemeChecks.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 166;

void SmallImage(SchemeFixture& fx) {
    fx.geometry.img_blocks = 6;
    fx.geometry.pages_per_blk = 8;
}

// The CRC as the file system defines it: register 1, each byte from its
// least significant bit, 0x84088000 fed back, no final XOR.
uint32_t CrcBitwise(const uint8_t* d, size_t n) {
    uint32_t reg = 1;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = d[i];
        for (int k = 0; k < 8; ++k) {
            reg = ((reg ^ b) & 1u) ? (reg >> 1) ^ 0x84088000u : reg >> 1;
            b = uint8_t(b >> 1);
        }
    }
    return reg;
}

// XOR of 0xFFFF x (g + 1) over every 1 bit g of the bytes.
uint32_t XorWordBitwise(const uint8_t* d, size_t n) {
    uint32_t acc = 0;
    for (uint32_t g = 0; g < 8 * n; ++g)
        if ((d[g / 8] >> (g % 8)) & 1u) acc ^= 0xFFFFu * (g + 1);
    return acc;
}

void Le(std::vector<uint8_t>& p, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The page of a socket whose list holds these numbers, in this order.
std::vector<uint8_t> ExpectedPage(const std::vector<uint32_t>& bad, uint32_t pageBytes) {
    std::vector<uint8_t> p(pageBytes, 0xFF);
    const uint8_t head[4] = {0x42, 0x23, 0x1A, 0xBB}, tail[4] = {0x53, 0x74, 0x98, 0x78};
    std::memcpy(&p[0], head, 4);
    std::memcpy(&p[2056], tail, 4);
    Le(p, 8, uint32_t(bad.size()), 2);
    size_t at = 10;
    for (uint32_t b : bad) {
        Le(p, at, b & 0xFFFF, 2);
        at += 2;
    }
    Le(p, 4, CrcBitwise(&p[8], 2040), 4);
    Le(p, 2052, XorWordBitwise(&p[0], 2048), 4);
    return p;
}

}  // namespace

TEST(EffsHccScheme, CodesOfThePageFollowTheirDefinitions) {
    // The two codes of the reference forms against the file system's vectors.
    const uint8_t abc[3] = {'a', 'b', 'c'};
    EXPECT_EQ(CrcBitwise(abc, 3), 0x03794644u);
    EXPECT_EQ(CrcBitwise(nullptr, 0), 1u);
    std::vector<uint8_t> z(2048, 0);
    z[0] = 0x01;
    EXPECT_EQ(XorWordBitwise(z.data(), 2048), 0x0000FFFFu);
    z[0] = 0x02;
    EXPECT_EQ(XorWordBitwise(z.data(), 2048), 0x0001FFFEu);
    z[0] = 0x03;
    EXPECT_EQ(XorWordBitwise(z.data(), 2048), 0x00010001u);
}

TEST(EffsHccScheme, EachSocketGetsItsBadBlockPageInLogicalBlockZerosLastPage) {
    SchemeFixture fx;
    SmallImage(fx);
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{5, 300}, {}, {1, 2, 2047}, {3}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 6u);

    fx.WindowBlocks(0, 6);
    const uint32_t last = fx.geometry.pages_per_blk - 1;
    const PageData d = fx.PageGet(0, last);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint32_t pb = fx.geometry.PageBytes();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        ASSERT_NE(d.data[size_t(s)], nullptr);
        const std::vector<uint8_t> got(d.data[size_t(s)], d.data[size_t(s)] + pb);
        EXPECT_EQ(got, ExpectedPage({bad[s].begin(), bad[s].end()}, pb));
        // The skip placement: logical k on the socket's (k + 1)-th good block.
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(fx.Physical(s, k), testsupport::NthGood(bad[s], k)) << "logical " << k;
    }
    // The example of the list: 5 and 300 as 02 00 05 00 2C 01.
    const uint8_t list[6] = {0x02, 0x00, 0x05, 0x00, 0x2C, 0x01};
    EXPECT_EQ(std::memcmp(d.data[0] + 8, list, 6), 0);
    // Without bad blocks: count 0 and 0xFF from offset 10 on.
    EXPECT_EQ(d.data[1][8], 0x00);
    EXPECT_EQ(d.data[1][9], 0x00);
    EXPECT_EQ(d.data[1][10], 0xFF);

    // Every other page of block 0 and every other block: the image, shared.
    for (uint32_t b = 0; b < 6; ++b)
        for (uint32_t pg = 0; pg <= last; ++pg) {
            if (b == 0 && pg == last) continue;
            const PageData o = fx.PageGet(b, pg);
            EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_TRUE(fx.PageIs(o.data[0], b, pg)) << "block " << b << " page " << pg;
        }

    // A new scan rebuilds the pages from the new lists.
    fx.BadBlocksSet(0, {7});
    fx.Scan();
    const PageData again = fx.PageGet(0, last);
    EXPECT_EQ(std::vector<uint8_t>(again.data[0], again.data[0] + pb), ExpectedPage({7}, pb));
}

TEST(EffsHccScheme, BlockNumbersAboveSixteenBitsKeepTheirLowBits) {
    SchemeFixture fx;
    SmallImage(fx);
    fx.geometry.dev_blocks = 70000;
    fx.Construct(kId);
    fx.BadBlocksSet(2, {9, 65536 + 7, 69999});
    fx.Scan();
    fx.WindowBlocks(0, 6);
    const PageData d = fx.PageGet(0, fx.geometry.pages_per_blk - 1);
    const uint8_t list[8] = {0x03, 0x00, 0x09, 0x00, 0x07, 0x00, 0x6F, 0x11};
    EXPECT_EQ(std::memcmp(d.data[2] + 8, list, 8), 0);
    const uint32_t pb = fx.geometry.PageBytes();
    EXPECT_EQ(std::vector<uint8_t>(d.data[2], d.data[2] + pb),
              ExpectedPage({9, 65536 + 7, 69999}, pb));
}

TEST(EffsHccScheme, GeometriesThePageDoesNotFitAreRefused) {
    struct Case {
        const char* what;
        uint32_t main, spare, badMax;
        const char* text;
    };
    const Case cases[] = {
        {"512-byte pages", 512, 16, 20,
         "Unexpected geometry for BB: page of 528 bytes (the HCC EFFS bad-block page needs 2060)"},
        {"a page one byte short", 2048, 11, 40,
         "Unexpected geometry for BB: page of 2059 bytes (the HCC EFFS bad-block page needs "
         "2060)"},
        {"more bad blocks than the list holds", 2048, 64, 1020,
         "Unexpected geometry for BB: 1020 bad blocks allowed (the HCC EFFS bad-block page lists "
         "at most 1019)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        SmallImage(fx);
        fx.geometry.page_size = c.main;
        fx.geometry.spare_size = c.spare;
        fx.geometry.blk_bad_max = c.badMax;
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.text);
    }
    // The largest list still fits.
    SchemeFixture fx;
    SmallImage(fx);
    fx.geometry.page_size = 2048;
    fx.geometry.spare_size = 12;
    fx.geometry.blk_bad_max = 1019;
    fx.Construct(kId);
    EXPECT_EQ(fx.Scan(), 0);
}

TEST(EffsHccScheme, RegistrationMemoryAndDestructorLines) {
    testsupport::ExpectRegistration(kId, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS");

    {
        SchemeFixture fx;
        SmallImage(fx);
        fx.Construct(kId);
        fx.Release();
        const std::string dbg = fx.DebugOutput();
        const size_t own = dbg.find("BBMgr_Skip_HCC_EFFS: dtor\n");
        ASSERT_NE(own, std::string::npos);
        EXPECT_NE(dbg.find("BBMgr_Skip: dtor\n", own), std::string::npos);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
    // A host without memory for the third page.
    SchemeFixture fx;
    SmallImage(fx);
    fx.Host().MemFailAfterSet(2);
    const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "No enough memory for the bad block page");
}
