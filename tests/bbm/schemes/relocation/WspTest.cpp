// "WSP NAND Training" (148) at scheme level: the reserve at the device's
// end, replacements upwards from its start past its bad blocks, the two
// table blocks on the highest good blocks with their patched pages byte for
// byte (next free block, bit mask, bad-block table, spare parity codes), the
// program flags, the bad-block table's room, and the refused settings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Hamming.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kPage = 2112;

void Settings(SchemeFixture& fx, uint32_t b, uint32_t m) {
    fx.Set("Bad Block Table Size", b);
    fx.Set("Bit Mask Table Size", m);
}

// The image page with its first bytes replaced at `at` and fresh parity
// codes of its eight 256-byte chunks in the spare area.
Bytes Patched(const SchemeFixture& fx, uint32_t block, uint32_t page, uint32_t at,
              const Bytes& bytes) {
    Bytes p(kPage);
    const uint64_t o = fx.PageOffset(block, page);
    for (uint32_t i = 0; i < kPage; ++i) p[i] = fx.ImageByte(o + i);
    std::copy(bytes.begin(), bytes.end(), p.begin() + at);
    for (uint32_t c = 0; c < 8; ++c)
        ecc::WspChunkParity(&p[256 * c], &p[2048 + 8 + 16 * (c / 2) + 4 * (c % 2)]);
    return p;
}

struct Case {
    const char* what;
    std::set<uint32_t> bad;  // socket entry 1
    std::vector<std::pair<uint32_t, uint32_t>> moved;
    uint32_t t1, t2, next;
    Bytes bbt;      // bad-block table bytes before the 0xFF fill
    uint32_t mask;  // bit-mask byte 1
};

}  // namespace

TEST(WspNandTraining, ReplacementsTableBlocksAndTheirPages) {
    const Case cases[] = {
        {"no bad blocks", {}, {}, 2047, 2046, 2006, {}, 0xFF},
        {"bad 10 and 2047", {10, 2047}, {{10, 2006}}, 2046, 2045, 2007, {0x0A, 0x00}, 0xFB},
        {"a bad reserve block passed over",
         {10, 12, 2006, 2010},
         {{10, 2007}, {12, 2008}},
         2047,
         2046,
         2009,
         {0x0A, 0x00, 0x0C, 0x00},
         0xEB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Settings(fx, 40, 256);
        fx.Construct(148);
        EXPECT_NE(fx.DebugOutput().find("m_usBBTSize = 40\n"), std::string::npos);
        EXPECT_NE(fx.DebugOutput().find("m_usBitMaskSize = 256\n"), std::string::npos);
        fx.BadBlocksSet(1, c.bad);
        fx.BadBlocksSet(3, {2047});
        ASSERT_EQ(fx.Scan(), 0);
        BadBlockMgr* s = fx.Scheme();
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
        EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), kPage);
        // The reserve is not programmed from the image; the table blocks are.
        for (uint32_t b : {2005u, 2006u, 2030u, 2045u, 2046u, 2047u})
            EXPECT_EQ(fx.Host().FlagGet(1, b), b < 2006 || b >= 2046 ? 1 : 0) << b;
        for (uint32_t l : {0u, 10u, 12u, 2005u}) {
            uint32_t want = l;
            for (const auto& [from, to] : c.moved)
                if (from == l) want = to;
            EXPECT_EQ(fx.Physical(1, l), want) << l;
            EXPECT_EQ(fx.Physical(0, l), l) << l;
        }
        EXPECT_EQ(fx.Physical(1, 2047), c.t1);
        EXPECT_EQ(fx.Physical(1, 2046), c.t2);
        EXPECT_EQ(fx.Physical(0, 2047), 2047u);
        EXPECT_EQ(fx.Physical(3, 2047), 2046u);
        EXPECT_EQ(fx.Physical(3, 2046), 2045u);
        // A reserve block names no block.
        EXPECT_EQ(fx.Physical(1, 2020), 0xFFFFFFFFu);

        fx.WindowBlocks(2046, 2);
        for (uint32_t blk : {2046u, 2047u}) {
            SCOPED_TRACE(blk);
            const Bytes next = {uint8_t(c.next), uint8_t(c.next >> 8)};
            Bytes mask(256, 0xFF);
            mask[1] = uint8_t(c.mask);
            Bytes bbt(40, 0xFF);
            std::copy(c.bbt.begin(), c.bbt.end(), bbt.begin());
            const struct {
                uint32_t page, at;
                Bytes bytes, other;  // socket entry 1, socket entry 0
            } pages[] = {
                {0, 12, next, {0xD6, 0x07}},
                {3, 0, mask, Bytes(256, 0xFF)},
                {4, 0, bbt, Bytes(40, 0xFF)},
            };
            for (const auto& pg : pages) {
                SCOPED_TRACE(pg.page);
                const testsupport::PageData d = fx.PageGet(blk, pg.page);
                ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
                EXPECT_EQ(Bytes(d.data[1], d.data[1] + kPage),
                          Patched(fx, blk, pg.page, pg.at, pg.bytes));
                EXPECT_EQ(Bytes(d.data[0], d.data[0] + kPage),
                          Patched(fx, blk, pg.page, pg.at, pg.other));
            }
            for (uint32_t page : {1u, 2u, 5u, 63u}) {
                const testsupport::PageData d = fx.PageGet(blk, page);
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
                EXPECT_TRUE(fx.PageIs(d.data[0], blk, page));
            }
        }
    }
}

// Bad user blocks need two bytes each in the bad-block table: more than it
// holds fail the socket with the overflow text; the others go on.
TEST(WspNandTraining, ABadBlockTableTooSmallFailsItsSocket) {
    SchemeFixture fx;
    Settings(fx, 4, 256);
    fx.Construct(148);
    fx.BadBlocksSet(1, {3, 7, 9});
    fx.BadBlocksSet(2, {3, 7});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Bad block Table overflow : 3 bad blocks on DUT2 \n"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 1);
    // RBA 2042..2047: socket entry 2 takes 2042 and 2043.
    EXPECT_EQ(fx.Physical(2, 7), 2043u);
    fx.WindowBlocks(2046, 2);
    const uint8_t* t = fx.PageGet(2047, 4).data[2];
    // The table's B = 4 bytes; the image's bytes after them.
    EXPECT_EQ(Bytes(t, t + 4), (Bytes{0x03, 0x00, 0x07, 0x00}));
    EXPECT_EQ(t[4], fx.ImageByte(fx.PageOffset(2047, 4) + 4));
}

TEST(WspNandTraining, SettingsAndImagesThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        uint32_t b, m, img;
        bool setB;
        const char* text;
    };
    const Case cases[] = {
        {"no reserve size", 40, 256, 2048, false, "Missing parameter: Bad Block Table Size"},
        {"a bit mask short of the user area", 40, 250, 2048, true,
         "Unexpected setting for BB: Bit Mask Table Size"},
        {"a bit mask beyond the main area", 40, 2049, 2048, true,
         "Unexpected setting for BB: Bit Mask Table Size"},
        {"no user block left", 2046, 1, 2048, true, "UBA start block is in RBA area."},
        {"a reserve larger than the device", 0xFFFFFFFFu, 256, 2048, true,
         "UBA start block is in RBA area."},
        {"an image without the table blocks", 40, 256, 100, true,
         "Image blks below device blks: the table blocks lie outside the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = c.img;
        if (c.setB) fx.Set("Bad Block Table Size", c.b);
        fx.Set("Bit Mask Table Size", c.m);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(148); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(std::string(e.message), c.text);
    }
}

// The algorithm hands the scheme the device's size as the image's; the data
// file itself must reach the table blocks too: one page short of the whole
// device is refused, the whole device is taken.
TEST(WspNandTraining, ADataFileEndingBeforeTheTableBlocksIsRefused) {
    const uint64_t whole = 2048ull * 64 * 2112;
    const struct {
        uint64_t bytes;
        bool refused;
    } cases[] = {{48ull * 64 * 2112, true}, {whole - 2112, true}, {whole, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        SchemeFixture fx;
        Settings(fx, 40, 256);
        fx.Set(BadBlockMgr::m_spec_func_BB_type, 148);
        fx.ConstructOnly();
        fx.Host().InfoStrSet(18, std::to_string(c.bytes));
        if (c.refused) {
            const ProgAPIError e = testsupport::ErrorOf([&] { fx.Scheme()->Initialize(); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(std::string(e.message),
                      "Image blks below device blks: the table blocks lie outside the image");
            EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
        } else {
            fx.Scheme()->Initialize();
            EXPECT_EQ(fx.Host().FlagGet(1, 2047), 1);
        }
    }
}

TEST(WspNandTraining, RequestsPastTheDeviceRaise40) {
    SchemeFixture fx;
    Settings(fx, 40, 256);
    fx.Construct(148);
    ASSERT_EQ(fx.Scan(), 0);
    uint32_t phys[4];
    ProgAPIError e = testsupport::ErrorOf([&] { fx.Scheme()->BlockNumTranslate(2048, phys); });
    EXPECT_EQ(e.code, host_error::kOutsideImage);
    EXPECT_EQ(e.line, 920);
    fx.WindowBlocks(2046, 2);
    e = testsupport::ErrorOf([&] { fx.PageGet(2047, 64); });
    EXPECT_EQ(e.code, host_error::kOutsideImage);
    EXPECT_EQ(e.line, 758);
}
