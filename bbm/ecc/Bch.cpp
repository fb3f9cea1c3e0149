// The BCH engine: generators from their fields, the remainder tables, the
// 64-bit table step, the packing of the check bits, and the bit-serial
// reference form.
#include "bbm/ecc/Bch.h"

#include <cstdio>
#include <cstring>

namespace ecc {

namespace {

// The arguments travel as long, so every conversion in fmt has to be a long one (%ld, %lX). Text
// beyond the buffer is cut by snprintf.
std::string Format(const char* fmt, long a = 0, long b = 0, long c = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// Product of two binary polynomials (coefficients lowest degree first).
std::vector<uint8_t> PolyMul(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Degrees add, hence the size; neither factor may be empty. Adding modulo 2 is XOR, so equal
    // terms cancel: {1, 1} times {1, 1} gives {1, 0, 1}, that is (x + 1)^2 = x^2 + 1.
    std::vector<uint8_t> p(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i])
            for (size_t j = 0; j < b.size(); ++j) p[i + j] ^= b[j];
    return p;
}

// The low two feed bits hold the order as a number from 0 to 2; the value 3 fits the mask but is
// refused by CheckSpec.
constexpr uint32_t kFeedOrderMask = 3;

// Checks a spec and derives its generator and sizes; the one rule set of the
// table form and the reference form.
bool CheckSpec(const BchSpec& s, std::vector<uint8_t>* gen, int* r, int* k, int* nbytes,
               std::string* error) {
    if ((s.feed & ~(kFeedOrderMask | kBchFeedInvert)) != 0 || (s.feed & kFeedOrderMask) > 2) {
        *error = Format("BCH: unknown feed order 0x%lX", long(s.feed));
        return false;
    }
    if ((s.pack & ~uint32_t(kBchPackRight | kBchPackReflect | kBchPackLsbFirst | kBchPackSwap16 |
                            kBchPackInvert)) != 0) {
        *error = Format("BCH: unknown packing 0x%lX", long(s.pack));
        return false;
    }
    if (s.data_bytes < 0 || s.tail_zero_bits < 0) {
        *error = Format("BCH: negative message length (%ld bytes, %ld tail bits)", s.data_bytes,
                        s.tail_zero_bits);
        return false;
    }
    // Checks the range of m as well, so the shift by s.m below runs only with a supported field
    // order.
    if (!BchGenerator(s.m, s.poly, s.t, s.extra_factor, gen, error)) return false;
    *r = static_cast<int>(gen->size()) - 1;
    // Computed in 64 bits so that a large data_bytes cannot overflow; once the length check has
    // passed, the sum fits the int behind k.
    const int64_t kbits = 8 * int64_t(s.data_bytes) + s.tail_zero_bits;
    const int64_t n = (int64_t(1) << s.m) - 1;
    // The message may be shorter than the full code, but not longer. With m = 13 and 104 check
    // bits, 512 data bytes give 4096 + 104 = 4200 bits, well within 8191.
    if (kbits + *r > n) {
        *error = Format("BCH: k + r = %ld + %ld bits exceeds the code length 2^m - 1 = %ld",
                        long(kbits), *r, long(n));
        return false;
    }
    *k = static_cast<int>(kbits);
    *nbytes = s.check_bytes ? s.check_bytes : (*r + 7) / 8;
    // A check_bytes of 0 has selected the smallest size that holds r bits, so 104 bits take 13
    // bytes. An explicit size may be larger, and the packing then leaves padding. Finish relies on
    // 8 * nbytes >= r for a shift count that is not negative.
    if (s.check_bytes < 0 || s.check_bytes > kBchMaxCheckBytes || 8 * *nbytes < *r) {
        *error = Format("BCH: %ld check bytes cannot hold the %ld check bits", s.check_bytes, *r);
        return false;
    }
    if ((s.pack & kBchPackSwap16) && (*nbytes & 1)) {
        *error = Format("BCH: 16-bit word packing needs an even number of check bytes, not %ld",
                        *nbytes);
        return false;
    }
    return true;
}

// Eight bytes as a big-endian value (byte 0 most significant).
inline uint64_t LoadBE64(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // memcpy allows p to have any alignment.
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
#else
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
#endif
}

// Reverses the bits inside every byte of v.
inline uint64_t RevBitsInBytes(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return v;
}

// Exchanges the two bytes of each 16-bit unit: 0x1122 becomes 0x2211.
inline uint64_t SwapBytePairs(uint64_t v) {
    return ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
}

// Reversing the bits in each byte and then the order of the bytes reverses the whole word. The
// lowest byte enters r first and so ends at the top.
inline uint64_t RevBits64(uint64_t v) {
    v = RevBitsInBytes(v);
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xFFu);
    return r;
}

inline uint8_t Rev8(uint8_t b) { return static_cast<uint8_t>(RevBitsInBytes(b)); }

// Multi-word shifts of a big-endian word string (word 0 most significant).
void ShiftLeft(uint64_t* e, int words, int s) {
    // Needed because a shift by 64 - 0 = 64 would be undefined. For the same reason s has to stay
    // below 64; unlike ShiftRight, this function moves no whole words.
    if (s == 0) return;
    for (int w = 0; w + 1 < words; ++w) e[w] = (e[w] << s) | (e[w + 1] >> (64 - s));
    e[words - 1] <<= s;
}

// Splits the shift into whole words and remaining bits. It works from the last word down because
// each word takes its value from the same or a lower index, which must still hold the old value.
// Zeros enter at the top, and bits pushed past the last word are lost.
void ShiftRight(uint64_t* e, int words, int s) {
    const int ws = s / 64, bs = s % 64;
    for (int w = words - 1; w >= 0; --w) {
        const int from = w - ws;
        uint64_t v = 0;
        if (from >= 0) {
            v = e[from] >> bs;
            if (bs && from >= 1) v |= e[from - 1] << (64 - bs);
        }
        e[w] = v;
    }
}

// The step loops run over compile-time word and slice counts; unrolled, the
// remainder stays in registers.
#if defined(__GNUC__) && !defined(__clang__)
#define BCH_PRAGMA(x) _Pragma(#x)
#define BCH_UNROLL BCH_PRAGMA(GCC unroll 16)
#else
#define BCH_UNROLL
#endif

// The next 8 bytes as message bits, the first in the top bit.
template <uint32_t Order>
inline uint64_t LoadGroup(const uint8_t* p) {
    // Eight bytes are four whole 16-bit words, so swapping pairs inside one group gives the same
    // order as swapping across the entire message.
    uint64_t d = LoadBE64(p);
    if (Order == kBchFeedLsbFirst) d = RevBitsInBytes(d);
    if (Order == kBchFeedWord16) d = SwapBytePairs(d);
    return d;
}

// 64 message bits per step: u = the top word of the remainder XOR the next
// 64 message bits; the remainder moves up one word and takes the XOR of the
// eight table rows that u's bytes select.
template <int W, uint32_t Order>
void FeedGroups(uint64_t* e, const uint64_t* tab, const uint8_t* p, size_t groups, uint64_t flip) {
    // The remainder is worked on in a local array and written back once at the end, so the table
    // reads need not be assumed to overlap it.
    uint64_t r[W];
    BCH_UNROLL
    for (int w = 0; w < W; ++w) r[w] = e[w];
    for (size_t g = 0; g < groups; ++g, p += 8) {
        // The remainder is left-aligned, so its highest coefficients meet the earliest message
        // bits. With fewer than 64 check bits the unused low bits are zero, and the same formula
        // holds without a special case.
        const uint64_t u = r[0] ^ LoadGroup<Order>(p) ^ flip;
        uint64_t nr[W];
        BCH_UNROLL
        for (int w = 0; w + 1 < W; ++w) nr[w] = r[w + 1];
        nr[W - 1] = 0;
        BCH_UNROLL
        for (int j = 0; j < 8; ++j) {
            // Table j covers byte j of u counted from the low end, whose bit i stands for x^(r +
            // 8j + i). The eight rows are independent, so their XOR is the reduction of all of u.
            const uint64_t* row = tab + (size_t(j) * 256 + ((u >> (8 * j)) & 0xFFu)) * W;
            BCH_UNROLL
            for (int w = 0; w < W; ++w) nr[w] ^= row[w];
        }
        BCH_UNROLL
        for (int w = 0; w < W; ++w) r[w] = nr[w];
    }
    BCH_UNROLL
    for (int w = 0; w < W; ++w) e[w] = r[w];
}

// Feeds the whole 8-byte groups of n bytes; returns the bytes consumed.
template <uint32_t Order>
size_t FeedGroupsFor(int words, uint64_t* e, const uint64_t* tab, const uint8_t* p, size_t n,
                     uint64_t flip) {
    // The word count must be a template argument, hence a case for each one; raising the limit
    // without adding cases stops the build here.
    static_assert(kBchMaxWords == 16, "one case per word count");
    switch (words) {
        case 1: FeedGroups<1, Order>(e, tab, p, n / 8, flip); break;
        case 2: FeedGroups<2, Order>(e, tab, p, n / 8, flip); break;
        case 3: FeedGroups<3, Order>(e, tab, p, n / 8, flip); break;
        case 4: FeedGroups<4, Order>(e, tab, p, n / 8, flip); break;
        case 5: FeedGroups<5, Order>(e, tab, p, n / 8, flip); break;
        case 6: FeedGroups<6, Order>(e, tab, p, n / 8, flip); break;
        case 7: FeedGroups<7, Order>(e, tab, p, n / 8, flip); break;
        case 8: FeedGroups<8, Order>(e, tab, p, n / 8, flip); break;
        case 9: FeedGroups<9, Order>(e, tab, p, n / 8, flip); break;
        case 10: FeedGroups<10, Order>(e, tab, p, n / 8, flip); break;
        case 11: FeedGroups<11, Order>(e, tab, p, n / 8, flip); break;
        case 12: FeedGroups<12, Order>(e, tab, p, n / 8, flip); break;
        case 13: FeedGroups<13, Order>(e, tab, p, n / 8, flip); break;
        case 14: FeedGroups<14, Order>(e, tab, p, n / 8, flip); break;
        case 15: FeedGroups<15, Order>(e, tab, p, n / 8, flip); break;
        case 16: FeedGroups<16, Order>(e, tab, p, n / 8, flip); break;
        default: return 0;
    }
    return n / 8 * 8;
}

// The packing rules applied bit by bit: string position of each remainder
// coefficient, then the byte transforms. rem[c] = coefficient of x^c.
void PackBits(const std::vector<uint8_t>& rem, uint32_t pack, int nbytes, uint8_t* out) {
    // Position i runs along the packed string from its first bit. Right alignment starts later: 12
    // check bits in 2 bytes begin at bit 4, leaving the first four bits as padding. Without
    // reflection the highest coefficient goes first, with it x^0 does.
    const int r = static_cast<int>(rem.size());
    std::memset(out, 0, size_t(nbytes));
    const int start = (pack & kBchPackRight) ? 8 * nbytes - r : 0;
    for (int i = 0; i < r; ++i) {
        const int c = (pack & kBchPackReflect) ? i : r - 1 - i;
        if (!rem[size_t(c)]) continue;
        const int s = start + i;
        const int bit = (pack & kBchPackLsbFirst) ? s % 8 : 7 - s % 8;
        out[s / 8] = static_cast<uint8_t>(out[s / 8] | (1u << bit));
    }
    if (pack & kBchPackSwap16)
        for (int i = 0; i + 1 < nbytes; i += 2) std::swap(out[i], out[i + 1]);
    // Inversion comes last and covers whole bytes, so padding bits turn to 1 too. Finish keeps the
    // same order of steps.
    if (pack & kBchPackInvert)
        for (int i = 0; i < nbytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
}

}  // namespace

bool BchGenerator(int m, uint32_t poly, int t, uint32_t extra_factor, std::vector<uint8_t>* g,
                  std::string* error) {
    std::string local;
    if (!error) error = &local;
    if (m < kBchMinM || m > kBchMaxM) {
        *error =
            Format("BCH: field order m = %ld is not supported (%ld to %ld)", m, kBchMinM, kBchMaxM);
        return false;
    }
    if (t < 1) {
        *error = Format("BCH: t = %ld; a code corrects at least one error", t);
        return false;
    }
    const uint32_t n = (1u << m) - 1;
    if (uint64_t(2) * uint64_t(t) >= n) {
        *error = Format("BCH: t = %ld is too large for GF(2^%ld)", t, m);
        return false;
    }
    // Bit m must be the top bit and bit 0 must be set: 0x201B has bits 13 and 0 and passes for m =
    // 13.
    if ((poly >> m) != 1u || !(poly & 1u)) {
        *error = Format("BCH: 0x%lX is not a polynomial of degree %ld with a constant term",
                        long(poly), m);
        return false;
    }
    // Power and logarithm tables of the field. exp is indexed by exponents 0 to n - 1, log by
    // elements up to n, hence the extra entry; log[0] is a filler that mul never reads.
    std::vector<uint32_t> exp(n), log(n + 1, 0);
    uint32_t x = 1;
    for (uint32_t i = 0; i < n; ++i) {
        // A primitive element passes through all n nonzero elements before it returns to 1. Coming
        // back sooner means the powers miss some elements and the logarithms would be incomplete.
        if (i > 0 && x == 1) {
            *error = Format("BCH: 0x%lX is not a primitive polynomial", long(poly));
            return false;
        }
        exp[i] = x;
        log[x] = i;
        x <<= 1;
        // Doubling can set bit m; the XOR with poly clears it and folds the term back below degree
        // m.
        if (x >> m) x ^= poly;
    }
    if (x != 1) {
        *error = Format("BCH: 0x%lX is not a primitive polynomial", long(poly));
        return false;
    }
    // Multiplies by adding logarithms modulo n. Zero has no logarithm and is handled apart.
    auto mul = [&](uint32_t a, uint32_t b) -> uint32_t {
        return (a == 0 || b == 0) ? 0 : exp[(log[a] + log[b]) % n];
    };

    std::vector<uint8_t> used(n, 0), gen{1};
    // The generator needs alpha^1 to alpha^2t as roots, and each minimal polynomial may enter the
    // product just once.
    for (uint32_t i = 1; i <= uint32_t(2 * t); ++i) {
        const uint32_t c = i % n;
        // An exponent already covered by an earlier coset adds no factor. For n = 15 the coset of
        // 1 is {1, 2, 4, 8}, so exponents 2 and 4 are skipped and 3 brings the next factor.
        if (used[c]) continue;
        // Minimal polynomial of alpha^c: the product of (x + alpha^j) over
        // the cyclotomic coset of c; its coefficients lie in GF(2).
        std::vector<uint32_t> mp{1};
        uint32_t j = c;
        do {
            used[j] = 1;
            std::vector<uint32_t> next(mp.size() + 1, 0);
            for (size_t d = 0; d < mp.size(); ++d) {
                // Multiplies mp by (x + alpha^j): the x part moves each coefficient up one degree,
                // the constant part scales it in place.
                next[d + 1] ^= mp[d];
                next[d] ^= mul(mp[d], exp[j]);
            }
            mp.swap(next);
            // Squaring a root gives another root of the same binary polynomial, so exponents
            // double. n is odd, so the sequence comes back to c and the loop ends.
            j = (2 * j) % n;
        } while (j != c);
        // Once the coset is complete each coefficient is 0 or 1, so the low bit holds all of it.
        // Partway through the loop that would not be true.
        std::vector<uint8_t> bin(mp.size());
        for (size_t d = 0; d < mp.size(); ++d) bin[d] = static_cast<uint8_t>(mp[d] & 1u);
        gen = PolyMul(gen, bin);
        // Further factors only raise the degree, so the work stops here and the size test after
        // the loop reports the refusal.
        if (gen.size() - 1 > size_t(kBchMaxCheckBits)) break;
    }
    // The values 0 and 1 both mean no extra factor. Otherwise bit i is the coefficient of x^i: 3
    // stands for x + 1 and adds one check bit.
    if (extra_factor > 1) {
        std::vector<uint8_t> f;
        for (uint32_t v = extra_factor; v; v >>= 1) f.push_back(static_cast<uint8_t>(v & 1u));
        gen = PolyMul(gen, f);
    }
    if (gen.size() - 1 > size_t(kBchMaxCheckBits)) {
        *error = Format("BCH: the generator of t = %ld over GF(2^%ld) exceeds %ld check bits", t, m,
                        kBchMaxCheckBits);
        return false;
    }
    *g = std::move(gen);
    return true;
}

// Construction does not throw on a bad spec; the refusal is kept as text in error_, and the
// feeding and encoding methods test Ok() before they work.
BchCode::BchCode(const BchSpec& spec) : spec_(spec) { Build(); }

void BchCode::Build() {
    // CheckSpec can fail after the generator has been filled in, so gen_ is emptied on refusal.
    if (!CheckSpec(spec_, &gen_, &r_, &k_, &nbytes_, &error_)) {
        if (error_.empty()) error_ = "BCH: refused";
        gen_.clear();
        return;
    }
    words_ = (r_ + 63) / 64;
    const int W = words_;
    // x[q] = x^(r + q) mod g(x), left-aligned, q = 0..63.
    std::vector<uint64_t> x(size_t(64) * W, 0);
    // Modulo g, x^r equals g without its top term, which gives row 0. Coefficient x^(r-1) sits in
    // bit 63 of word 0; with r = 104, x^0 has s = 103 and lands in word 1, bit 24.
    for (int c = 0; c < r_; ++c) {
        if (!gen_[size_t(c)]) continue;
        const int s = r_ - 1 - c;
        x[size_t(s / 64)] |= uint64_t(1) << (63 - s % 64);
    }
    for (int q = 1; q < 64; ++q) {
        uint64_t* cur = &x[size_t(q) * W];
        std::memcpy(cur, &x[size_t(q - 1) * W], sizeof(uint64_t) * W);
        // Each row is the previous one times x. The top coefficient has to be read before the
        // shift drops it; if set, it has become x^r, and row 0 is added in its place.
        const bool carry = (cur[0] >> 63) & 1u;
        ShiftLeft(cur, W, 1);
        if (carry)
            for (int w = 0; w < W; ++w) cur[w] ^= x[size_t(w)];
    }
    tab_.assign(size_t(8) * 256 * W, 0);
    for (int j = 0; j < 8; ++j) {
        uint64_t* t = &tab_[size_t(j) * 256 * W];
        // Builds each row from a finished one: clearing the lowest set bit of b gives a smaller
        // index, and the power for that bit is added. For b = 6, low is 1, so row 4 is combined
        // with x[8j + 1]. Row 0 stays zero.
        for (int b = 1; b < 256; ++b) {
            int low = 0;
            while (!((b >> low) & 1)) ++low;
            const uint64_t* prev = t + size_t(b & (b - 1)) * W;
            const uint64_t* add = &x[size_t(8 * j + low) * W];
            for (int w = 0; w < W; ++w) t[size_t(b) * W + w] = prev[w] ^ add[w];
        }
    }
}

// Begins a message with a zero remainder; Feed and FeedBits only carry on from what the register
// holds.
void BchCode::Start(Reg& reg) const { std::memset(reg.w, 0, sizeof reg.w); }

// Takes the low count bits of bits, highest first; count may be at most 32.
void BchCode::FeedBits(Reg& reg, uint32_t bits, int count) const {
    if (!Ok()) return;
    uint64_t* e = reg.w;
    while (count > 0) {
        // A short piece comes last: for count = 12 the first pass takes the upper 8 bits and the
        // second the lower 4.
        const int c = count < 8 ? count : 8;
        const uint32_t v = (bits >> (count - c)) & ((1u << c) - 1u);
        // The top c bits must be read before ShiftLeft removes them. Table 0 also serves pieces
        // shorter than a byte, because u is then below 2^c and its bits still stand for x^r
        // upward.
        const uint32_t u = static_cast<uint32_t>(e[0] >> (64 - c)) ^ v;
        ShiftLeft(e, words_, c);
        const uint64_t* row = &tab_[size_t(u) * words_];
        for (int w = 0; w < words_; ++w) e[w] ^= row[w];
        count -= c;
    }
}

void BchCode::FeedBytesMsb(Reg& reg, const uint8_t* p, size_t n, uint8_t flip) const {
    for (size_t i = 0; i < n; ++i) FeedBits(reg, uint8_t(p[i] ^ flip), 8);
}

void BchCode::Feed(Reg& reg, const uint8_t* data, size_t n) const {
    if (!Ok() || n == 0) return;
    const uint32_t order = spec_.feed & kFeedOrderMask;
    // Inverts message bits as they enter, in the group step and the byte step alike; the register
    // itself is not inverted.
    const uint64_t flip = (spec_.feed & kBchFeedInvert) ? ~uint64_t(0) : 0;
    const uint8_t flip8 = static_cast<uint8_t>(flip);
    const uint64_t* tab = tab_.data();
    size_t done;
    if (order == kBchFeedMsbFirst)
        done = FeedGroupsFor<kBchFeedMsbFirst>(words_, reg.w, tab, data, n, flip);
    else if (order == kBchFeedLsbFirst)
        done = FeedGroupsFor<kBchFeedLsbFirst>(words_, reg.w, tab, data, n, flip);
    else
        done = FeedGroupsFor<kBchFeedWord16>(words_, reg.w, tab, data, n, flip);
    // The byte steps finish what the group step left: of 515 bytes, 512 go in groups and 3 here.
    // Both use the same register layout, so they can follow each other freely.
    const uint8_t* p = data + done;
    size_t rest = n - done;
    if (order == kBchFeedMsbFirst) {
        FeedBytesMsb(reg, p, rest, flip8);
    } else if (order == kBchFeedLsbFirst) {
        for (size_t i = 0; i < rest; ++i) FeedBits(reg, uint8_t(Rev8(p[i]) ^ flip8), 8);
    } else {
        // The second byte of each pair goes first, and a lone last byte goes in as it is. Pairing
        // starts afresh on each call, so a message fed in several pieces needs an even length in
        // all but the last.
        for (; rest >= 2; rest -= 2, p += 2) {
            FeedBits(reg, uint8_t(p[1] ^ flip8), 8);
            FeedBits(reg, uint8_t(p[0] ^ flip8), 8);
        }
        if (rest) FeedBits(reg, uint8_t(p[0] ^ flip8), 8);
    }
}

void BchCode::Finish(const Reg& reg, uint8_t* check) const {
    if (!Ok()) return;
    // The check bytes plus two spare words, zeroed, so padding after the check bits reads as 0 and
    // the right shift has room beyond the remainder's words.
    constexpr int kS = kBchMaxCheckBytes / 8 + 2;
    uint64_t s[kS] = {};
    const uint32_t pack = spec_.pack;
    const int W = words_;
    if (pack & kBchPackReflect) {
        for (int w = 0; w < W; ++w) s[w] = RevBits64(reg.w[W - 1 - w]);
        // Mirroring all W words brings the unused low bits to the front. Shifting them out
        // realigns the string: with r = 104 there are 128 - 104 = 24 of them.
        const int pad = 64 * W - r_;
        // A left shift by pad over W words (pad < 64).
        ShiftLeft(s, W, pad);
    } else {
        for (int w = 0; w < W; ++w) s[w] = reg.w[w];
    }
    // Shifts over all kS words, not just W, because a large check_bytes can move the bits into
    // words the remainder did not occupy.
    if (pack & kBchPackRight) ShiftRight(s, kS, 8 * nbytes_ - r_);
    for (int i = 0; i < nbytes_; ++i) {
        uint8_t b = static_cast<uint8_t>(s[i / 8] >> (56 - 8 * (i % 8)));
        if (pack & kBchPackLsbFirst) b = Rev8(b);
        check[i] = b;
    }
    if (pack & kBchPackSwap16)
        for (int i = 0; i + 1 < nbytes_; i += 2) std::swap(check[i], check[i + 1]);
    if (pack & kBchPackInvert)
        for (int i = 0; i < nbytes_; ++i) check[i] = static_cast<uint8_t>(~check[i]);
}

// Undoes the left alignment: i is the power of x, and an index outside 0 to r - 1 reads as 0.
int BchCode::RemainderBit(const Reg& reg, int i) const {
    if (!Ok() || i < 0 || i >= r_) return 0;
    const int s = r_ - 1 - i;
    return static_cast<int>((reg.w[s / 64] >> (63 - s % 64)) & 1u);
}

bool BchCode::Encode(const uint8_t* data, uint8_t* check) const {
    return Encode(data, size_t(spec_.data_bytes), check);
}

bool BchCode::Encode(const uint8_t* data, size_t n, uint8_t* check) const {
    // Ok() is tested first because a refused spec may hold a negative data_bytes, which would
    // convert to a huge size. On false, check is not written. Fewer bytes than data_bytes are
    // accepted and act like a message with leading zero bits, which leave a zero register
    // unchanged.
    if (!Ok() || n > size_t(spec_.data_bytes)) return false;
    Reg reg;
    Start(reg);
    Feed(reg, data, n);
    // Tail bits go in as plain zeros even when the feed inverts, since the inversion is applied in
    // Feed. They are split to fit FeedBits: 40 become 32 and 8.
    for (int z = spec_.tail_zero_bits; z > 0; z -= 32) FeedBits(reg, 0, z < 32 ? z : 32);
    Finish(reg, check);
    return true;
}

bool BchReferenceEncode(const BchSpec& spec, const uint8_t* data, size_t n, uint8_t* check,
                        std::string* error) {
    std::string local;
    if (!error) error = &local;
    std::vector<uint8_t> g;
    int r = 0, k = 0, nbytes = 0;
    // Uses the same checks as BchCode, so both forms refuse the same specs and agree on r and the
    // number of check bytes.
    if (!CheckSpec(spec, &g, &r, &k, &nbytes, error)) return false;
    if (n > size_t(spec.data_bytes)) {
        *error = "BCH: more data bytes than the code holds";
        return false;
    }
    // The message bits in feed order.
    std::vector<uint8_t> bits;
    const uint32_t order = spec.feed & kFeedOrderMask;
    auto byte_bits = [&](uint8_t b, bool lsb_first) {
        for (int i = 0; i < 8; ++i) bits.push_back((b >> (lsb_first ? i : 7 - i)) & 1u);
    };
    if (order == kBchFeedWord16) {
        size_t i = 0;
        for (; i + 1 < n; i += 2) {
            byte_bits(data[i + 1], false);
            byte_bits(data[i], false);
        }
        if (i < n) byte_bits(data[i], false);
    } else {
        for (size_t i = 0; i < n; ++i) byte_bits(data[i], order == kBchFeedLsbFirst);
    }
    // Has to come before the tail is appended, so that the tail zeros stay uninverted as in
    // Encode.
    if (spec.feed & kBchFeedInvert)
        for (auto& b : bits) b ^= 1u;
    bits.insert(bits.end(), size_t(spec.tail_zero_bits), 0);
    // Register bit c = coefficient of x^c.
    std::vector<uint8_t> reg(size_t(r), 0);
    for (uint8_t b : bits) {
        // One step of long division: f is the coefficient that would reach x^r. The shift runs
        // from the top down so that no value is overwritten before it is moved, and g's own top
        // term needs no XOR because that bit has already left the register.
        const uint8_t f = b ^ reg[size_t(r - 1)];
        for (int c = r - 1; c > 0; --c) reg[size_t(c)] = reg[size_t(c - 1)];
        reg[0] = 0;
        if (f)
            for (int c = 0; c < r; ++c) reg[size_t(c)] ^= g[size_t(c)];
    }
    PackBits(reg, spec.pack, nbytes, check);
    return true;
}

}  // namespace ecc
