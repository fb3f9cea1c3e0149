// The Reed-Solomon codes: generators of every field and root set, the
// records' vectors, an independent polynomial long division as the
// reference for the shift-register encoder, and the packing properties.
#include <gtest/gtest.h>

#include <vector>

#include "bbm/ecc/ReedSolomon.h"
#include "tests/bbm/ecc/EccTestData.h"

using namespace ecc;
using Bytes = std::vector<uint8_t>;
using ecctest::With;

namespace {

// Carry-less multiply and reduce, bit by bit.
uint32_t SlowMul(uint32_t a, uint32_t b, int m, uint32_t poly) {
    // With both operands below 2^m the unreduced product has at most 2m - 1 bits, 31 for m = 16,
    // so it fits the 32-bit word.
    uint32_t p = 0;
    for (int i = 0; i < m; ++i)
        if ((b >> i) & 1) p ^= a << i;
    // Each step clears bit i and touches only lower bits, so the reduction has to run from the top
    // down. For m = 4 and poly 0x13, 8 times 2 gives 0x10, and 0x10 ^ 0x13 = 3.
    for (int i = 2 * m - 2; i >= m; --i)
        if ((p >> i) & 1) p ^= poly << (i - m);
    return p;
}

// Long division of M(x) x^r by g(x), as the records write it.
std::vector<uint32_t> SlowRemainder(const std::vector<uint32_t>& s, const ReedSolomon& rs) {
    const RsSpec& sp = rs.Spec();
    const int r = sp.nroots;
    std::vector<uint32_t> c(s.size() + r, 0);
    // The first symbol is the highest power: s[0] lands on x^(n+r-1), the last symbol on x^r, and
    // the low r places stay zero for the remainder.
    for (size_t i = 0; i < s.size(); ++i) c[s.size() + r - 1 - i] = s[i];
    // The unsigned index stops at r - 1, which needs r to be at least 1; with r = 0 the condition
    // would hold forever.
    for (size_t i = c.size() - 1; i >= static_cast<size_t>(r); --i) {
        const uint32_t f = c[i];
        if (!f) continue;
        // The generator is monic, so adding f times g cancels c[i] and only the r lower
        // coefficients need work. They come from the object under test, but the products do not,
        // so a wrong multiplication there cannot hide here.
        for (int l = 1; l <= r; ++l) c[i - l] ^= SlowMul(f, rs.Gen(r - l), sp.m, sp.poly);
        c[i] = 0;
    }
    return std::vector<uint32_t>(c.begin(), c.begin() + r);
}

TEST(ReedSolomon, GeneratorsOfTheCodes) {
    struct G {
        RsSpec spec;
        std::vector<uint32_t> g;  // x^0 .. x^(r-1)
    };
    // These instances turn exponents into field elements for the rows written as powers of alpha.
    // A constant term is the product of the roots: exponents 1 to 8 add up to 36, and 0 to 5 to
    // 15. In GF(2^4) 36 reduces to 6, and alpha^6 is the 12 of the third row.
    const ReedSolomon r10({10, 0x409, 1, 8});
    const ReedSolomon r10six({10, 0x409, 0, 6});
    const ReedSolomon r9({9, 0x211, 1, 8});
    const G gs[] = {
        {{10, 0x409, 1, 8}, {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE}},
        {{9, 0x211, 1, 8}, {0x0C5, 0x0A2, 0x17D, 0x003, 0x09E, 0x13A, 0x1AD, 0x1FE}},
        {{4, 0x13, 1, 8}, {12, 14, 6, 13, 4, 3, 4, 9}},
        {{10, 0x409, 0, 6},
         {r10six.Exp(15), r10six.Exp(976), r10six.Exp(308), r10six.Exp(603), r10six.Exp(303),
          r10six.Exp(966)}},
        {{10, 0x409, 1, 8},
         {r10.Exp(36), r10.Exp(567), r10.Exp(403), r10.Exp(407), r10.Exp(607), r10.Exp(398),
          r10.Exp(385), r10.Exp(540)}},
        {{9, 0x211, 1, 8},
         {r9.Exp(36), r9.Exp(427), r9.Exp(227), r9.Exp(130), r9.Exp(112), r9.Exp(121), r9.Exp(209),
          r9.Exp(400)}},
    };
    for (const G& g : gs) {
        const ReedSolomon rs(g.spec);
        SCOPED_TRACE(g.spec.m);
        for (int j = 0; j < g.spec.nroots; ++j) EXPECT_EQ(rs.Gen(j), g.g[j]) << "x^" << j;
        EXPECT_EQ(rs.Gen(g.spec.nroots), 1u);
        // Every root is a root.
        for (int i = 0; i < g.spec.nroots; ++i) {
            const uint32_t a = rs.Exp(g.spec.first_root + i);
            uint32_t v = 0;
            // Horner's scheme from the leading coefficient down evaluates g at alpha^(first_root +
            // i).
            for (int j = g.spec.nroots; j >= 0; --j) v = rs.Mul(v, a) ^ rs.Gen(j);
            EXPECT_EQ(v, 0u) << "root " << i;
        }
    }
}

TEST(ReedSolomon, ShiftRegisterEqualsLongDivision) {
    // 300 symbols are more than the 2^m - 1 of the 4-bit and 8-bit fields. Division by g and
    // evaluation at its roots hold at any length, so the comparison stays valid.
    const RsSpec specs[] = {{10, 0x409, 1, 8}, {10, 0x409, 0, 6}, {9, 0x211, 1, 8},
                            {4, 0x13, 1, 8},   {8, 0x11D, 0, 16}, {10, 0x409, 1, 3}};
    for (const RsSpec& sp : specs) {
        const ReedSolomon rs(sp);
        const Bytes raw = ecctest::Random(2 * 300, sp.m * 31u + sp.nroots);
        std::vector<uint16_t> s(300);
        std::vector<uint32_t> s32(300);
        // Two random bytes make one symbol, low byte first, cut to m bits: 0x34, 0x12 gives
        // 0x1234, and 0x234 for m = 10. Both encoders get the same values.
        for (size_t i = 0; i < s.size(); ++i)
            s32[i] = s[i] = uint16_t((raw[2 * i] | (raw[2 * i + 1] << 8)) & ((1u << sp.m) - 1));
        std::vector<uint16_t> r(sp.nroots);
        rs.Remainder(s.data(), s.size(), r.data());
        const auto want = SlowRemainder(s32, rs);
        for (int j = 0; j < sp.nroots; ++j) EXPECT_EQ(r[j], want[j]) << "m " << sp.m << " x^" << j;
        // A code word (message then parity) divides by g with remainder 0.
        std::vector<uint16_t> word = s;
        // r[j] belongs to x^j, so the parity is appended from the highest index down to continue
        // the order of the message.
        for (int j = sp.nroots - 1; j >= 0; --j) word.push_back(r[j]);
        std::vector<uint16_t> zero(sp.nroots);
        rs.Remainder(word.data(), s.size(), zero.data());  // same parity again
        std::vector<uint32_t> w32(word.begin(), word.end());
        // Evaluate the code word at each root: zero.
        for (int i = 0; i < sp.nroots; ++i) {
            const uint32_t a = rs.Exp(sp.first_root + i);
            uint32_t v = 0;
            for (uint32_t c : w32) v = rs.Mul(v, a) ^ c;
            EXPECT_EQ(v, 0u);
        }
    }
}

TEST(ReedSolomon, PackingPutsEachSymbolBitWhereTheOrderSays) {
    const uint16_t sym[3] = {0x201, 0x000, 0x3FF};
    uint8_t out[4];
    // Here bytes fill from bit 0 up. 0x201 gives 0x01 and then bit 1 of the second byte, ten zeros
    // follow, and the ten ones take the upper half of byte 2 and six bits of byte 3. 30 bits round
    // up to 4 bytes.
    EXPECT_EQ(PackSymbols(sym, 3, 10, true, true, 0, out), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x01, 0x02, 0xF0, 0x3F}));
    // Now bytes fill from bit 7 down, so the two unused bits are the low ones of the last byte:
    // 0xFC.
    PackSymbols(sym, 3, 10, false, false, 0, out);  // 1000000001 0000000000 1111111111 00
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x80, 0x40, 0x0F, 0xFC}));
    // Four zero bits come first, then the symbol, 14 bits in 2 bytes. The buffer still holds 0x80,
    // 0x40 from the call before, so this also shows that old contents are overwritten and not
    // merged.
    PackSymbols(sym, 1, 10, true, false, 4, out);  // 0000 1000000001 00
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x08, 0x04}));
}

struct V {
    const char* name;
    Bytes data;
    Bytes want;
};

// Both functions must give the same ten bytes for each vector. Zeros give zeros, while an erased
// sector does not give erased parity, unlike the inverted code further down.
TEST(ReedSolomonCodes, TenBitSectorCode) {
    Bytes ramp(512);
    for (size_t i = 0; i < 512; ++i) ramp[i] = uint8_t(i);
    const V v[] = {
        {"0xFF", Bytes(512, 0xFF), {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}},
        {"zeros", Bytes(512, 0), Bytes(10, 0)},
        {"last 1",
         With(512, 0, {{511, 1}}),
         {0x44, 0x2F, 0xA9, 0x03, 0xE8, 0x97, 0x0E, 0x35, 0x83, 0x7F}},
        {"first 1",
         With(512, 0, {{0, 1}}),
         {0x5C, 0x5C, 0xD9, 0x72, 0xC7, 0x93, 0x07, 0xA1, 0xBD, 0x73}},
        {"ramp", ramp, {0xAC, 0x00, 0xF4, 0x5E, 0x75, 0x52, 0x52, 0xB5, 0xBC, 0x78}},
        {"F3",
         With(512, 0xFF, {{1, 0xF3}}),
         {0x5B, 0x02, 0x1C, 0x80, 0x15, 0xC9, 0x49, 0xBE, 0xE9, 0x63}},
    };
    for (const V& x : v) {
        uint8_t a[10], b[10];
        Ecc_10B_RS(x.data.data(), a);
        Compute512_ReedSolomon(x.data.data(), b);
        EXPECT_EQ(Bytes(a, a + 10), x.want) << x.name;
        EXPECT_EQ(Bytes(b, b + 10), x.want) << x.name;
    }
}

TEST(ReedSolomonCodes, PairSwappedSectorCode) {
    Bytes ramp(512);
    for (size_t i = 0; i < 512; ++i) ramp[i] = uint8_t(i);
    struct S {
        Bytes data;
        Bytes spare6;
        Bytes want;
    } v[] = {
        {Bytes(512, 0xFF),
         Bytes(6, 0xFF),
         {0x56, 0x05, 0xC9, 0x71, 0x3F, 0x71, 0x03, 0x6B, 0x1D, 0x14}},
        {Bytes(512, 0x00),
         Bytes(6, 0xFF),
         {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}},
        {ramp,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
         {0x4C, 0xBD, 0x4B, 0xF9, 0xA9, 0x59, 0x5A, 0x73, 0x1C, 0x48}},
    };
    for (const S& x : v) {
        // The filler 0xEE occurs in none of the expected parities, so a byte left unwritten fails
        // the comparison.
        Bytes spare(16, 0xEE);
        std::copy(x.spare6.begin(), x.spare6.end(), spare.begin());
        Calculate_ECC(x.data.data(), spare.data());
        EXPECT_EQ(Bytes(spare.begin(), spare.begin() + 6), x.spare6) << "spare 0..5 are input only";
        EXPECT_EQ(Bytes(spare.begin() + 6, spare.end()), x.want);
    }
}

TEST(ReedSolomonCodes, InvertedTenBitCode) {
    uint8_t e[10];
    // An erased sector gives erased parity, so a sector that was never programmed agrees with its
    // equally erased spare bytes.
    CalculateECC(Bytes(512, 0xFF).data(), 512, e);
    EXPECT_EQ(Bytes(e, e + 10), Bytes(10, 0xFF));
    const V v[] = {
        {"mirror version",
         {0x01, 0x31, 0x74, 0x62, 0x42, 0xFF, 0xFF, 0xFF},
         {0x1A, 0xBA, 0x08, 0x2F, 0xE9, 0x8E, 0x15, 0x84, 0x5E, 0xBD}},
        {"main version",
         {0x01, 0x42, 0x62, 0x74, 0x30, 0xFF, 0xFF, 0xFF},
         {0x75, 0xC9, 0xE0, 0x4D, 0xCA, 0xB4, 0xEB, 0x39, 0x17, 0x93}},
        {"C3",
         With(512, 0xFF, {{1, 0xC3}}),
         {0x5F, 0xE9, 0x46, 0x91, 0xEA, 0xCA, 0x80, 0x07, 0xB4, 0xC0}},
        {"FC",
         With(512, 0xFF, {{0, 0xFC}}),
         {0xAD, 0x61, 0xCE, 0xF3, 0xD0, 0xD1, 0x06, 0xFA, 0xD0, 0xC6}},
    };
    for (const V& x : v) {
        // The length is passed on, so the same code covers the 8-byte version records and the full
        // 512-byte sectors.
        CalculateECC(x.data.data(), x.data.size(), e);
        EXPECT_EQ(Bytes(e, e + 10), x.want) << x.name;
    }
}

TEST(ReedSolomonCodes, NineBitChunkCode) {
    // A chunk is 528 bytes: 512 main bytes, then 16 spare bytes of which the last nine, 519 to
    // 527, are the parity's. The markers sit in spare bytes 0 to 4.
    Bytes bbt0 = Bytes(528, 0xFF), tbb1 = Bytes(528, 0xFF);
    const uint8_t m[] = {0x42, 0x62, 0x74, 0x30, 0x01}, r[] = {0x31, 0x74, 0x62, 0x42, 0x01};
    std::copy(m, m + 5, bbt0.begin() + 512);
    std::copy(r, r + 5, tbb1.begin() + 512);
    Bytes abc(528, 0xFF);
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    Bytes zeros(528, 0xFF);
    std::fill(zeros.begin(), zeros.begin() + 519, 0);
    const V v[] = {
        {"erased", Bytes(528, 0xFF), Bytes(9, 0xFF)},
        {"abc", abc, {0xCF, 0x69, 0xB3, 0xA3, 0x4B, 0x2E, 0x9A, 0x76, 0xB3}},
        {"Bbt0", bbt0, {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
        {"1tbB", tbb1, {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
        {"zeros", zeros, {0x0F, 0xBD, 0xB0, 0x78, 0xC0, 0x40, 0x41, 0xB5, 0x28}},
    };
    for (const V& x : v) {
        uint8_t a[9], b[9];
        Bytes page(2112, 0x5A);
        // The chunk goes to offset 1056, the third of four in a 2112-byte page. Its neighbours
        // hold 0x5A, so reading from a wrong offset changes the parity.
        std::copy(x.data.begin(), x.data.end(), page.begin() + 1056);
        ComputeNFC_ECC_IMX25(page.data(), a, 1056);
        ComputeNFC_ECC_IMX35(page.data(), b, 1056);
        EXPECT_EQ(Bytes(a, a + 9), x.want) << x.name;
        EXPECT_EQ(Bytes(b, b + 9), x.want) << x.name;
        Bytes chunk = x.data;
        // This form works in place: it gets the spare area's address and stores the nine bytes
        // from its byte 7 on. The bytes before must stay as they were.
        calc_ecc(chunk.data(), chunk.data() + 512);
        EXPECT_EQ(Bytes(chunk.begin() + 519, chunk.end()), x.want) << x.name;
        EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 519),
                  Bytes(x.data.begin(), x.data.begin() + 519));
    }
    // Byte 519: only the i.MX35 form reads it, and only its six low bits.
    zeros[519] = 0x00;
    uint8_t a[9], b[9];
    ComputeNFC_ECC_IMX25(zeros.data(), a, 0);
    // 519 bytes are 4152 bits, 461 nine-bit symbols and 3 bits over. Six bits of byte 519 fill
    // that last symbol here, so clearing them changes the parity, while the call above still gives
    // the vector of the 0xFF case.
    ComputeNFC_ECC_IMX35(zeros.data(), b, 0);
    EXPECT_EQ(Bytes(a, a + 9), (Bytes{0x0F, 0xBD, 0xB0, 0x78, 0xC0, 0x40, 0x41, 0xB5, 0x28}));
    EXPECT_EQ(Bytes(b, b + 9), (Bytes{0x22, 0x96, 0x87, 0xC2, 0x5A, 0x61, 0x92, 0x9D, 0x04}));
    // 0xC8 is the first parity byte of this very chunk, so the parity can be computed again after
    // it has been stored.
    bbt0[519] = 0xC8;
    ComputeNFC_ECC_IMX25(bbt0.data(), a, 0);
    EXPECT_EQ(Bytes(a, a + 9), (Bytes{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
    // The three values share six set low bits and differ only in the top two, so each gives the
    // parity of 0xFF.
    for (uint8_t top : {0x3F, 0x7F, 0xBF}) {
        bbt0[519] = top;
        ComputeNFC_ECC_IMX35(bbt0.data(), b, 0);
        EXPECT_EQ(Bytes(b, b + 9), (Bytes{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
    }
    // The top three bits of byte 518 are the last symbol.
    Bytes e = Bytes(528, 0xFF);
    // 0x1F clears just the top three bits of the byte.
    e[518] = 0x1F;
    ComputeNFC_ECC_IMX25(e.data(), a, 0);
    EXPECT_NE(Bytes(a, a + 9), Bytes(9, 0xFF));
}

// The code covers 520 bytes, which is 416 whole ten-bit symbols, and is not inverted: zeros give
// zeros, erased data does not give erased parity.
TEST(ReedSolomonCodes, SixRootSectorCode) {
    uint8_t p[8];
    ecc_gen_ecc(Bytes(520, 0xFF).data(), p);
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
    ecc_gen_ecc(Bytes(520, 0).data(), p);
    EXPECT_EQ(Bytes(p, p + 8), Bytes(8, 0));
}

TEST(ReedSolomonCodes, NibbleRecordCode) {
    EXPECT_EQ(SrecRecordParity(5), 0xB7F7CD39u);
    EXPECT_EQ(SrecRecordParity(100), 0x15272322u);
    EXPECT_EQ(SrecRecordParity(1000), 0x496D3422u);
    EXPECT_EQ(SrecRecordParity(0), 0u);
}

// Parameters that describe no code are refused with their reason; the
// limits themselves are codes.
TEST(ReedSolomon, RefusesSpecsThatDescribeNoCode) {
    struct Case {
        RsSpec spec;
        const char* error;  // "" for a code
    };
    // The number of roots has two bounds, 16 for every field and 2^m - 2 for the small ones: 2 for
    // m = 2 and 14 for m = 4. From m = 5 on the second is 30 or more, so only 16 counts. A
    // polynomial needs its top bit exactly at m: 0x209 ends at bit 9 and 0x809 at bit 11.
    const Case cases[] = {
        {{2, 0x7, 0, 2}, ""},        // smallest field, most roots that fit
        {{16, 0x1100B, 1, 16}, ""},  // largest field, most roots
        {{4, 0x13, 1, 14}, ""},      // 2^4 - 2 roots
        {{4, 0x13, 1, 15}, "15 roots do not fit a code over GF(2^4)"},
        {{2, 0x7, 0, 3}, "3 roots do not fit"},
        {{0, 0x1, 1, 4}, "m = 0 is outside 2..16"},
        {{1, 0x3, 1, 1}, "m = 1 is outside 2..16"},
        {{17, 0x20009, 1, 4}, "m = 17 is outside 2..16"},
        {{-3, 0x409, 1, 4}, "m = -3 is outside 2..16"},
        {{10, 0x209, 1, 8}, "0x209 is not a field polynomial of degree 10"},
        {{10, 0x809, 1, 8}, "not a field polynomial of degree 10"},
        {{4, 0x1F, 1, 4}, "0x1F is not a primitive polynomial"},  // irreducible, order 5
        {{4, 0x15, 1, 4}, "0x15 is not a primitive polynomial"},  // reducible
        {{10, 0x409, 1, 17}, "17 roots is outside 1..16"},
        {{10, 0x409, 1, 0}, "0 roots is outside 1..16"},
        {{10, 0x409, 1, -1}, "-1 roots is outside 1..16"},
    };
    const Bytes data = ecctest::Random(64, 3);
    for (const Case& c : cases) {
        const ReedSolomon rs(c.spec);
        SCOPED_TRACE(testing::Message()
                     << "m " << c.spec.m << " poly " << c.spec.poly << " r " << c.spec.nroots);
        // One element more than the largest remainder, all preset, so that a write by a refused
        // object shows.
        uint16_t r[17];
        for (uint16_t& v : r) v = 0xBEEF;
        const bool made = rs.RemainderOfBytes(data.data(), data.size(), RsSymbols::Bytes, 0, r);
        if (*c.error == 0) {
            EXPECT_TRUE(rs.Ok()) << rs.Error();
            EXPECT_TRUE(made);
            EXPECT_EQ(rs.Gen(c.spec.nroots), 1u);
            // A remainder is below the field size, and the long division agrees.
            std::vector<uint32_t> s(data.begin(), data.end());
            // With one symbol per byte only the low m bits count, so the reference gets the same
            // cut: for m = 2 a byte 0xA7 is symbol 3.
            for (uint32_t& v : s) v &= (1u << c.spec.m) - 1;
            const std::vector<uint32_t> want = SlowRemainder(s, rs);
            for (int j = 0; j < c.spec.nroots; ++j) EXPECT_EQ(r[j], want[j]) << j;
            continue;
        }
        EXPECT_FALSE(rs.Ok());
        EXPECT_NE(rs.Error().find(c.error), std::string::npos) << rs.Error();
        EXPECT_FALSE(made);
        for (uint16_t v : r) EXPECT_EQ(v, 0xBEEF);  // nothing written
        // A refused object stays callable: the encoders return false and the lookups return 0.
        EXPECT_FALSE(rs.Remainder(r, 3, r));
        EXPECT_FALSE(rs.RemainderOfBitStream(data.data(), 100, 0, r));
        EXPECT_EQ(rs.Exp(3), 0u);
        EXPECT_EQ(rs.Mul(3, 5), 0u);
        EXPECT_EQ(rs.Log(1), 0);
        EXPECT_EQ(rs.Gen(0), 0u);
    }
}

}  // namespace
