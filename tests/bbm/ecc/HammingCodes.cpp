// The 3-byte Hamming codes of 512-byte sectors and the column-parity table.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bbm/BBMgr_ECC.h"
#include "tests/bbm/ecc/EccTestData.h"

using namespace ecctest;
using Code = std::array<uint8_t, 3>;

namespace {

Code Gen3(const std::vector<uint8_t>& s, bool complement) {
    EccGen3(s.data(), complement);
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

Code Make512(const std::vector<uint8_t>& s) {
    make_ecc_512(s.data());
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

uint32_t Word(const Code& c) { return c[0] | (c[1] << 8) | (c[2] << 16); }

struct Vector {
    const char* what;
    std::vector<uint8_t> sector;
    bool complement;
    Code gen3;
};

}  // namespace

TEST(Hamming512, EccGen3Vectors) {
    const Vector cases[] = {
        {"zeros", Bytes(512), false, {0x00, 0x00, 0x00}},
        {"zeros complemented", Bytes(512), true, {0xFF, 0xFF, 0xFF}},
        {"erased complemented", Filled(512, 0xFF), true, {0xFF, 0xFF, 0xFF}},
        {"byte 0 = 01", Bytes(512, {{0, 0x01}}), false, {0x55, 0x55, 0x55}},
        {"byte 0 = 80", Bytes(512, {{0, 0x80}}), false, {0x55, 0x55, 0xA9}},
        {"byte 256 = 01", Bytes(512, {{256, 0x01}}), false, {0x55, 0x55, 0x56}},
        {"byte 1 = 01", Bytes(512, {{1, 0x01}}), false, {0x56, 0x55, 0x55}},
        {"fox", Fox(512), false, {0xA9, 0x55, 0xA5}},
        {"fox complemented", Fox(512), true, {0x56, 0xAA, 0x5A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Gen3(c.sector, c.complement), c.gen3);
    }
}

TEST(Hamming512, MakeEcc512Vectors) {
    const std::pair<std::vector<uint8_t>, Code> cases[] = {
        {Bytes(512, {{0, 0x01}}), {0x5A, 0x55, 0x55}},
        {Bytes(512, {{1, 0x01}}), {0x59, 0x55, 0x55}},
        {Fox(512), {0xA6, 0x55, 0xA5}},
        {Bytes(512), {0x00, 0x00, 0x00}},
    };
    for (const auto& [sector, code] : cases) EXPECT_EQ(Make512(sector), code);
}

TEST(Hamming512, EccGenSWritesTheComplementedCodeAndLeavesTheGlobal) {
    ecc_gen[0] = 0x12, ecc_gen[1] = 0x34, ecc_gen[2] = 0x56;
    for (const auto& s : {Bytes(512), Fox(512), Random(512, 7)}) {
        uint8_t out[4] = {0, 0, 0, 0xEE};
        EccGen_S(s.data(), out);
        EXPECT_EQ(out[3], 0xEE) << "writes only three bytes";
        const Code got{out[0], out[1], out[2]};
        EXPECT_EQ(ecc_gen[0], 0x12);
        EXPECT_EQ(ecc_gen[1], 0x34);
        EXPECT_EQ(ecc_gen[2], 0x56);
        EXPECT_EQ(got, Gen3(s, true));
        ecc_gen[0] = 0x12, ecc_gen[1] = 0x34, ecc_gen[2] = 0x56;
    }
    uint8_t zeros[3];
    EccGen_S(Bytes(512).data(), zeros);
    EXPECT_EQ((Code{zeros[0], zeros[1], zeros[2]}), (Code{0xFF, 0xFF, 0xFF}));
}

// Flipping data bit b of byte i must flip exactly one parity of every pair:
// LP(2k+1) when bit k of i is set, else LP(2k); CP(2j+1) when bit j of b is
// set, else CP(2j). Reading the odd parities of the difference gives i and b.
TEST(Hamming512, SingleBitFlipLocatesTheBit) {
    // Bit position of LPn / CPn inside the 24-bit code word (byte 0 low).
    struct Layout {
        const char* name;
        int lp[18];
        int cp[6];
        Code (*gen)(const std::vector<uint8_t>&);
    };
    const Layout layouts[] = {
        {"EccGen3",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
         {18, 19, 20, 21, 22, 23},
         [](const std::vector<uint8_t>& s) { return Gen3(s, false); }},
        {"EccGen3 complemented",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
         {18, 19, 20, 21, 22, 23},
         [](const std::vector<uint8_t>& s) { return Gen3(s, true); }},
        {"make_ecc_512",
         {1, 0, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
         {18, 19, 20, 21, 22, 23},
         Make512},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        auto base = Random(512, 42);
        const uint32_t ref = Word(l.gen(base));
        int failures = 0;
        for (int i = 0; i < 512 && failures < 5; ++i) {
            for (int b = 0; b < 8 && failures < 5; ++b) {
                base[i] ^= static_cast<uint8_t>(1u << b);
                const uint32_t diff = Word(l.gen(base)) ^ ref;
                base[i] ^= static_cast<uint8_t>(1u << b);
                uint32_t idx = 0, bit = 0;
                bool pairs_ok = true;
                for (int k = 0; k < 9; ++k) {
                    const uint32_t odd = (diff >> l.lp[2 * k + 1]) & 1u;
                    const uint32_t even = (diff >> l.lp[2 * k]) & 1u;
                    pairs_ok = pairs_ok && (odd ^ even) == 1u;
                    idx |= odd << k;
                }
                for (int j = 0; j < 3; ++j) {
                    const uint32_t odd = (diff >> l.cp[2 * j + 1]) & 1u;
                    const uint32_t even = (diff >> l.cp[2 * j]) & 1u;
                    pairs_ok = pairs_ok && (odd ^ even) == 1u;
                    bit |= odd << j;
                }
                if (!pairs_ok || idx != uint32_t(i) || bit != uint32_t(b)) {
                    ++failures;
                    ADD_FAILURE() << "byte " << i << " bit " << b << ": difference 0x" << std::hex
                                  << diff;
                }
            }
        }
    }
}

TEST(ColumnParityTable, FirstEntriesAndStructure) {
    const uint8_t first[8] = {0x00, 0x55, 0x59, 0x0C, 0x65, 0x30, 0x3C, 0x69};
    for (int v = 0; v < 8; ++v) EXPECT_EQ(column_parity_table[v], first[v]) << v;
    // A single bit b: odd parity, and one column parity of each pair, the
    // odd one (CP 2j+1) when bit j of b is set.
    for (int b = 0; b < 8; ++b) {
        uint8_t want = 0x01;
        for (int j = 0; j < 3; ++j)
            want |= static_cast<uint8_t>(1u << (2 + 2 * j + ((b >> j) & 1)));
        EXPECT_EQ(column_parity_table[1u << b], want) << "bit " << b;
    }
    // Every parity is linear in the byte, so the single bits fix the table.
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned w = 0; w < 256; w += 17)
            ASSERT_EQ(column_parity_table[v ^ w], column_parity_table[v] ^ column_parity_table[w])
                << v << " " << w;
}
