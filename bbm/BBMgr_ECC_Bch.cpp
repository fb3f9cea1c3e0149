// The binary BCH routines of BBMgr_ECC.h: generator tables over GF(2^13) and
// GF(2^14) built from their fields, and a systematic encoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbm/BBMgr_ECC.h"

namespace {

// ---- BCH generator polynomials -------------------------------------------

constexpr int kBchMaxT = 40;

// Generator tables of one field, for t = 1..40.
struct BchField {
    int m;
    std::vector<std::vector<uint32_t>> gen;  // gen[t - 1], m*t + 1 coefficients
};

// Builds the product of the distinct minimal polynomials of alpha^1 ..
// alpha^(2t) for every t, alpha a root of the field polynomial.
BchField BuildBchField(int m, uint32_t field_poly) {
    const uint32_t size = 1u << m;
    const uint32_t order = size - 1;
    std::vector<uint32_t> exp(2 * order), log(size, 0);
    uint32_t x = 1;
    for (uint32_t i = 0; i < order; ++i) {
        exp[i] = x;
        log[x] = i;
        x <<= 1;
        if (x & size) x ^= field_poly;
    }
    for (uint32_t i = order; i < 2 * order; ++i) exp[i] = exp[i - order];
    auto mul = [&](uint32_t a, uint32_t b) -> uint32_t {
        return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]];
    };

    std::vector<bool> in_gen(order, false);  // exponents whose root g already has
    std::vector<uint8_t> g{1};
    BchField f{m, {}};
    for (int t = 1; t <= kBchMaxT; ++t) {
        for (uint32_t i = 2u * t - 1; i <= 2u * t; ++i) {
            if (in_gen[i % order]) continue;
            // Minimal polynomial of alpha^i: the product of (x + alpha^j)
            // over the cyclotomic coset of i; its coefficients lie in GF(2).
            std::vector<uint32_t> mp{1};
            uint32_t j = i % order;
            do {
                in_gen[j] = true;
                std::vector<uint32_t> next(mp.size() + 1, 0);
                const uint32_t root = exp[j];
                for (std::size_t d = 0; d < mp.size(); ++d) {
                    next[d + 1] ^= mp[d];
                    next[d] ^= mul(mp[d], root);
                }
                mp.swap(next);
                j = (2 * j) % order;
            } while (j != i % order);
            std::vector<uint8_t> prod(g.size() + mp.size() - 1, 0);
            for (std::size_t a = 0; a < g.size(); ++a)
                if (g[a])
                    for (std::size_t b = 0; b < mp.size(); ++b)
                        prod[a + b] ^= static_cast<uint8_t>(mp[b] & 1u);
            g.swap(prod);
        }
        // The degree is m*t for every t of the tables (no coset repeats);
        // pad defensively so the stored size is always m*t + 1.
        std::vector<uint32_t> table(static_cast<std::size_t>(m) * t + 1, 0);
        for (std::size_t d = 0; d < g.size() && d < table.size(); ++d) table[d] = g[d];
        f.gen.push_back(std::move(table));
    }
    return f;
}

const BchField& Field13() {
    static const BchField f = BuildBchField(13, 0x201Bu);  // x^13 + x^4 + x^3 + x + 1
    return f;
}

const BchField& Field14() {
    static const BchField f = BuildBchField(14, 0x5803u);  // x^14 + x^12 + x^11 + x + 1
    return f;
}

constexpr int kBchMaxBits = 16384;

}  // namespace

const uint32_t* BchGeneratorGet(int m, int t) {
    if (t < 1 || t > kBchMaxT) return nullptr;
    if (m == 13) return Field13().gen[t - 1].data();
    if (m == 14) return Field14().gen[t - 1].data();
    return nullptr;
}

const uint32_t* gtx13(int t) { return BchGeneratorGet(13, t); }
const uint32_t* gtx14(int t) { return BchGeneratorGet(14, t); }

int BRCM_bch(const uint8_t* data, uint8_t* ecc, int m, int n, int k, int t, int data_bytes,
             int ecc_bytes) {
    if (m != 13 && m != 14) return -1;
    if (t < 1 || t > kBchMaxT) return -1;
    if (n < 0 || k < 0 || n > kBchMaxBits || k > n || n - k != m * t) return -1;
    // Bit counts in 64 bits: a byte count near the int range must not wrap
    // into a small one.
    if (data_bytes < 0 || ecc_bytes < 0 || 8 * int64_t(data_bytes) > k ||
        8 * int64_t(ecc_bytes) > n)
        return -1;
    if ((data_bytes > 0 && data == nullptr) || (ecc_bytes > 0 && ecc == nullptr)) return -1;
    const uint32_t* g = BchGeneratorGet(m, t);

    // The remainder r[0..R-1] (R = n - k) as packed 64-bit words; the LFSR
    // step shifts it up by one and adds the generator (without its leading
    // term) when the feedback bit is set.
    // R = m x t is at most 14 x 40 = 560 bits: the words live on the stack.
    const int R = n - k;
    const int W = (R + 63) / 64;
    constexpr int kMaxWords = (14 * kBchMaxT + 63) / 64;
    uint64_t r[kMaxWords] = {}, gm[kMaxWords] = {};
    for (int j = 0; j < R; ++j)
        if (g[j]) gm[j / 64] |= uint64_t(1) << (j % 64);
    const int top_word = (R - 1) / 64, top_bit = (R - 1) % 64;
    const uint64_t top_mask = (R % 64 == 0) ? ~uint64_t(0) : ((uint64_t(1) << (R % 64)) - 1);

    // Data bit D[p] for p = k-1 down to 0: the data bytes most significant
    // first, then zeros below k - 8 x data_bytes.
    auto data_bit = [&](int p) -> int {
        const int q = k - 1 - p;
        if (q >= 8 * data_bytes) return 0;
        return (data[q / 8] >> (7 - q % 8)) & 1;
    };
    for (int p = k - 1; p >= 0; --p) {
        const int f = data_bit(p) ^ static_cast<int>((r[top_word] >> top_bit) & 1u);
        for (int w = W - 1; w > 0; --w) r[w] = (r[w] << 1) | (r[w - 1] >> 63);
        r[0] <<= 1;
        r[W - 1] &= top_mask;
        if (f)
            for (int w = 0; w < W; ++w) r[w] ^= gm[w];
    }

    // Codeword c[j] = r[j] below R, the data bits above; the code bytes are
    // its last ecc_bytes, most significant first.
    auto code_bit = [&](int j) -> int {
        if (j < R) return static_cast<int>((r[j / 64] >> (j % 64)) & 1u);
        return data_bit(j - R);
    };
    for (int i = 0; i < ecc_bytes; ++i) {
        unsigned v = 0;
        const int low = 8 * (ecc_bytes - i) - 8;
        for (int b = 0; b < 8; ++b) v |= static_cast<unsigned>(code_bit(low + b)) << b;
        ecc[i] = static_cast<uint8_t>(v);
    }
    return 0;
}

int BCH_ECC_General(const uint8_t* data, uint8_t* ecc, int t, uint8_t* count) {
    if (t < 1 || t > kBchMaxT) return -1;
    const int m = 14;
    const int n = 4224;  // a codeword of 528 bytes
    const int k = n - m * t;
    const int data_bytes = k / 8;
    const int ecc_bytes = 528 - data_bytes;
    const int rc = BRCM_bch(data, ecc, m, n, k, t, data_bytes, ecc_bytes);
    if (rc == 0 && count) *count = static_cast<uint8_t>(ecc_bytes);
    return rc;
}
