// Error-correction codes for composed spare areas: Hamming codes of 512-byte
// sectors, the interleaved two-stream code, and a general binary BCH encoder
// whose generator polynomials are built from their Galois fields.
#include "bbm/BBMgr_ECC.h"

#include <array>
#include <cstring>
#include <vector>

#include "lm/ModuleStatics.h"

uint8_t ecc_gen[3];

namespace {
// A job starts with the code store as the module is loaded: zero.
void ResetEccGen() { std::memset(ecc_gen, 0, sizeof ecc_gen); }
ModuleStaticReset g_resetEccGen(&ResetEccGen);
}  // namespace

namespace {

constexpr int Bit(unsigned v, int n) { return static_cast<int>((v >> n) & 1u); }

constexpr uint8_t ColumnParityOf(unsigned v) {
    int par = 0;
    for (int i = 0; i < 8; ++i) par ^= Bit(v, i);
    const int cp0 = Bit(v, 0) ^ Bit(v, 2) ^ Bit(v, 4) ^ Bit(v, 6);
    const int cp1 = Bit(v, 1) ^ Bit(v, 3) ^ Bit(v, 5) ^ Bit(v, 7);
    const int cp2 = Bit(v, 0) ^ Bit(v, 1) ^ Bit(v, 4) ^ Bit(v, 5);
    const int cp3 = Bit(v, 2) ^ Bit(v, 3) ^ Bit(v, 6) ^ Bit(v, 7);
    const int cp4 = Bit(v, 0) ^ Bit(v, 1) ^ Bit(v, 2) ^ Bit(v, 3);
    const int cp5 = Bit(v, 4) ^ Bit(v, 5) ^ Bit(v, 6) ^ Bit(v, 7);
    return static_cast<uint8_t>(par | (cp0 << 2) | (cp1 << 3) | (cp2 << 4) | (cp3 << 5) |
                                (cp4 << 6) | (cp5 << 7));
}

constexpr std::array<uint8_t, 256> BuildColumnParity() {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = ColumnParityOf(v);
    return t;
}

}  // namespace

// Declared extern in the header, so this constant has external linkage.
constexpr std::array<uint8_t, 256> column_parity_table = BuildColumnParity();

namespace {

// The line parities LP0..LP17 (bit n = LPn) and the column-parity table entry
// of the XOR of all bytes, of one 512-byte sector.
struct SectorParity {
    uint32_t lp;
    uint8_t col;
};

SectorParity SectorParityGet(const uint8_t* d) {
    uint32_t idx_xor = 0;  // XOR of the indexes of the bytes of odd parity
    uint32_t odd = 0;      // parity of the whole sector
    uint8_t all = 0;
    for (uint32_t i = 0; i < 512; ++i) {
        all ^= d[i];
        if (column_parity_table[d[i]] & 1u) {
            idx_xor ^= i;
            odd ^= 1u;
        }
    }
    // LP(2k+1) covers the bytes whose index has bit k set: bit k of idx_xor.
    // LP(2k) covers the others: the XOR of their complemented indexes.
    const uint32_t set = idx_xor;
    const uint32_t clear = idx_xor ^ (odd ? 0x1FFu : 0u);
    uint32_t lp = 0;
    for (int k = 0; k < 9; ++k) {
        lp |= static_cast<uint32_t>(Bit(clear, k)) << (2 * k);
        lp |= static_cast<uint32_t>(Bit(set, k)) << (2 * k + 1);
    }
    return {lp, column_parity_table[all]};
}

void HammingPack(const SectorParity& p, bool complement, uint8_t* out) {
    out[0] = static_cast<uint8_t>(p.lp);
    out[1] = static_cast<uint8_t>(p.lp >> 8);
    out[2] = static_cast<uint8_t>((p.col & 0xFCu) | ((p.lp >> 16) & 0x03u));
    if (complement)
        for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(~out[i]);
}

// Packs eight bits given from bit 7 down to bit 0.
uint8_t Bits8(int b7, int b6, int b5, int b4, int b3, int b2, int b1, int b0) {
    return static_cast<uint8_t>((b7 << 7) | (b6 << 6) | (b5 << 5) | (b4 << 4) | (b3 << 3) |
                                (b2 << 2) | (b1 << 1) | b0);
}

struct StreamParity {
    unsigned col, lp, lpp;
};

StreamParity StreamParityGet(const uint8_t* s) {
    StreamParity p{0, 0, 0};
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t e = column_parity_table[s[i]];
        p.col ^= e;
        if (e & 1u) {
            p.lp ^= i;
            p.lpp ^= 255u - i;
        }
    }
    return p;
}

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
                for (size_t d = 0; d < mp.size(); ++d) {
                    next[d + 1] ^= mp[d];
                    next[d] ^= mul(mp[d], root);
                }
                mp.swap(next);
                j = (2 * j) % order;
            } while (j != i % order);
            std::vector<uint8_t> prod(g.size() + mp.size() - 1, 0);
            for (size_t a = 0; a < g.size(); ++a)
                if (g[a])
                    for (size_t b = 0; b < mp.size(); ++b)
                        prod[a + b] ^= static_cast<uint8_t>(mp[b] & 1u);
            g.swap(prod);
        }
        // The degree is m*t for every t of the tables (no coset repeats);
        // pad defensively so the stored size is always m*t + 1.
        std::vector<uint32_t> table(static_cast<size_t>(m) * t + 1, 0);
        for (size_t d = 0; d < g.size() && d < table.size(); ++d) table[d] = g[d];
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

void EccGen3(const uint8_t* sector, bool complement) {
    HammingPack(SectorParityGet(sector), complement, ecc_gen);
}

void EccGen_S(const uint8_t* sector, uint8_t* ecc) {
    HammingPack(SectorParityGet(sector), true, ecc);
}

void make_ecc_512(const uint8_t* sector) {
    uint8_t code[3];
    HammingPack(SectorParityGet(sector), false, code);
    const uint8_t b = code[0];
    code[0] = static_cast<uint8_t>((b & 0xF0u) | ((b & 0x05u) << 1) | ((b & 0x0Au) >> 1));
    std::memcpy(ecc_gen, code, 3);
}

void stream_split(const uint8_t* words, uint8_t* even, uint8_t* odd) {
    for (int i = 0; i < 256; ++i) {
        const unsigned w = words[2 * i] | (static_cast<unsigned>(words[2 * i + 1]) << 8);
        unsigned e = 0, o = 0;
        for (int n = 0; n < 8; ++n) {
            e |= static_cast<unsigned>(Bit(w, 2 * n + 1)) << n;
            o |= static_cast<unsigned>(Bit(w, 2 * n)) << n;
        }
        even[i] = static_cast<uint8_t>(e);
        odd[i] = static_cast<uint8_t>(o);
    }
}

void yaffs_ECCCalculate(const uint8_t* a, const uint8_t* b, uint8_t* ecc) {
    const StreamParity A = StreamParityGet(a);
    const StreamParity B = StreamParityGet(b);
    std::memset(ecc, 0xFF, 16);
    ecc[8] = Bits8(Bit(A.lpp, 4), Bit(B.lpp, 4), Bit(A.lpp, 3), Bit(B.lpp, 3), Bit(A.lpp, 2),
                   Bit(B.lpp, 2), Bit(A.lpp, 1), Bit(B.lpp, 1));
    ecc[9] = Bits8(Bit(A.lpp, 0), Bit(B.lpp, 0), Bit(A.col, 6), Bit(B.col, 6), Bit(A.col, 4),
                   Bit(B.col, 4), Bit(A.col, 2), Bit(B.col, 2));
    ecc[10] = Bits8(Bit(A.lp, 1), Bit(B.lp, 1), Bit(A.lp, 0), Bit(B.lp, 0), Bit(A.col, 7),
                    Bit(B.col, 7), Bit(A.col, 5), Bit(B.col, 5));
    ecc[11] = Bits8(Bit(A.col, 3), Bit(B.col, 3), Bit(A.lpp, 7), Bit(B.lpp, 7), Bit(A.lpp, 6),
                    Bit(B.lpp, 6), Bit(A.lpp, 5), Bit(B.lpp, 5));
    ecc[12] = Bits8(0, 0, 0, 0, Bit(A.lp, 7), Bit(B.lp, 7), Bit(A.lp, 6), Bit(B.lp, 6));
    ecc[13] = Bits8(Bit(A.lp, 5), Bit(B.lp, 5), Bit(A.lp, 4), Bit(B.lp, 4), Bit(A.lp, 3),
                    Bit(B.lp, 3), Bit(A.lp, 2), Bit(B.lp, 2));
}

void EccGen_IMI6B(const uint8_t* words, uint8_t* ecc) {
    uint8_t even[256], odd[256];
    stream_split(words, even, odd);
    yaffs_ECCCalculate(even, odd, ecc);
}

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

bool Swap4Byte(uint8_t* buffer, uint32_t length, uint8_t* destination) {
    uint8_t* p = buffer;
    if (destination) {
        std::memmove(destination, buffer, length);
        p = destination;
    }
    if (length % 4 != 0) return false;
    for (uint32_t i = 0; i < length; i += 4) {
        uint8_t b0 = p[i], b1 = p[i + 1];
        p[i] = p[i + 3];
        p[i + 1] = p[i + 2];
        p[i + 2] = b1;
        p[i + 3] = b0;
    }
    return true;
}
