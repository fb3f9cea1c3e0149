// Line and column parity codes: one 64-bit parity pass and one table of
// terms per code.
#include "bbm/ecc/Hamming.h"

#include "bbm/ecc/Crc.h"

#include <cstring>
#include <initializer_list>

namespace ecc {

namespace {

// Eight bytes as a little-endian number, whatever the host's order.
inline uint64_t LoadLE64(const uint8_t* p) {
    // The copy through memcpy lets p have any alignment, which matters because callers pass plain
    // byte pointers. Eight bytes must be readable at p, so a shorter tail has to be padded first.
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint32_t Par64(uint64_t v) { return static_cast<uint32_t>(__builtin_parityll(v)); }

// Lanes of a 64-bit word whose address bit j (0..5) is set.
constexpr uint64_t kLaneBit[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull,
                                  0xF0F0F0F0F0F0F0F0ull, 0xFF00FF00FF00FF00ull,
                                  0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};

// Files word w, the i-th of the block, under every set bit of its index: i = 5 goes into idx[0]
// and idx[2], while i = 0 goes into a.all alone. The test i >> k != 0 ends the loop after the
// highest set bit, and index bits from 26 up are dropped to stay inside idx.
inline void AddWord(ParityAccumulator& a, size_t i, uint64_t w) {
    a.all ^= w;
    for (int k = 0; k < 26 && (i >> k) != 0; ++k)
        if ((i >> k) & 1u) a.idx[k] ^= w;
}

// One round of eight words: the parities of the words whose index has bit
// 0, 1 or 2 set, and the XOR of all eight.
struct EightWords {
    uint64_t p0, p1, p2, all;
};
inline EightWords EightWordsXor(const uint8_t* q) {
    const uint64_t w0 = LoadLE64(q), w1 = LoadLE64(q + 8), w2 = LoadLE64(q + 16),
                   w3 = LoadLE64(q + 24), w4 = LoadLE64(q + 32), w5 = LoadLE64(q + 40),
                   w6 = LoadLE64(q + 48), w7 = LoadLE64(q + 56);
    // The pair XORs are shared between the results: words 2, 3, 6 and 7 have index bit 1 set,
    // words 4 to 7 have index bit 2 set, so x67 serves both and each is reused for the XOR of all
    // eight.
    const uint64_t x23 = w2 ^ w3, x67 = w6 ^ w7, x45 = w4 ^ w5;
    return {w1 ^ w3 ^ w5 ^ w7, x23 ^ x67, x45 ^ x67, w0 ^ w1 ^ x23 ^ x45 ^ x67};
}

}  // namespace

// Overwrites whatever a held, so a block must be given in one call and cannot be continued by a
// second one. With n = 0 the data is not read and every field stays zero.
void AccumulateParity(const uint8_t* d, size_t n, ParityAccumulator& a) {
    a = ParityAccumulator{};
    const size_t words = n / 8;
    uint64_t p0 = 0, p1 = 0, p2 = 0, t = 0;
    size_t i = 0;
    // Eight words per round: the low three index bits are fixed by the
    // position in the round, the higher ones by the round number.
    for (; i + 8 <= words; i += 8) {
        const EightWords x = EightWordsXor(d + 8 * i);
        p0 ^= x.p0;
        p1 ^= x.p1;
        p2 ^= x.p2;
        const uint64_t b = x.all;
        t ^= b;
        // i >> 3 is the round number, whose bit 0 is bit 3 of the word index. For i = 40 the round
        // is 5, so b goes into idx[3] and idx[5], the upper bits shared by words 40 to 47.
        for (size_t r = i >> 3, k = 3; r != 0 && k < 26; r >>= 1, ++k)
            if (r & 1u) a.idx[k] ^= b;
    }
    a.idx[0] ^= p0;
    a.idx[1] ^= p1;
    a.idx[2] ^= p2;
    a.all ^= t;
    // At most seven whole words are left here. Their index i runs on from the rounds, so they are
    // filed under their true position in the block.
    for (; i < words; ++i) AddWord(a, i, LoadLE64(d + 8 * i));
    // The last 1 to 7 bytes are padded with zeros to a full word. Zero bits change no parity, so
    // the result is that of the n real bytes, and nothing past the end of d is read.
    if (n % 8 != 0) {
        uint8_t tail[8] = {};
        std::memcpy(tail, d + 8 * words, n % 8);
        AddWord(a, words, LoadLE64(tail));
    }
    // index_bits is the bit length of the highest word index: 512 bytes make 64 words, the highest
    // index 63, so 6 bits and address bits 0 to 11. The test last > 1 also keeps last - 1 from
    // wrapping round when n is 0.
    size_t last = (n + 7) / 8;  // words in use; the highest index is last - 1
    int bits = 0;
    while (last > 1 && bits < 26 && ((last - 1) >> bits) != 0) ++bits;
    a.index_bits = bits;
}

// Turns the accumulators into address parities, counting just the bits in the chosen lanes. It
// leaves a unchanged, so one pass over the data can serve several lane sets, as ECC_Monahans_6BYTE
// does.
BitParity ParityOfLanes(const ParityAccumulator& a, uint64_t lanes) {
    const uint64_t all = a.all & lanes;
    uint32_t odd = 0;
    // The six low address bits depend on the lane alone, not on the word, so the XOR of all words
    // is enough for them. The word-index bits follow from bit 6 up, and k = 25 lands on bit 31,
    // the last one odd can hold.
    for (int j = 0; j < 6; ++j) odd |= Par64(all & kLaneBit[j]) << j;
    for (int k = 0; k < a.index_bits && k < 26; ++k) odd |= Par64(a.idx[k] & lanes) << (6 + k);
    return {odd, Par64(all)};
}

namespace {

// For a byte c: bit 0 = parity of bits 1, 3, 5, 7 of c, bit 1 = of bits 2,
// 3, 6, 7, bit 2 = of bits 4..7, bit 3 = of all eight.
struct BytePlaceParity {
    uint8_t t[256];
    // Filled at compile time. For a byte with several 1 bits, the low three bits of the entry are
    // the XOR of their bit numbers: c = 0x06 has bits 1 and 2, giving 1 ^ 2 = 3, and bit 3 stays 0
    // because the count is even.
    constexpr BytePlaceParity() : t{} {
        for (unsigned c = 0; c < 256; ++c) {
            auto par = [c](unsigned mask) {
                unsigned v = c & mask, p = 0;
                // v &= v - 1 clears the lowest set bit, so p flips once per 1 bit under the mask.
                for (; v; v &= v - 1) p ^= 1u;
                return p;
            };
            t[c] =
                static_cast<uint8_t>(par(0xAA) | par(0xCC) << 1 | par(0xF0) << 2 | par(0xFF) << 3);
        }
    }
};
constexpr BytePlaceParity kBytePlace;

// The parity of a 64-bit word: folded to a byte, then looked up.
inline uint32_t Fold(uint64_t v) {
    // XORing the halves together keeps the parity of the whole, so after three folds the low byte
    // has the same parity as v, and bit 3 of its table entry gives it.
    v ^= v >> 32;
    v ^= v >> 16;
    v ^= v >> 8;
    return (kBytePlace.t[v & 0xFFu] >> 3) & 1u;
}

// The parities of a block of Rounds x 64 bytes: each round of eight words
// is folded into one word b; b goes into the accumulators of the round's set
// index bits, and the word places inside the round into three more. The
// address bits of a bit inside a 64-bit word come from the byte-place table:
// the XOR of all words folded to a byte gives the bit number parities, the
// byte parities of it gathered into a byte give the byte-number parities.
template <size_t Rounds, int RoundBits>
BitParity RoundsParity(const uint8_t* d) {
    // Rounds must be 1 << RoundBits, as in the two instances used, so that every bit of the round
    // number has its own accumulator in r. The array keeps one element when RoundBits is 0 because
    // C++ has no zero-length arrays.
    uint64_t p0 = 0, p1 = 0, p2 = 0, t = 0;
    uint64_t r[RoundBits > 0 ? RoundBits : 1] = {};
    for (size_t i = 0; i < Rounds; ++i) {
        const EightWords x = EightWordsXor(d + 64 * i);
        p0 ^= x.p0;
        p1 ^= x.p1;
        p2 ^= x.p2;
        const uint64_t b = x.all;
        t ^= b;
        for (int k = 0; k < RoundBits; ++k)
            if ((i >> k) & 1u) r[k] ^= b;
    }
    // Bits 0..2: the bit number; the XOR of the eight bytes of t.
    uint64_t f = t ^ (t >> 32);
    f ^= f >> 16;
    f ^= f >> 8;
    const uint32_t low = kBytePlace.t[f & 0xFFu];
    // Bits 3..5: the byte number; the parity of each byte of t, gathered.
    uint64_t y = t ^ (t >> 4);
    // After the three shifts, bit 0 of each byte is the parity of that byte. The other bits have
    // picked up bits from the neighbouring byte, which is why the mask must come before the
    // multiplication.
    y ^= y >> 2;
    y ^= y >> 1;
    y &= 0x0101010101010101ull;
    // The multiplication moves bit 8m to bit 56 + m, and no two partial products meet, so no carry
    // disturbs the result. If only byte 5 has odd parity, bit 40 is shifted by 21 to bit 61, which
    // becomes bit 5 of bytes.
    const uint32_t bytes = static_cast<uint32_t>((y * 0x0102040810204080ull) >> 56);
    // The same table now works on byte numbers: entry bits 0 to 2 for the gathered byte are the
    // XOR of the numbers of the odd bytes, which are address bits 3 to 5. The word place in the
    // round fills bits 6 to 8, and the round number the bits from 9.
    uint32_t odd = (low & 7u) | (kBytePlace.t[bytes] & 7u) << 3;
    odd |= Fold(p0) << 6 | Fold(p1) << 7 | Fold(p2) << 8;
    for (int k = 0; k < RoundBits; ++k) odd |= Fold(r[k]) << (9 + k);
    return {odd, (low >> 3) & 1u};
}

}  // namespace

// The two common sizes take the fixed-size path, all others the general one; both give the same
// numbers. A block whose only 1 bit is bit 2 of byte 3 has address 26, so odd = 26 and all = 1.
BitParity BitAddressParity(const uint8_t* data, size_t n) {
    switch (n) {
        case 256: return RoundsParity<4, 2>(data);
        case 512: return RoundsParity<8, 3>(data);
        default: break;
    }
    ParityAccumulator a;
    AccumulateParity(data, n, a);
    return ParityOfLanes(a, ~uint64_t(0));
}

// ---- HammingCode ---------------------------------------------------------------

uint64_t HammingCode::Value(const BitParity& s0, const BitParity& s1) const {
    // A table per four address bits of each set.
    uint64_t v =
        c_ ^ (ma_[0] & (0 - uint64_t(s0.all & 1u))) ^ (ma_[1] & (0 - uint64_t(s1.all & 1u)));
    // Each group of four parities picks the ready-made XOR of the code bits it flips: odd = 0x1A
    // looks up 10 in group 0 and 1 in group 1. The even() terms and complements are already in v
    // through ma_ and c_. Groups from top_ up hold no term of the code and are skipped.
    for (int n = 0; n < top_[0]; ++n) v ^= nib_[0][n][(s0.odd >> (4 * n)) & 15u];
    for (int n = 0; n < top_[1]; ++n) v ^= nib_[1][n][(s1.odd >> (4 * n)) & 15u];
    return v;
}

// Code byte 0 comes from the lowest eight bits of the value. out must have room for Bytes() bytes.
void HammingCode::Pack(const BitParity& s0, const BitParity& s1, uint8_t* out) const {
    const uint64_t v = Value(s0, s1);
    for (int m = 0; m < bytes_; ++m) out[m] = static_cast<uint8_t>(v >> (8 * m));
}

namespace {

constexpr HTerm O(int j) { return HOdd(j); }
constexpr HTerm E(int j) { return HEven(j); }
constexpr HTerm N(HTerm t) { return HNot(t); }
constexpr HTerm Z = HZero;

// Terms listed from bit 0 of byte 0 upwards, turned into the bit-7-first form.
struct LsbFirst {
    // Places that the list does not reach stay HZero, so a list shorter than its bytes leaves zero
    // bits at the top. The list can hold at most 64 terms.
    HTerm t[64] = {};
    constexpr LsbFirst(std::initializer_list<HTerm> bits) {
        int b = 0;
        for (HTerm x : bits) {
            // Mirrors the position inside each byte: term 0 goes to place 7, and term 10, bit 2 of
            // byte 1, to place 13.
            t[8 * (b / 8) + 7 - b % 8] = x;
            ++b;
        }
    }
};

constexpr HammingCode Lsb(std::initializer_list<HTerm> bits, int bytes) {
    return HammingCode(LsbFirst(bits).t, bytes);
}

// SmartMedia order, not inverted: LP7..LP0 / LP15..LP8 / CP5..CP0 LP17 LP16.
constexpr HTerm kSm512[] = {O(6),  E(6),  O(5), E(5), O(4), E(4), O(3),  E(3),
                            O(10), E(10), O(9), E(9), O(8), E(8), O(7),  E(7),
                            O(2),  E(2),  O(1), E(1), O(0), E(0), O(11), E(11)};
// The last two places must be constants here. In 256 bytes no address has bit 11 set, so O(11)
// would be 0 but E(11) would equal the parity of all bits and turn up in the code.
constexpr HTerm kSm256[] = {O(6),  E(6),  O(5), E(5), O(4), E(4), O(3), E(3),
                            O(10), E(10), O(9), E(9), O(8), E(8), O(7), E(7),
                            O(2),  E(2),  O(1), E(1), O(0), E(0), Z,    Z};
constexpr HammingCode kCodeSm512(kSm512, 3);
constexpr HammingCode kCodeSm256(kSm256, 3);

constexpr HTerm kXil[] = {E(7),  E(6),  E(5), E(4), E(3),  E(2),  E(1), E(0),
                          O(3),  O(2),  O(1), O(0), E(11), E(10), E(9), E(8),
                          O(11), O(10), O(9), O(8), O(7),  O(6),  O(5), O(4)};
constexpr HammingCode kCodeXil(kXil, 3);

// The order within a pair is not uniform: E(4) comes before O(4) and E(3) before O(3), while the
// other pairs have the odd term first.
constexpr HTerm kGenM[] = {N(O(7)), N(E(7)), N(O(6)),  N(E(6)),  N(O(5)),  N(E(5)),
                           N(E(4)), N(O(4)), N(O(11)), N(E(11)), N(O(10)), N(E(10)),
                           N(O(9)), N(E(9)), N(O(8)),  N(E(8)),  N(E(3)),  N(O(3)),
                           N(O(2)), N(E(2)), N(O(1)),  N(E(1)),  N(O(0)),  N(E(0))};
constexpr HammingCode kCodeGenM(kGenM, 3);

constexpr HTerm kGetEcc3W8[] = {N(O(8)),  N(E(8)),  N(O(7)), N(E(7)), N(O(6)),  N(E(6)),
                                N(O(5)),  N(E(5)),  N(O(0)), N(E(0)), N(O(11)), N(E(11)),
                                N(O(10)), N(E(10)), N(O(9)), N(E(9)), N(O(4)),  N(E(4)),
                                N(O(3)),  N(E(3)),  N(O(2)), N(E(2)), N(O(1)),  N(E(1))};
// This is the 8-bit table with each address bit moved up by one, modulo 12: O(8) becomes O(9) and
// O(11) becomes O(0).
constexpr HTerm kGetEcc3W16[] = {N(O(9)),  N(E(9)),  N(O(8)),  N(E(8)),  N(O(7)), N(E(7)),
                                 N(O(6)),  N(E(6)),  N(O(1)),  N(E(1)),  N(O(0)), N(E(0)),
                                 N(O(11)), N(E(11)), N(O(10)), N(E(10)), N(O(5)), N(E(5)),
                                 N(O(4)),  N(E(4)),  N(O(3)),  N(E(3)),  N(O(2)), N(E(2))};
constexpr HammingCode kCodeGetEcc3W8(kGetEcc3W8, 3);
constexpr HammingCode kCodeGetEcc3W16(kGetEcc3W16, 3);

// The terms cover address bits 0 to 15 whatever the length. In a shorter block an unused address
// bit gives 1 for its odd term and the complement of the overall parity for its even term; with
// 512 bytes this applies to bits 24 to 31.
constexpr HammingCode kCodeDcl =
    Lsb({N(E(0)),  N(O(0)),  N(E(1)),  N(O(1)),  N(E(2)),  N(O(2)),  N(E(3)),  N(O(3)),
         N(E(4)),  N(O(4)),  N(E(5)),  N(O(5)),  N(E(6)),  N(O(6)),  N(E(7)),  N(O(7)),
         N(E(8)),  N(O(8)),  N(E(9)),  N(O(9)),  N(E(10)), N(O(10)), N(E(11)), N(O(11)),
         N(E(12)), N(O(12)), N(E(13)), N(O(13)), N(E(14)), N(O(14)), N(E(15)), N(O(15))},
        4);

constexpr HammingCode kCodeSwEcc =
    Lsb({O(0), O(1), O(2), O(3), O(4), O(5), O(6), O(7), O(8), O(9), O(10), O(11),
         E(0), E(1), E(2), E(3), E(4), E(5), E(6), E(7), E(8), E(9), E(10), E(11)},
        3);

constexpr HammingCode kCodeEccVal =
    Lsb({E(0), E(1), E(2), E(3), E(4), E(5), E(6), E(7), E(8), E(9), E(10), E(11), Z, Z, Z, Z,
         O(0), O(1), O(2), O(3), O(4), O(5), O(6), O(7), O(8), O(9), O(10), O(11), Z, Z, Z, Z},
        4);
// The Z places are not complemented, so they read 0 while the parities of blank data read 1: 256
// bytes of 0xFF give 7F F7 FF.
constexpr HammingCode kCodeMtk256 =
    Lsb({N(E(4)), N(E(5)), N(E(6)),  N(E(7)), N(E(8)), N(E(9)), N(E(10)), Z,
         N(O(8)), N(O(9)), N(O(10)), Z,       N(E(0)), N(E(1)), N(E(2)),  N(E(3)),
         N(O(0)), N(O(1)), N(O(2)),  N(O(3)), N(O(4)), N(O(5)), N(O(6)),  N(O(7))},
        3);
// Eight bytes use address bits 0 to 5 only. The terms for bit 6 therefore become the complement of
// the overall parity in byte 0 and a constant 1 in byte 1.
constexpr HammingCode kCodeMtk8 =
    Lsb({N(E(0)), N(E(1)), N(E(2)), N(E(3)), N(E(4)), N(E(5)), N(E(6)), Z, N(O(0)), N(O(1)),
         N(O(2)), N(O(3)), N(O(4)), N(O(5)), N(O(6)), Z},
        2);

constexpr HammingCode kCodeHam3 =
    Lsb({E(0), E(1), E(2), E(3), E(4), E(5), E(6),  E(7),  O(0), O(1), O(2),  O(3),
         O(4), O(5), O(6), O(7), E(8), E(9), E(10), E(11), O(8), O(9), O(10), O(11)},
        3);

constexpr HammingCode kCodeNfc512 =
    Lsb({N(E(4)), N(O(4)), N(E(5)), N(O(5)), N(E(6)),  N(O(6)),  N(E(7)),  N(O(7)),
         N(E(8)), N(O(8)), N(E(9)), N(O(9)), N(E(10)), N(O(10)), N(E(11)), N(O(11)),
         N(E(0)), N(O(0)), N(E(1)), N(O(1)), N(E(2)),  N(O(2)),  N(E(3)),  N(O(3))},
        3);
// Three bytes have bit addresses 0 to 23, so address bits 0 to 4 describe them fully. The ten
// terms leave the upper six bits of the second byte zero.
constexpr HammingCode kCodeNfc3 = Lsb(
    {N(E(4)), N(O(4)), N(E(0)), N(O(0)), N(E(1)), N(O(1)), N(E(2)), N(O(2)), N(E(3)), N(O(3))}, 2);

constexpr HammingCode kCodeTools =
    Lsb({E(3), O(3), E(4), O(4), E(5), O(5), E(6), O(6), E(7), O(7), E(8), O(8),
         E(9), O(9), Z,    Z,    E(0), O(0), E(1), O(1), E(2), O(2), Z,    Z},
        3);

// The controller's 6-byte code: X numbering to address bits of the word
// buffer (i = word index from address bit 4, s = place in the code from bit 1).
constexpr HTerm X(int n) {
    // Address bit 0 is absent from the map because it is what separates the two interleaved codes.
    // The two Z entries, n = 20 and 21, make the upper four bits of the last code byte zero in
    // both codes.
    constexpr HTerm map[24] = {E(4), E(3),  E(2),  E(1), E(8), E(7), E(6),  E(5),
                               O(1), E(11), E(10), E(9), O(5), O(4), O(3),  O(2),
                               O(9), O(8),  O(7),  O(6), Z,    Z,    O(11), O(10)};
    return map[n];
}
struct SixByteTerms {
    HTerm t[48];
    constexpr SixByteTerms() : t{} {
        for (int m = 0; m < 6; ++m)
            for (int q = 0; q < 4; ++q) {
                // HSet1 makes the term read the second parity set given to Pack, so the first
                // argument must be the even lanes and the second the odd lanes. On a Z term the
                // mark has no effect.
                t[8 * m + 2 * q] = HSet1(X(4 * m + q));  // O(4m + q): the odd-bit code
                t[8 * m + 2 * q + 1] = X(4 * m + q);     // E(4m + q)
            }
    }
};
constexpr HammingCode kCodeSix(SixByteTerms().t, 6);

constexpr uint64_t kEvenLanes = 0x5555555555555555ull;
constexpr uint64_t kOddLanes = 0xAAAAAAAAAAAAAAAAull;

// Each parity is the XOR of a fixed choice of data bits. For d = 0x01, bit 0 takes part in p2, p3
// and p4, so the result is 0x1C.
constexpr uint8_t Parity13_8Of(unsigned d) {
    auto b = [d](int k) { return static_cast<unsigned>((d >> k) & 1u); };
    const unsigned p0 = b(6) ^ b(5) ^ b(3) ^ b(2);
    const unsigned p1 = b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1);
    const unsigned p2 = b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0);
    const unsigned p3 = b(7) ^ b(4) ^ b(3) ^ b(0);
    const unsigned p4 = b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0);
    return static_cast<uint8_t>(p0 | (p1 << 1) | (p2 << 2) | (p3 << 3) | (p4 << 4));
}
struct Parity13_8Table {
    uint8_t t[256];
    constexpr Parity13_8Table() : t{} {
        for (unsigned d = 0; d < 256; ++d) t[d] = Parity13_8Of(d);
    }
};
constexpr Parity13_8Table kParity13_8;

}  // namespace

// ---- The 3-byte family ------------------------------------------------------------

void Hamming3(const uint8_t* data, size_t step, HammingOrder order, bool invert, uint8_t code[3],
              uint32_t addr_xor) {
    // The renumbering has to come before the packing, since it acts on address bits and not on
    // code bits. It flips the chosen bits of odd only when the block has odd parity.
    const BitParity p = BitAddressParity(data, step).Renumbered(addr_xor);
    uint32_t v = static_cast<uint32_t>((step > 256 ? kCodeSm512 : kCodeSm256).Value(p));
    // The complement also sets bits 24 to 31 of v, but they are not stored, and the swap below
    // masks them off.
    if (invert) v = ~v;
    if (order == HammingOrder::Swapped)
        v = ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu) | (v & 0xFF0000u);
    code[0] = static_cast<uint8_t>(v);
    code[1] = static_cast<uint8_t>(v >> 8);
    code[2] = static_cast<uint8_t>(v >> 16);
}

void SmartMediaEcc21(const uint8_t* data256, uint8_t code[3]) {
    Hamming3(data256, 256, HammingOrder::Swapped, true, code);
}

void ECC_Word32_3BYTE(const uint8_t* data, size_t step, uint8_t ecc[3]) {
    Hamming3(data, step, HammingOrder::Swapped, true, ecc);
}

void stm_ecc_gen(const uint8_t* data, size_t step, uint8_t code[3], uint8_t* lp) {
    // The 512-byte table is used for every step size. With a shorter step O(11) is 0 and E(11) is
    // the parity of all bits, so the low two bits of code[2], and with them *lp, show that parity.
    // lp may be null.
    kCodeSm512.Pack(BitAddressParity(data, step), BitParity{}, code);
    if (lp) *lp = code[2] & 0x03u;
}

void Compute512_Xil(const uint8_t* data, uint8_t ecc[3]) {
    const BitParity p = BitAddressParity(data, 512);
    uint32_t v = static_cast<uint32_t>(kCodeXil.Value(p));
    // The inversion depends on the data: all-zero bytes have even parity and give FF FF FF, while
    // a single 1 bit at address 0 has odd parity and gives FF 0F 00 uninverted. Flipping one data
    // bit therefore also switches the inversion.
    if (p.all == 0) v = ~v;
    ecc[0] = static_cast<uint8_t>(v);
    ecc[1] = static_cast<uint8_t>(v >> 8);
    ecc[2] = static_cast<uint8_t>(v >> 16);
}

void Compute512_MPC8313(const uint8_t* data, uint8_t ecc[3]) {
    Hamming3(data, 512, HammingOrder::SmartMedia, true, ecc);
}

void ECC_Monahans_2_3BByte(const uint8_t* data512, uint8_t code[6]) {
    Hamming3(data512, 256, HammingOrder::Swapped, true, code, 8);
    Hamming3(data512 + 256, 256, HammingOrder::Swapped, true, code + 3, 8);
}

void ECC_Monahans_6BYTE(const uint8_t* data, uint8_t ecc[6], int form) {
    ParityAccumulator a;
    AccumulateParity(data, 512, a);
    // Any form other than 2 is handled as form 1. Form 2 flips address bit 3, which exchanges the
    // two bytes of every word without copying the data.
    const uint32_t renumber = form == 2 ? 8u : 0u;
    const BitParity e = ParityOfLanes(a, kEvenLanes).Renumbered(renumber);
    const BitParity o = ParityOfLanes(a, kOddLanes).Renumbered(renumber);
    kCodeSix.Pack(e, o, ecc);
}

// ---- Other packings ----------------------------------------------------------------

void ECC_GenM(const uint8_t* data512, uint8_t ecc[3], uint32_t addr_xor) {
    kCodeGenM.Pack(BitAddressParity(data512, 512).Renumbered(addr_xor), BitParity{}, ecc);
}

void GetECC4(const uint8_t* data512, uint8_t ecc[4]) {
    const BitParity p = BitAddressParity(data512, 512);
    const uint32_t v = ~static_cast<uint32_t>(kCodeSm512.Value(p));
    ecc[0] = static_cast<uint8_t>(v);
    ecc[1] = static_cast<uint8_t>(v >> 8);
    ecc[2] = static_cast<uint8_t>(v >> 16);
    // O9 E9 O9 E9 in the upper half: index bit 9 never set in 512 bytes.
    ecc[3] = p.all ? 0xA0 : 0xF0;
}

void GetECC3(const uint8_t* data512, uint8_t ecc[3], int word_size) {
    (word_size == 1 ? kCodeGetEcc3W8 : kCodeGetEcc3W16)
        .Pack(BitAddressParity(data512, 512), BitParity{}, ecc);
}

uint32_t DclEccGenerate(const uint8_t* data, uint32_t len) {
    return static_cast<uint32_t>(kCodeDcl.Value(BitAddressParity(data, len)));
}

void DclEcc3Bytes(const uint8_t* data512, uint8_t out[3]) {
    const uint32_t r = DclEccGenerate(data512, 512);
    // The line parities start at bit 6 of r and are stored upper byte first. The six column
    // parities move up by two, and the free low bits are set to 1, so all-zero data gives FF FF
    // FF.
    out[0] = static_cast<uint8_t>(r >> 14);
    out[1] = static_cast<uint8_t>(r >> 6);
    out[2] = static_cast<uint8_t>(((r & 0x3Fu) << 2) | 0x03u);
}

uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t len) {
    return static_cast<uint32_t>(kCodeSwEcc.Value(BitAddressParity(data, len)));
}

uint32_t mphalnand_ECCCalculate(const uint8_t* data, uint32_t len) {
    // One to three bytes at the end are left out of both the column bits and the index part.
    const uint32_t n = len & ~3u;
    ParityAccumulator a;
    AccumulateParity(data, n, a);
    const BitParity p = ParityOfLanes(a, ~uint64_t(0));
    uint64_t x = a.all;  // XOR of all bytes: fold the eight lanes
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    auto X = [x](int k) { return static_cast<uint32_t>((x >> k) & 1u); };
    const uint32_t c0 = X(0) ^ X(1) ^ X(5) ^ X(6) ^ X(7);
    const uint32_t c1 = X(1) ^ X(3) ^ X(4) ^ X(7);
    const uint32_t c2 = X(0) ^ X(1) ^ X(2) ^ X(4) ^ X(6);
    const uint32_t c3 = X(0) ^ X(2) ^ X(3) ^ X(5);
    // p.odd >> 3 drops the bit number and leaves the XOR of the indexes of the odd-parity bytes,
    // placed above the four check bits. If the only nonzero byte is byte 5 with value 0x01, the
    // check bits are 13 and the result is 16 x 5 + 13 = 93.
    return c0 | (c1 << 1) | (c2 << 2) | (c3 << 3) | (16u * (p.odd >> 3));
}

void GetECCVal(const uint8_t* data512, uint8_t ecc[4]) {
    kCodeEccVal.Pack(BitAddressParity(data512, 512), BitParity{}, ecc);
}

void make_ecc_256_ECC2(uint8_t ecc[3], const uint8_t* data256) {
    kCodeMtk256.Pack(BitAddressParity(data256, 256), BitParity{}, ecc);
}

void make_ecc_8_ECC2(uint8_t ecc[2], const uint8_t* data8) {
    kCodeMtk8.Pack(BitAddressParity(data8, 8), BitParity{}, ecc);
}

void ECC_Hamming_3BYTE(const uint8_t* data512, uint8_t ecc[3], bool wide) {
    kCodeHam3.Pack(BitAddressParity(data512, 512).Renumbered(wide ? 8u : 0u), BitParity{}, ecc);
}

void WspChunkParity(const uint8_t* data256, uint8_t out[4]) {
    const BitParity p = BitAddressParity(data256, 256);
    const uint32_t p1 = p.odd & 0x7FFu;
    // All eleven even parities come from one XOR, since even(j) = odd(j) ^ all. A single 1 bit at
    // address 5 gives p1 = 0x005 and p2 = 0x7FA, stored as 05 00 FA 07.
    const uint32_t p2 = (p.odd ^ (p.all ? 0x7FFu : 0u)) & 0x7FFu;
    out[0] = static_cast<uint8_t>(p1);
    out[1] = static_cast<uint8_t>(p1 >> 8);
    out[2] = static_cast<uint8_t>(p2);
    out[3] = static_cast<uint8_t>(p2 >> 8);
}

uint16_t NAND_m_Ecc1Calculate(const uint8_t* data256) {
    const BitParity p = BitAddressParity(data256, 256);
    uint32_t w = (p.odd & 0x7FFu) | (p.Even(0) << 12) | (p.Even(1) << 13);
    // The mask 0x27FE picks bits 1 to 10 and 13, so this must follow the line that sets bit 13. A
    // single 1 bit at address 0 gives 0x3000 first; bit 13 alone is under the mask, so bit 15 is
    // set and the word is 0xB000.
    w |= static_cast<uint32_t>(__builtin_parity(w & 0x27FEu)) << 15;
    return static_cast<uint16_t>(w);
}

uint32_t make_ecc_512byte(const uint8_t* data) {
    return static_cast<uint32_t>(kCodeNfc512.Value(BitAddressParity(data, 512)));
}

uint32_t make_ecc_3byte(const uint8_t* data) {
    return static_cast<uint32_t>(kCodeNfc3.Value(BitAddressParity(data, 3))) & 0x3FFu;
}

uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t length) {
    const uint32_t v = static_cast<uint32_t>(kCodeTools.Value(BitAddressParity(data, length)));
    // In a block of up to four bytes the address bits from 5 up are unused, and their even terms
    // would just repeat the overall parity. The mask clears them, keeping the column byte and the
    // four lowest line bits.
    return length <= 4 ? (v & 0xFF000Fu) : v;
}

uint32_t BitAddressWord12(const uint8_t* data512, uint32_t addr_xor) {
    const BitParity p = BitAddressParity(data512, 512).Renumbered(addr_xor);
    const uint32_t a = p.odd & 0xFFFu;
    // With odd parity the upper half is the complement of the lower: a single 1 bit at address 5,
    // without renumbering, gives 0x0FFA0005. With even parity the two halves are equal.
    return a | ((a ^ (p.all ? 0xFFFu : 0u)) << 16);
}

uint32_t XorPositionWord(const uint8_t* data, size_t n) {
    const BitParity p = BitAddressParity(data, n);
    // Sixteen address bits are kept, which is what limits n to 8 KiB. The per-bit words can be
    // XORed as a whole because their low half is the complement of the high half: a single 1 bit
    // at address 3 gives 0x0003FFFC.
    const uint32_t a = p.odd & 0xFFFFu;
    return (a << 16) | (a ^ (p.all ? 0xFFFFu : 0u));
}

uint8_t Parity13_8(uint8_t d) { return kParity13_8.t[d]; }

}  // namespace ecc

namespace ecc {

void GenerateECCandCRC_512(const uint8_t* sector, uint8_t* crc, uint32_t* word) {
    uint8_t r[512];
    // The CRC depends on byte order, so it needs this reversed copy. The address word does not:
    // XORing addresses with 24 turns byte 0 of a group into byte 3, so it is computed from the
    // sector itself.
    for (int i = 0; i < 512; i += 4) {
        r[i] = sector[i + 3];
        r[i + 1] = sector[i + 2];
        r[i + 2] = sector[i + 1];
        r[i + 3] = sector[i];
    }
    *crc = static_cast<uint8_t>(Crc16_8408(r, 512));
    *word = BitAddressWord12(sector, 24);
}

}  // namespace ecc

namespace ecc {

namespace {
template <class T>
bool InsertParity(T& value, int type, int bit) {
    constexpr int kBits = 8 * sizeof(T);
    if (bit < 0 || bit >= kBits) return false;
    // The parity is counted with the target bit cleared, so its old value has no influence and
    // repeating the call changes nothing. The range check above must come first, because a shift
    // by 32 or more is undefined.
    const uint32_t others = static_cast<uint32_t>(value) & ~(1u << bit);
    const bool even = (__builtin_popcount(others) & 1) == 0;
    // For the value 0x0003 and bit 15 the other bits are even in number: type 1 sets the bit and
    // gives 0x8003, any other type leaves 0x0003.
    const bool set = type == 1 ? even : !even;
    value = static_cast<T>(others | (set ? (1u << bit) : 0u));
    return true;
}
}  // namespace

bool InsertParityBit(uint16_t& value, int type, int bit) { return InsertParity(value, type, bit); }
bool InsertParityBit(uint32_t& value, int type, int bit) { return InsertParity(value, type, bit); }

}  // namespace ecc
