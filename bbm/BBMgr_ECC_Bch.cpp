// The binary BCH routines of BBMgr_ECC.h, served by the codec library's BCH
// engine: generator tables over GF(2^13) and GF(2^14) and a systematic
// encoder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/ecc/Bch.h"

namespace {

constexpr int kBchMaxT = 40;
constexpr int kBchMaxBits = 16384;

// The field polynomials of the two fields: x^13 + x^4 + x^3 + x + 1 and
// x^14 + x^12 + x^11 + x + 1.
uint32_t FieldPoly(int m) { return m == 13 ? 0x201Bu : 0x5803u; }

// Generator tables of one field for t = 1..40: m x t + 1 coefficients each.
using GeneratorTables = std::array<std::vector<uint32_t>, kBchMaxT>;

GeneratorTables BuildTables(int m) {
    GeneratorTables tables;
    for (int t = 1; t <= kBchMaxT; ++t) {
        std::vector<uint8_t> g;
        ecc::BchGenerator(m, FieldPoly(m), t, 0, &g, nullptr);
        // The degree is m x t for every t of the tables; the stored size is
        // always m x t + 1.
        std::vector<uint32_t>& table = tables[size_t(t - 1)];
        table.assign(size_t(m) * t + 1, 0);
        for (size_t d = 0; d < g.size() && d < table.size(); ++d) table[d] = g[d];
    }
    return tables;
}

const GeneratorTables& Tables(int m) {
    static const GeneratorTables t13 = BuildTables(13);
    static const GeneratorTables t14 = BuildTables(14);
    return m == 13 ? t13 : t14;
}

// One engine code per (m, t), built on first use. The remainder is packed
// right-aligned: the last code byte ends with the coefficient of x^0.
const ecc::BchCode& CodeFor(int m, int t) {
    static std::once_flag once[2][kBchMaxT];
    static std::unique_ptr<ecc::BchCode> codes[2][kBchMaxT];
    std::unique_ptr<ecc::BchCode>& c = codes[m - 13][t - 1];
    std::call_once(once[m - 13][t - 1], [&c, m, t] {
        const int max_bytes = ((1 << m) - 1 - m * t) / 8;
        c.reset(new ecc::BchCode(
            {m, FieldPoly(m), t, max_bytes, ecc::kBchFeedMsbFirst, ecc::kBchPackRight}));
    });
    return *c;
}

}  // namespace

const uint32_t* BchGeneratorGet(int m, int t) {
    if (t < 1 || t > kBchMaxT) return nullptr;
    if (m != 13 && m != 14) return nullptr;
    return Tables(m)[size_t(t - 1)].data();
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

    // The message: the data bytes most significant bit first, then zeros
    // down to the k - 8 x data_bytes lowest data positions.
    const ecc::BchCode& code = CodeFor(m, t);
    ecc::BchCode::Reg reg;
    code.Start(reg);
    code.Feed(reg, data, size_t(data_bytes));
    for (int z = k - 8 * data_bytes; z > 0; z -= 32) code.FeedBits(reg, 0, z < 32 ? z : 32);
    const int R = n - k;
    const int rbytes = code.CheckBytes();
    uint8_t rem[ecc::kBchMaxCheckBytes];
    code.Finish(reg, rem);

    // Codeword bit c[j] = the remainder below R, the message above; the code
    // bytes are its last ecc_bytes, most significant first.
    for (int i = 0; i < ecc_bytes; ++i) {
        const int from_end = ecc_bytes - 1 - i;
        ecc[i] = from_end < rbytes ? rem[rbytes - 1 - from_end] : 0;
    }
    for (int j = R; j < 8 * ecc_bytes; ++j) {
        const int q = k - 1 - (j - R);  // message bit, counted from the first
        if (q >= 8 * data_bytes || !((data[q / 8] >> (7 - q % 8)) & 1)) continue;
        uint8_t& b = ecc[ecc_bytes - 1 - j / 8];
        b = static_cast<uint8_t>(b | (1u << (j % 8)));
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
