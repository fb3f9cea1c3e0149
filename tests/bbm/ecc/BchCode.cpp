// The binary BCH encoder and its generator polynomials.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bbm/BBMgr_ECC.h"
#include "tests/bbm/ecc/EccTestData.h"

using namespace ecctest;

namespace {

// Plain GF(2^m) arithmetic, independent of the encoder's tables.
struct Gf {
    int m;
    uint32_t poly;
    uint32_t Mul(uint32_t a, uint32_t b) const {
        uint32_t r = 0;
        while (b) {
            if (b & 1u) r ^= a;
            b >>= 1;
            a <<= 1;
            if (a >> m) a ^= poly;
        }
        return r;
    }
    uint32_t Pow(uint32_t e) const {  // alpha^e, alpha = x
        uint32_t r = 1, x = 2;
        while (e) {
            if (e & 1u) r = Mul(r, x);
            x = Mul(x, x);
            e >>= 1;
        }
        return r;
    }
};

const Gf kGf13{13, 0x201B};
const Gf kGf14{14, 0x5803};

// Remainder of the bit string (first bit = highest power) by g (lowest
// degree first, degree deg): true when it divides exactly.
bool Divides(const std::vector<int>& bits, const uint32_t* g, int deg) {
    std::vector<int> r = bits;
    for (size_t i = 0; i + deg < r.size(); ++i) {
        if (!r[i]) continue;
        for (int j = 0; j <= deg; ++j) r[i + j] ^= static_cast<int>(g[deg - j]);
    }
    for (size_t i = r.size() - deg; i < r.size(); ++i)
        if (r[i]) return false;
    return true;
}

std::vector<int> BitsOf(const std::vector<uint8_t>& bytes) {
    std::vector<int> bits;
    for (uint8_t b : bytes)
        for (int n = 7; n >= 0; --n) bits.push_back((b >> n) & 1);
    return bits;
}

// BCH_ECC_General over the data part of a 528-byte codeword.
std::vector<uint8_t> General(const std::vector<uint8_t>& data, int t, int* count = nullptr) {
    std::vector<uint8_t> ecc(80, 0xEE);
    uint8_t n = 0;
    EXPECT_EQ(BCH_ECC_General(data.data(), ecc.data(), t, &n), 0);
    ecc.resize(n);
    if (count) *count = n;
    return ecc;
}

int DataBytes(int t) { return (4224 - 14 * t) / 8; }

std::string Hex(const std::vector<uint8_t>& v) {
    std::string s;
    char buf[4];
    for (uint8_t b : v) {
        snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

}  // namespace

TEST(BchGenerators, FirstGeneratorsAreTheFieldPolynomials) {
    const uint32_t g13[] = {1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint32_t g14[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1};
    ASSERT_NE(gtx13(1), nullptr);
    ASSERT_NE(gtx14(1), nullptr);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(gtx13(1)[i], g13[i]) << i;
    for (int i = 0; i < 15; ++i) EXPECT_EQ(gtx14(1)[i], g14[i]) << i;
    EXPECT_EQ(BchGeneratorGet(13, 5), gtx13(5));
    EXPECT_EQ(BchGeneratorGet(14, 40), gtx14(40));
}

TEST(BchGenerators, DegreeIsMTimesTAndRootsAreAlphaOneTo2T) {
    for (const Gf* f : {&kGf13, &kGf14}) {
        for (int t = 1; t <= 40; ++t) {
            SCOPED_TRACE("m " + std::to_string(f->m) + " t " + std::to_string(t));
            const uint32_t* g = BchGeneratorGet(f->m, t);
            ASSERT_NE(g, nullptr);
            const int deg = f->m * t;
            EXPECT_EQ(g[0], 1u);
            EXPECT_EQ(g[deg], 1u) << "degree must be m x t";
            for (int j = 0; j <= deg; ++j) ASSERT_LE(g[j], 1u);
            for (uint32_t i = 1; i <= uint32_t(2 * t); ++i) {
                const uint32_t a = f->Pow(i);
                uint32_t v = 0;  // Horner from the top coefficient
                for (int j = deg; j >= 0; --j) v = f->Mul(v, a) ^ g[j];
                ASSERT_EQ(v, 0u) << "alpha^" << i << " is not a root";
            }
        }
    }
}

TEST(BchGenerators, OutOfRange) {
    EXPECT_EQ(gtx13(0), nullptr);
    EXPECT_EQ(gtx13(41), nullptr);
    EXPECT_EQ(gtx14(-1), nullptr);
    EXPECT_EQ(BchGeneratorGet(12, 4), nullptr);
    EXPECT_EQ(BchGeneratorGet(15, 4), nullptr);
}

TEST(BchEncoder, ByteCountsOfThe528ByteCodeword) {
    const std::pair<int, int> cases[] = {{1, 2}, {4, 7}, {8, 14}, {16, 28}, {40, 70}};
    for (auto [t, ecc_bytes] : cases) {
        int n = 0;
        General(Random(DataBytes(t), t), t, &n);
        EXPECT_EQ(n, ecc_bytes) << "t " << t;
        EXPECT_EQ(DataBytes(t) + n, 528);
    }
    // t = 1: 14 parity bits in two bytes; the two top bits are zero data positions.
    for (uint32_t seed = 0; seed < 20; ++seed)
        EXPECT_EQ(General(Random(526, seed), 1)[0] & 0xC0, 0) << seed;
}

TEST(BchEncoder, Vectors) {
    struct Case {
        int t;
        std::vector<uint8_t> data;
        std::vector<uint8_t> ecc;
    };
    const Case cases[] = {
        {4, Bytes(521, {{0, 0x80}}), {0xF7, 0x72, 0xFD, 0x8B, 0xA0, 0xED, 0x20}},
        {4, Bytes(521, {{520, 0x01}}), {0xB9, 0x8B, 0x3A, 0x06, 0x37, 0x5B, 0x75}},
        {4, Filled(521, 0xFF), {0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}},
        {4, Fox(521), {0xC0, 0xEA, 0xE8, 0xFE, 0x08, 0xBB, 0x34}},
        {4, Bytes(521), {0, 0, 0, 0, 0, 0, 0}},
        {8,
         Bytes(514, {{0, 0x80}}),
         {0x8A, 0x75, 0xA8, 0xE5, 0x8D, 0x9B, 0x87, 0x4D, 0x5B, 0xF5, 0x17, 0xD6, 0x08, 0x8C}},
        {8,
         Filled(514, 0xFF),
         {0x0C, 0x59, 0x30, 0xB9, 0x09, 0x12, 0xFA, 0x76, 0x6D, 0x59, 0xE5, 0x64, 0x0F, 0x08}},
        {8,
         Fox(514),
         {0xF2, 0xCA, 0xB9, 0x48, 0x2C, 0x7F, 0xA2, 0x91, 0xC2, 0xCE, 0xD8, 0x46, 0xDA, 0xE8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("t " + std::to_string(c.t));
        EXPECT_EQ(Hex(General(c.data, c.t)), Hex(c.ecc));
    }
}

// Data followed by its code bytes is a codeword: divisible by the generator.
TEST(BchEncoder, DataAndParityDivideByTheGenerator) {
    for (int t : {1, 2, 3, 4, 5, 8, 13, 24, 40}) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE("t " + std::to_string(t) + " seed " + std::to_string(seed));
            auto data = Random(DataBytes(t), seed * 100 + t);
            auto ecc = General(data, t);
            std::vector<uint8_t> word = data;
            word.insert(word.end(), ecc.begin(), ecc.end());
            ASSERT_EQ(word.size(), 528u);
            EXPECT_TRUE(Divides(BitsOf(word), gtx14(t), 14 * t));
            word[seed * 7] ^= 0x10;  // any single error leaves a remainder
            EXPECT_FALSE(Divides(BitsOf(word), gtx14(t), 14 * t));
        }
    }
}

TEST(BchEncoder, OtherCodeShapes) {
    // m = 13, t = 8: 512 data bytes and 13 code bytes fill n = 4200 exactly;
    // a shortened code with a data part that is not whole bytes; a code-byte
    // count that reaches into the data bits.
    struct Shape {
        int m, t, n, k, data_bytes, ecc_bytes;
    };
    const Shape shapes[] = {
        {13, 8, 4096 + 104, 4096, 512, 13},
        {13, 4, 1000 + 52, 1000, 125, 7},  // 52 parity bits, the last 4 data bits in ecc[0]
        {14, 3, 800 + 42, 800, 100, 6},
        {13, 2, 2000 + 26, 2000, 250, 5},  // last 14 data bits also in the code bytes
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE("m " + std::to_string(s.m) + " t " + std::to_string(s.t));
        auto data = Random(s.data_bytes, s.n);
        std::vector<uint8_t> ecc(s.ecc_bytes + 1, 0xEE);
        ASSERT_EQ(BRCM_bch(data.data(), ecc.data(), s.m, s.n, s.k, s.t, s.data_bytes, s.ecc_bytes),
                  0);
        EXPECT_EQ(ecc[s.ecc_bytes], 0xEE) << "writes only the code bytes";
        // The codeword bits c[n-1]..c[0]: the data bits, zero pad, then the
        // remainder; the code bytes are its last 8 x ecc_bytes bits.
        std::vector<int> cw = BitsOf(data);
        cw.resize(s.k, 0);
        std::vector<int> tail = BitsOf(std::vector<uint8_t>(ecc.begin(), ecc.end() - 1));
        const int parity = s.n - s.k;
        for (int i = 0; i < parity; ++i) cw.push_back(tail[tail.size() - parity + i]);
        EXPECT_TRUE(Divides(cw, BchGeneratorGet(s.m, s.t), parity));
        for (size_t i = 0; i + parity < tail.size(); ++i)
            EXPECT_EQ(tail[i], cw[cw.size() - tail.size() + i]) << "code byte bit " << i;
    }
}

TEST(BchEncoder, LinearAndDistanceAtLeast2TPlus1) {
    const int t = 4;
    const auto a = Random(DataBytes(t), 5), b = Random(DataBytes(t), 6);
    std::vector<uint8_t> x(a.size());
    for (size_t i = 0; i < a.size(); ++i) x[i] = a[i] ^ b[i];
    const auto ea = General(a, t), eb = General(b, t), ex = General(x, t);
    for (size_t i = 0; i < ex.size(); ++i) EXPECT_EQ(ex[i], ea[i] ^ eb[i]);
    // One data bit flipped: a codeword of weight 1 in the data needs at least
    // 2t further bits in the code bytes.
    for (int pos : {0, 7, 1000, 4167}) {
        auto d = a;
        d[pos / 8] ^= static_cast<uint8_t>(0x80u >> (pos % 8));
        const auto e = General(d, t);
        int w = 0;
        for (size_t i = 0; i < e.size(); ++i) w += Popcount(e[i] ^ ea[i]);
        EXPECT_GE(w, 2 * t) << pos;
    }
}

TEST(BchEncoder, RejectsArgumentsOutsideTheTablesAndWritesNothing) {
    struct Bad {
        const char* what;
        int m, n, k, t, data_bytes, ecc_bytes;
    };
    const Bad bad[] = {
        {"m 12", 12, 4224, 4224 - 48, 4, 521, 7},
        {"t 0", 14, 4224, 4224, 0, 528, 0},
        {"t 41", 14, 4224, 4224 - 574, 41, 456, 72},
        {"n - k not m t", 14, 4224, 4224 - 55, 4, 521, 7},
        {"n above 16384", 14, 16385 + 56, 16385, 4, 100, 7},
        {"data bytes beyond k", 14, 4224, 4224 - 56, 4, 522, 7},
        {"code bytes beyond n", 14, 4224, 4224 - 56, 4, 521, 529},
        {"negative", 14, 4224, 4224 - 56, 4, -1, 7},
        // Byte counts whose bit counts leave the int range (8 x count wraps
        // to 8 in 32 bits).
        {"data bytes beyond the int bits", 14, 4224, 4224 - 56, 4, 0x20000001, 7},
        {"code bytes beyond the int bits", 14, 4224, 4224 - 56, 4, 521, 0x20000001},
    };
    std::vector<uint8_t> data(600, 0x5A);
    for (const auto& c : bad) {
        std::vector<uint8_t> ecc(600, 0xEE);
        EXPECT_EQ(BRCM_bch(data.data(), ecc.data(), c.m, c.n, c.k, c.t, c.data_bytes, c.ecc_bytes),
                  -1)
            << c.what;
        EXPECT_EQ(ecc, std::vector<uint8_t>(600, 0xEE)) << c.what;
    }
    for (int t : {0, 41, -3}) {
        std::vector<uint8_t> ecc(80, 0xEE);
        uint8_t count = 0x77;
        EXPECT_EQ(BCH_ECC_General(data.data(), ecc.data(), t, &count), -1);
        EXPECT_EQ(count, 0x77);
        EXPECT_EQ(ecc, std::vector<uint8_t>(80, 0xEE));
    }
}
