// Scheme 308: the table pages in 540-byte chunks with the inverted
// Reed-Solomon code (the code's own check values), where the two tables go,
// the 16-bit swap, a device of more than 2048 blocks, the other pages of the
// table blocks, and a table block that would also hold partition data.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/ReedSolomon.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"

using qmptest::LayoutSet;
using qmptest::Part;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kSony = 308;

using Bytes = std::vector<uint8_t>;

Bytes At(const uint8_t* p, uint32_t from, uint32_t n) { return Bytes(p + from, p + from + n); }

// The chunk-0 fields as the layout gives them, code included.
const Bytes kMainField = {0x01, 0x42, 0x62, 0x74, 0x30, 0xFF, 0xFF, 0xFF, 0x75,
                          0xC9, 0xE0, 0x4D, 0xCA, 0xB4, 0xEB, 0x39, 0x17, 0x93};
const Bytes kMirrorField = {0x01, 0x31, 0x74, 0x62, 0x42, 0xFF, 0xFF, 0xFF, 0x1A,
                            0xBA, 0x08, 0x2F, 0xE9, 0x8E, 0x15, 0x84, 0x5E, 0xBD};

struct Tables {
    std::array<uint32_t, 4> main{}, mirror{};
};

// Constructs the scheme on the fixture's geometry with one partition over
// the device, scans with the given bad blocks of socket entry 1.
void Start(SchemeFixture& fx, const std::set<uint32_t>& bad, uint32_t length = 0) {
    const uint32_t dev = fx.geometry.dev_blocks;
    LayoutSet(fx, {{0, dev - 1, length != 0 ? length : dev - 48}});
    fx.Construct(kSony);
    fx.BadBlocksSet(1, bad);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(dev - 2, 2);
}

}  // namespace

TEST(GapSony, CodeCheckValues) {
    struct Case {
        Bytes data;
        Bytes code;
    };
    Bytes c3(512, 0xFF), fc(512, 0xFF);
    c3[1] = 0xC3;
    fc[0] = 0xFC;
    const Case cases[] = {
        {{0x01, 0x31, 0x74, 0x62, 0x42, 0xFF, 0xFF, 0xFF},
         {0x1A, 0xBA, 0x08, 0x2F, 0xE9, 0x8E, 0x15, 0x84, 0x5E, 0xBD}},
        {{0x01, 0x42, 0x62, 0x74, 0x30, 0xFF, 0xFF, 0xFF},
         {0x75, 0xC9, 0xE0, 0x4D, 0xCA, 0xB4, 0xEB, 0x39, 0x17, 0x93}},
        {Bytes(512, 0xFF), Bytes(10, 0xFF)},
        {c3, {0x5F, 0xE9, 0x46, 0x91, 0xEA, 0xCA, 0x80, 0x07, 0xB4, 0xC0}},
        {fc, {0xAD, 0x61, 0xCE, 0xF3, 0xD0, 0xD1, 0x06, 0xFA, 0xD0, 0xC6}},
    };
    for (const Case& c : cases) {
        uint8_t code[10];
        ecc::CalculateECC(c.data.data(), c.data.size(), code);
        EXPECT_EQ(Bytes(code, code + 10), c.code);
    }
}

TEST(GapSony, TablePagesOfTheSocketsBadBlocks) {
    SchemeFixture fx;
    Start(fx, {5, 6});
    for (uint32_t block : {2046u, 2047u}) {
        SCOPED_TRACE(block);
        const auto d = fx.PageGet(block, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < 4; ++s) {
            const uint8_t* p = d.ForSocket(s);
            Bytes want(2112, 0xFF);
            if (s == 1) {
                want[1] = 0xC3;
                const Bytes code = {0x5F, 0xE9, 0x46, 0x91, 0xEA, 0xCA, 0x80, 0x07, 0xB4, 0xC0};
                std::copy(code.begin(), code.end(), want.begin() + 512);
            }
            const Bytes& field = block == 2047 ? kMainField : kMirrorField;
            std::copy(field.begin(), field.end(), want.begin() + 522);
            EXPECT_EQ(At(p, 0, 2112), want) << "socket entry " << s;
        }
        // The other pages of the table blocks carry the image in every socket.
        const auto other = fx.PageGet(block, 1);
        EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(other.data[0], block, 1));
    }
}

TEST(GapSony, TablesOnTheTwoHighestGoodBlocks) {
    struct Case {
        std::set<uint32_t> bad;
        uint32_t main, mirror;
    };
    const Case cases[] = {
        {{}, 2047, 2046},           {{100}, 2047, 2046},  {{2046, 2047}, 2045, 2044},
        {{2045, 2047}, 2046, 2044}, {{2046}, 2047, 2045},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        Start(fx, c.bad);
        EXPECT_EQ(fx.Physical(1, 2047), c.main);
        EXPECT_EQ(fx.Physical(1, 2046), c.mirror);
        EXPECT_EQ(fx.Physical(0, 2047), 2047u);
        EXPECT_EQ(fx.Physical(0, 2046), 2046u);
        EXPECT_TRUE(fx.Host().FailReports().empty());
        // Both table blocks are programmed whatever the gaps are.
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, 2046), 1);
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, 2047), 1);
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, 2045), 0);
    }
}

// A table pushed down onto a block that carries partition data fails the
// socket instead of programming both into one block.
TEST(GapSony, TableOnPartitionDataFailsItsSocket) {
    SchemeFixture fx;
    LayoutSet(fx, {{0, 2039, 2000}, {2040, 2047, 6}});
    fx.Construct(kSony);
    fx.BadBlocksSet(1, {2047, 2046});  // main on 2045, mirror on 2044: partition 2's data
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(1, 2047), 2045u);
    EXPECT_TRUE(fx.EventLogHas("Table block 2045 on SKT 3 also holds data of partition 1 \n"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2);
}

TEST(GapSony, SixteenBitBusSwapsThePageAfterTheCodes) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    Start(fx, {5, 6});
    const uint8_t* p = fx.PageGet(2047, 0).ForSocket(1);
    EXPECT_EQ(At(p, 522, 6), (Bytes{0x42, 0x01, 0x74, 0x62, 0xFF, 0x30}));
    EXPECT_EQ(At(p, 0, 2), (Bytes{0xC3, 0xFF}));
    EXPECT_EQ(At(p, 512, 2), (Bytes{0xE9, 0x5F}));
}

TEST(GapSony, LargerDeviceUsesTheNextChunk) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = fx.geometry.img_blocks = 4096;
    Start(fx, {3000});
    const uint8_t* p = fx.PageGet(4095, 0).ForSocket(1);
    Bytes chunk1(p + 540, p + 540 + 512);
    EXPECT_EQ(chunk1[778 - 540], 0xFC);
    uint8_t code[10];
    ecc::CalculateECC(chunk1.data(), 512, code);
    EXPECT_EQ(At(p, 540 + 512, 10), Bytes(code, code + 10));
    EXPECT_EQ(At(p, 540 + 522, 18), Bytes(18, 0xFF));
    EXPECT_EQ(At(p, 0, 522), Bytes(522, 0xFF));
}
