// The Reed-Solomon encoder and the codes built on it.
#include "bbm/ecc/ReedSolomon.h"

#include <cstdio>
#include <cstring>

namespace ecc {

namespace {
// The buffer caps a message at 119 characters. The long parameters widen the int fields of a spec
// to match %ld.
std::string Format(const char* fmt, long a, long b = 0) {
    char buf[120];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}
}  // namespace

// The order of the tests matters: the shifts by m further down are defined only once m is known to
// lie in 2..16.
std::string ReedSolomon::Check(const RsSpec& spec) {
    if (spec.m < 2 || spec.m > 16) return Format("Reed-Solomon: m = %ld is outside 2..16", spec.m);
    // The shift leaves bit m and whatever lies above it, so 1 means that x^m is the highest term:
    // 0x409 >> 10 = 1.
    if ((spec.poly >> spec.m) != 1u)
        return Format("Reed-Solomon: 0x%lX is not a field polynomial of degree %ld",
                      long(spec.poly), spec.m);
    // Primitive: alpha = x comes back to 1 first after 2^m - 1 steps.
    const uint32_t size = 1u << spec.m, order = size - 1;
    uint32_t x = 1, steps = 0;
    // Walks the powers of x until 1 returns. For m = 4, 0x13 needs all 15 steps and passes, while
    // 0x1F is back at 1 after 5 and is refused. The step limit ends the loop for polynomials whose
    // powers never return to 1.
    do {
        x <<= 1;
        if (x & size) x ^= spec.poly;
        ++steps;
    } while (x != 1 && steps < order);
    if (x != 1 || steps != order)
        return Format("Reed-Solomon: 0x%lX is not a primitive polynomial", long(spec.poly));
    if (spec.nroots < 1 || spec.nroots > 16)
        return Format("Reed-Solomon: %ld roots is outside 1..16", spec.nroots);
    if (uint32_t(spec.nroots) >= order)
        return Format("Reed-Solomon: %ld roots do not fit a code over GF(2^%ld)", spec.nroots,
                      spec.m);
    return std::string();
}

ReedSolomon::ReedSolomon(const RsSpec& spec) : spec_(spec), error_(Check(spec)) {
    // After a refusal size_ stays 0 and the tables stay empty; Mul then answers 0 through its
    // range test and Exp through Ok().
    if (!Ok()) return;
    size_ = 1u << spec_.m;
    const uint32_t order = size_ - 1;
    exp_.assign(2 * order, 0);
    log_.assign(size_, 0);
    uint32_t x = 1;
    for (uint32_t i = 0; i < order; ++i) {
        // The powers are stored twice in a row, so the sum of two logarithms, at most 2 * order -
        // 2, indexes exp_ without a modulo.
        exp_[i] = exp_[i + order] = static_cast<uint16_t>(x);
        log_[x] = static_cast<uint16_t>(i);
        x <<= 1;
        if (x & size_) x ^= spec_.poly;
    }
    gen_.assign(spec_.nroots + 1, 0);
    gen_[0] = 1;
    // Each pass multiplies the polynomial so far by (x + root). j runs downwards because gen_[j -
    // 1] must still hold its old value. Over GF(16) with first root 2, {1} becomes {2, 1} and
    // then, with root 4, {8, 6, 1}, which is x^2 + 6x + 8.
    for (int i = 0; i < spec_.nroots; ++i) {
        const uint32_t root = Exp(spec_.first_root + i);
        for (int j = i + 1; j > 0; --j) gen_[j] = gen_[j - 1] ^ Mul(root, gen_[j]);
        gen_[0] = Mul(root, gen_[0]);
    }
    // Two 64-bit words offer eight 16-bit lanes, hence the limit of 8 roots; above it row_ stays
    // empty and Run takes its slower path.
    if (spec_.nroots <= 8) {
        row_.assign(2 * size_, 0);
        for (uint32_t f = 0; f < size_; ++f)
            for (int j = 0; j < spec_.nroots; ++j) {
                // Must be 64 bits wide, as lane 3 is shifted up by 48.
                const uint64_t p = Mul(f, gen_[j]);
                row_[2 * f + (j < 4 ? 0 : 1)] |= p << (16 * (j % 4));
            }
    }
}

uint32_t ReedSolomon::Exp(int e) const {
    if (!Ok()) return 0;
    const int order = static_cast<int>(size_ - 1);
    e %= order;
    // The C++ remainder keeps the sign of e, so a negative one is lifted into range: for m = 4, e
    // = -1 becomes 14.
    if (e < 0) e += order;
    return exp_[e];
}

uint32_t ReedSolomon::Mul(uint32_t a, uint32_t b) const {
    // Zero has no logarithm, and log_[0] is only a filler, so zero factors must leave here. In
    // GF(16), 4 x 8 adds the logarithms 2 and 3 and gives alpha^5 = 6.
    if (a == 0 || b == 0 || a >= size_ || b >= size_) return 0;
    return exp_[log_[a] + log_[b]];
}

namespace {

struct ReversedBytes {
    uint8_t t[256];
    constexpr ReversedBytes() : t{} {
        for (unsigned b = 0; b < 256; ++b) {
            unsigned v = 0;
            for (int k = 0; k < 8; ++k) v |= ((b >> k) & 1u) << (7 - k);
            t[b] = static_cast<uint8_t>(v);
        }
    }
};
constexpr ReversedBytes kReversed;

// The shift register of up to 8 symbols in two words (lane j, 16 bits, the
// coefficient of x^j; rows[2f], rows[2f + 1] the products of feedback f);
// wider codes keep one symbol per entry and multiply through the logarithms.
template <class Symbols>
void Run(const RsSpec& spec, const uint64_t* rows, const ReedSolomon& rs, size_t n, Symbols sym,
         uint16_t* r) {
    const int nr = spec.nroots;
    if (rows) {
        uint64_t lo = 0, hi = 0;
        const int top = nr - 1;
        // Full words get their mask spelled out because a shift by 64 is undefined. Six roots give
        // a full low mask and 32 bits in the high one.
        const uint64_t mask_lo = nr >= 4 ? ~uint64_t(0) : ((uint64_t(1) << (16 * nr)) - 1);
        const uint64_t mask_hi =
            nr >= 8 ? ~uint64_t(0) : (nr <= 4 ? 0 : ((uint64_t(1) << (16 * (nr - 4))) - 1));
        for (size_t i = 0; i < n; ++i) {
            const uint32_t t = static_cast<uint32_t>(
                (top < 4 ? lo >> (16 * top) : hi >> (16 * (top - 4))) & 0xFFFFu);
            // The feedback is the incoming symbol plus the top coefficient, read before the shift.
            // It indexes rows, so symbols must be below 2^m.
            const uint32_t f = sym(i) ^ t;
            // hi goes first because it takes over the top lane of lo, which the next line shifts
            // out. The masks drop the coefficient that moved past the last root.
            hi = ((hi << 16) | (lo >> 48)) & mask_hi;
            lo = (lo << 16) & mask_lo;
            lo ^= rows[2 * f];
            hi ^= rows[2 * f + 1];
        }
        for (int j = 0; j < nr; ++j)
            r[j] = static_cast<uint16_t>((j < 4 ? lo >> (16 * j) : hi >> (16 * (j - 4))) & 0xFFFFu);
        return;
    }
    uint16_t reg[16] = {};
    for (size_t i = 0; i < n; ++i) {
        const uint32_t f = sym(i) ^ reg[nr - 1];
        // Downwards again, so that reg[j - 1] is still the value from before this symbol.
        for (int j = nr - 1; j > 0; --j)
            reg[j] = static_cast<uint16_t>(reg[j - 1] ^ rs.Mul(f, rs.Gen(j)));
        reg[0] = static_cast<uint16_t>(rs.Mul(f, rs.Gen(0)));
    }
    for (int j = 0; j < nr; ++j) r[j] = reg[j];
}

}  // namespace

#define RS_ROWS (row_.empty() ? nullptr : row_.data())

bool ReedSolomon::Remainder(const uint16_t* s, size_t n, uint16_t* r) const {
    if (!Ok()) return false;
    Run(
        spec_, RS_ROWS, *this, n, [s](size_t i) -> uint32_t { return s[i]; }, r);
    return true;
}

bool ReedSolomon::RemainderOfBytes(const uint8_t* d, size_t n, RsSymbols map, uint32_t in_xor,
                                   uint16_t* r) const {
    if (!Ok()) return false;
    const uint32_t mask = size_ - 1;
    switch (map) {
        case RsSymbols::Bytes:
            Run(
                spec_, RS_ROWS, *this, n,
                [d, in_xor, mask](size_t i) -> uint32_t { return (d[i] ^ in_xor) & mask; }, r);
            break;
        case RsSymbols::BytePairsSwapped:
            Run(
                spec_, RS_ROWS, *this, n,
                [d, n, in_xor, mask](size_t i) -> uint32_t {
                    // i ^ 1 exchanges neighbours: five bytes are read as 1, 0, 3, 2, 4, the last
                    // having no partner.
                    const size_t j = (i ^ 1u) < n ? (i ^ 1u) : i;
                    return (d[j] ^ in_xor) & mask;
                },
                r);
            break;
        case RsSymbols::ReversedBytesShl2:
            Run(
                spec_, RS_ROWS, *this, n,
                [d, in_xor, mask](size_t i) -> uint32_t {
                    // in_xor applies after the reversal and the shift, so it addresses bits of the
                    // finished symbol: byte 0x01 becomes 0x80, then 0x200.
                    return ((uint32_t(kReversed.t[d[i]]) << 2) ^ in_xor) & mask;
                },
                r);
            break;
    }
    return true;
}

bool ReedSolomon::RemainderOfBitStream(const uint8_t* d, size_t nbits, uint32_t in_xor,
                                       uint16_t* r) const {
    if (!Ok()) return false;
    const int m = spec_.m;
    const uint32_t mask = size_ - 1;
    // Rounds up to include a partial symbol: 4152 bits at m = 9 give 462 symbols. Zero bits give
    // none, so nbits - 1 below is never evaluated for an empty stream.
    const size_t count = (nbits + m - 1) / m;
    Run(
        spec_, RS_ROWS, *this, count,
        [d, nbits, m, mask, in_xor](size_t i) -> uint32_t {
            const size_t first = i * m;
            uint32_t v;
            // Up to 16 bits from at most three bytes.
            const size_t byte = first / 8;
            const int shift = static_cast<int>(first % 8);
            const size_t last_byte = (nbits - 1) / 8;
            uint32_t w = 0;
            // A shift of up to 7 plus 16 bits needs 23 bits, so three bytes suffice; the bound on
            // last_byte keeps the read inside the stream.
            for (size_t k = 0; k < 3 && byte + k <= last_byte; ++k)
                w |= uint32_t(d[byte + k]) << (8 * k);
            v = ((w >> shift) ^ in_xor) & mask;
            // Comes after the XOR, otherwise inversion would turn the padding into ones. With 4152
            // bits, symbol 461 starts at 4149 and keeps three bits.
            if (first + m > nbits) v &= (1u << (nbits - first)) - 1;  // the padded last symbol
            return v;
        },
        r);
    return true;
}

#undef RS_ROWS

size_t PackSymbols(const uint16_t* sym, int count, int bits, bool sym_lsb_first,
                   bool byte_lsb_first, int lead_zeros, uint8_t* out) {
    const size_t total = static_cast<size_t>(lead_zeros) + static_cast<size_t>(count) * bits;
    const size_t bytes = (total + 7) / 8;
    // The loop only sets bits, so the output has to start cleared.
    std::memset(out, 0, bytes);
    size_t s = static_cast<size_t>(lead_zeros);
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < bits; ++b, ++s) {
            const int k = sym_lsb_first ? b : bits - 1 - b;
            if ((sym[i] >> k) & 1u)
                out[s / 8] |= static_cast<uint8_t>(1u << (byte_lsb_first ? s % 8 : 7 - s % 8));
        }
    return bytes;
}

// ---- The codes -------------------------------------------------------------------

namespace {

// Each code is built on first use and then shared. The functions below ignore a false result and
// would pack an unset r, so a changed spec must still pass Check.
const ReedSolomon& Rs10() {
    static const ReedSolomon rs({10, 0x409u, 1, 8});
    return rs;
}
const ReedSolomon& Rs10Six() {
    static const ReedSolomon rs({10, 0x409u, 0, 6});
    return rs;
}
const ReedSolomon& Rs9() {
    static const ReedSolomon rs({9, 0x211u, 1, 8});
    return rs;
}
const ReedSolomon& Rs4() {
    static const ReedSolomon rs({4, 0x13u, 1, 8});
    return rs;
}

// The i.MX chunk code over nbits stream bits of the chunk at data.
void ImxChunk(const uint8_t* data, size_t nbits, uint8_t* ecc) {
    uint16_t r[8], q[8];
    Rs9().RemainderOfBitStream(data, nbits, 0x1FFu, r);
    for (int j = 0; j < 8; ++j) q[j] = r[7 - j];
    PackSymbols(q, 8, 9, true, true, 0, ecc);
    // Together with the inverted input this maps a chunk of 0xFF to nine 0xFF bytes: the symbols
    // are all zero, and so is their remainder.
    for (int j = 0; j < 9; ++j) ecc[j] = static_cast<uint8_t>(~ecc[j]);
}

}  // namespace

void Ecc_10B_RS(const uint8_t* data512, uint8_t ecc[10]) {
    uint16_t r[8];
    Rs10().RemainderOfBytes(data512, 512, RsSymbols::Bytes, 0, r);
    PackSymbols(r, 8, 10, true, true, 0, ecc);
}

void Compute512_ReedSolomon(const uint8_t* data512, uint8_t ecc[10]) { Ecc_10B_RS(data512, ecc); }

void Calculate_ECC(const uint8_t* data512, uint8_t* spare16) {
    uint8_t msg[518];
    std::memcpy(msg, data512, 512);
    std::memcpy(msg + 512, spare16, 6);
    uint16_t r[8], q[8];
    Rs10().RemainderOfBytes(msg, 518, RsSymbols::BytePairsSwapped, 0, r);
    for (int j = 0; j < 8; ++j) q[j] = r[7 - j];
    uint8_t be[10];
    PackSymbols(q, 8, 10, false, false, 0, be);
    // Exchanges the bytes of each word: be[1] goes to spare16[6] and be[0] to spare16[7].
    for (int w = 0; w < 5; ++w) {
        spare16[6 + 2 * w] = be[2 * w + 1];
        spare16[7 + 2 * w] = be[2 * w];
    }
}

void CalculateECC(const uint8_t* data, size_t n, uint8_t ecc[10]) {
    uint16_t r[8], q[8];
    // 0xFF flips just the eight data bits and leaves the top two bits of the 10-bit symbol at 0,
    // whereas the parity below is flipped in all ten.
    Rs10().RemainderOfBytes(data, n, RsSymbols::Bytes, 0xFFu, r);
    for (int j = 0; j < 8; ++j) q[j] = static_cast<uint16_t>(r[7 - j] ^ 0x3FFu);
    PackSymbols(q, 8, 10, true, true, 0, ecc);
}

void calc_ecc(const uint8_t* data, uint8_t* spare) { ImxChunk(data, 519 * 8, spare + 7); }

void ComputeNFC_ECC_IMX25(const uint8_t* data, uint8_t* ecc, int offset) {
    ImxChunk(data + offset, 519 * 8, ecc);
}

void ComputeNFC_ECC_IMX35(const uint8_t* data, uint8_t* ecc, int offset) {
    // 462 x 9 = 4158 bits, six more than 519 bytes hold, so byte 519 after the offset must be
    // readable.
    ImxChunk(data + offset, 462 * 9, ecc);
}

void ecc_gen_ecc(const uint8_t* sector520, uint8_t parity[8]) {
    uint16_t r[6], q[6];
    Rs10Six().RemainderOfBytes(sector520, 520, RsSymbols::ReversedBytesShl2, 0, r);
    for (int j = 0; j < 6; ++j) q[j] = r[5 - j];
    // Four leading zeros and 6 x 10 bits fill the 8 bytes exactly.
    PackSymbols(q, 6, 10, true, false, 4, parity);
}

uint32_t SrecRecordParity(uint16_t n) {
    const uint16_t s[4] = {static_cast<uint16_t>(n >> 12), static_cast<uint16_t>((n >> 8) & 0xF),
                           static_cast<uint16_t>((n >> 4) & 0xF), static_cast<uint16_t>(n & 0xF)};
    uint16_t r[8];
    Rs4().Remainder(s, 4, r);
    uint32_t p = 0;
    // r[7] enters first and is pushed up to the top nibble by the seven later shifts.
    for (int j = 7; j >= 0; --j) p = (p << 4) | r[j];
    return p;
}

}  // namespace ecc
