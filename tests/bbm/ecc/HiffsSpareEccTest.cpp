// The check bytes of a HiFFS map page's spare information bytes: the
// complemented line and column parities of the six bytes and their count of
// zero bits, against a bit-by-bit reading of the definition.
#include <gtest/gtest.h>

#include <vector>

#include "bbm/ecc/HiffsSpareEcc.h"

namespace {

// Bit by bit: odd(j) / even(j) over the 48 data bits numbered 8 x byte + bit.
std::vector<uint8_t> Reference(const uint8_t six[6]) {
    int odd[6] = {}, even[6] = {}, zeros = 0;
    for (int a = 0; a < 48; ++a) {
        const int bit = (six[a / 8] >> (a % 8)) & 1;
        zeros += !bit;
        for (int j = 0; j < 6; ++j) ((a >> j) & 1 ? odd : even)[j] ^= bit;
    }
    int v0 = 0, v1 = 0;
    for (int j = 5; j >= 2; --j) v0 = (v0 << 2) | (!odd[j] << 1) | !even[j];
    for (int j = 1; j >= 0; --j) v1 = (v1 << 2) | (!odd[j] << 1) | !even[j];
    v1 = (v1 << 4) | 0x0F;
    return {uint8_t(v0), uint8_t(v1), uint8_t(zeros)};
}

std::vector<uint8_t> Code(const uint8_t six[6]) {
    uint8_t c[3];
    ecc::HiffsSpareEcc(six, c);
    return {c[0], c[1], c[2]};
}

}  // namespace

TEST(HiffsSpareEcc, ErasedAndClearedBytesAndEverySingleBit) {
    const uint8_t erased[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Code(erased), (std::vector<uint8_t>{0xFF, 0xFF, 0x00}));
    const uint8_t cleared[6] = {};
    EXPECT_EQ(Code(cleared), (std::vector<uint8_t>{0xFF, 0xFF, 48}));
    for (int a = 0; a < 48; ++a) {
        uint8_t one[6] = {};
        one[a / 8] = uint8_t(1u << (a % 8));
        EXPECT_EQ(Code(one), Reference(one)) << a;
        uint8_t hole[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        hole[a / 8] = uint8_t(~(1u << (a % 8)));
        EXPECT_EQ(Code(hole), Reference(hole)) << a;
    }
    const uint8_t mixed[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    EXPECT_EQ(Code(mixed), Reference(mixed));
}
