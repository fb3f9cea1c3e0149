// The codeparams record, its constant tables and the GF(2^13) helpers.
#include "bbm/ecc/BchCodeParams.h"

#include <cstring>

#include "bbm/ecc/BchCodes.h"

namespace {

constexpr int kR = 104;
constexpr int kRow = kBchBuiltInCheckBytes;

// Row j: the byte j fed bit by bit, most significant first, into a cleared
// register (f = bit XOR top bit; shift up; add genpoly on feedback).
constexpr std::array<uint8_t, 256 * kRow> BuildLut(const std::array<uint8_t, kRow>& g) {
    std::array<uint8_t, 256 * kRow> lut{};
    for (int j = 0; j < 256; ++j) {
        uint8_t s[kRow] = {};
        for (int b = 7; b >= 0; --b) {
            const int f = ((j >> b) & 1) ^ (s[0] >> 7);
            for (int i = 0; i < kRow; ++i)
                s[i] = static_cast<uint8_t>((s[i] << 1) | (i + 1 < kRow ? s[i + 1] >> 7 : 0));
            if (f)
                for (int i = 0; i < kRow; ++i) s[i] = static_cast<uint8_t>(s[i] ^ g[size_t(i)]);
        }
        for (int i = 0; i < kRow; ++i) lut[size_t(j * kRow + i)] = s[i];
    }
    return lut;
}

constexpr uint32_t kPoly = 0x201B;
constexpr uint32_t kOrder = 8191;

uint32_t Reduce(int32_t i) {
    const int32_t r = i % int32_t(kOrder);
    return static_cast<uint32_t>(r < 0 ? r + int32_t(kOrder) : r);
}

}  // namespace

// Declared extern in the header, so these constants have external linkage.
constexpr std::array<uint8_t, kRow> _bgenpoly_data = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13,
                                                      0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};
constexpr std::array<uint8_t, 256 * kRow> _encode_LUT_data = BuildLut(_bgenpoly_data);

int initialize_BCH(codeparams* p) {
    p->m = 13;
    p->check_bits = kR;
    p->t = 8;
    p->data_bits = 4096;
    p->code_bits = 4096 + kR;
    p->code_bytes = 512 + kRow;
    p->data_bytes = 512;
    p->check_bytes = kRow;
    std::memcpy(p->genpoly, _bgenpoly_data.data(), kRow);
    p->lut_rows = 256;
    p->lut_row_bytes = kRow;
    p->lut_bits = 8;
    p->encode_lut = _encode_LUT_data.data();
    return 0;
}

int build_bch_encoder(codeparams* p) {
    if (p->m != 13 || p->t != 8) return -1;
    return initialize_BCH(p);
}

void bch_compute_checks(const codeparams* p, const uint8_t* data, uint8_t* checks) {
    const size_t n = p->data_bits > 0 ? size_t(p->data_bits / 8) : 0;
    const ecc::BchCode& code = ecc::BchCodeGet(ecc::BchCodeId::kGf13T8Sector);
    if (p->encode_lut == _encode_LUT_data.data() && p->check_bytes == kRow &&
        std::memcmp(p->genpoly, _bgenpoly_data.data(), kRow) == 0) {
        ecc::BchCode::Reg reg;
        code.Start(reg);
        code.Feed(reg, data, n);
        code.Finish(reg, checks);
        return;
    }
    // Another table: the byte step over the record's own rows.
    const int w = p->check_bytes;
    if (w <= 0 || !p->encode_lut || p->lut_row_bytes < w) return;
    std::memset(checks, 0, size_t(w));
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* row = p->encode_lut + size_t(checks[0] ^ data[i]) * size_t(p->lut_row_bytes);
        for (int j = 0; j + 1 < w; ++j) checks[j] = static_cast<uint8_t>(checks[j + 1] ^ row[j]);
        checks[w - 1] = row[w - 1];
    }
}

void free_bch_encoder(codeparams* p) { (void)p; }

uint32_t gfmul_explicit(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    while (a != 0) {
        if (a & 1u) product ^= b;
        a >>= 1;
        const bool top = (b >> 12) & 1u;
        b <<= 1;
        if (top) b ^= kPoly;
    }
    return product & 0x1FFFu;
}

uint32_t alphapower_explicit(int32_t i) {
    const uint32_t e = Reduce(i);
    uint32_t v = 1;
    for (int bit = 12; bit >= 0; --bit) {
        v = gfmul_explicit(v, v);
        if ((e >> bit) & 1u) v = gfmul_explicit(v, 2);
    }
    return v;
}

uint32_t gfpow_explicit(uint32_t a, int32_t i) {
    uint32_t e = Reduce(i);
    uint32_t v = 1, sq = a;
    for (; e; e >>= 1) {
        if (e & 1u) v = gfmul_explicit(v, sq);
        sq = gfmul_explicit(sq, sq);
    }
    return v;
}

int build_gf(int m) { return m == 13 ? 0 : -1; }
int make_gf_explicit(int m) { return m == 13 ? 0 : -1; }
int make_gf_tables(int m, uint32_t* exp_table, uint32_t* log_table) {
    (void)exp_table;
    (void)log_table;
    return m == 13 ? 0 : -1;
}
void free_gf_tables() {}
