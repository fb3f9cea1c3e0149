// Reed-Solomon parity over GF(2^m), m = 2..16 (the codes here use 4, 9, 10).
//
// One encoder serves every Reed-Solomon code of the spare areas: the field
// polynomial, the first root and the number of roots choose the code; the
// caller says how its bytes become symbols (whole bytes, bytes in exchanged
// pairs, bit-reversed bytes, or an m-bit stream, optionally inverted) and
// how the parity symbols are packed (PackSymbols). The generator is
//   g(x) = (x + alpha^f)(x + alpha^(f+1)) ... (x + alpha^(f+r-1)),  alpha = x,
// and the parity is the remainder of M(x) x^r divided by g(x), with the
// first symbol the highest coefficient of M(x).
//
// The encoder is the usual shift register; each step XORs one table row
// (the products of the feedback with every generator coefficient, built
// once per code) into the shifted register, held in one 128-bit word for up
// to 8 roots. Nothing allocates per sector.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ecc {

struct RsSpec {
    int m;           // bits per symbol, 2..16
    uint32_t poly;   // primitive field polynomial with its x^m term, e.g. 0x409 = x^10 + x^3 + 1
    int first_root;  // f: the exponent of the first root
    int nroots;      // r: parity symbols, 1..16 and below 2^m - 1
};

// How data bytes become symbols.
enum class RsSymbols {
    Bytes,              // byte i is symbol i
    BytePairsSwapped,   // symbols byte 1, byte 0, byte 3, byte 2, ... (an odd last byte stays)
    ReversedBytesShl2,  // symbol = the byte bit-reversed, shifted up by 2 (10-bit symbols)
};

class ReedSolomon {
public:
    // Builds the field and the generator. A spec that describes no code (m
    // outside 2..16, a polynomial that is not primitive of degree m, a number
    // of roots outside 1..16 or not below 2^m - 1) is refused: Ok() is false,
    // Error() says why, the field functions answer 0 and every Remainder
    // writes nothing and returns false.
    explicit ReedSolomon(const RsSpec& spec);

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    const RsSpec& Spec() const { return spec_; }
    // alpha^e (e taken modulo 2^m - 1, negative allowed) and the logarithm of
    // v (v nonzero; log 1 = 0).
    uint32_t Exp(int e) const;
    int Log(uint32_t v) const { return v < log_.size() ? log_[v] : 0; }
    uint32_t Mul(uint32_t a, uint32_t b) const;
    // Generator coefficient of x^j, j = 0..nroots (the x^nroots one is 1).
    uint32_t Gen(int j) const { return j >= 0 && size_t(j) < gen_.size() ? gen_[j] : 0; }

    // The remainder: r[j] = coefficient of x^j, j = 0..nroots-1, of
    // M(x) x^nroots mod g(x) for M's coefficients s[0] (highest) .. s[n-1].
    bool Remainder(const uint16_t* s, size_t n, uint16_t* r) const;
    // The same for n data bytes mapped to symbols; every symbol is XORed with
    // in_xor first (0xFF inverts byte symbols).
    bool RemainderOfBytes(const uint8_t* d, size_t n, RsSymbols map, uint32_t in_xor,
                          uint16_t* r) const;
    // The same for the symbols cut from a bit stream of nbits bits, least
    // significant bit first (stream bit 8i + k = bit k of byte i; a symbol's
    // first bit is its bit 0); every symbol is XORed with in_xor, and then
    // the bits of a last partial symbol beyond the stream are 0.
    bool RemainderOfBitStream(const uint8_t* d, size_t nbits, uint32_t in_xor, uint16_t* r) const;

private:
    // Why spec describes no code ("" when it does).
    static std::string Check(const RsSpec& spec);

    RsSpec spec_;
    std::string error_;
    uint32_t size_ = 0;  // 2^m
    std::vector<uint16_t> exp_, log_;
    std::vector<uint32_t> gen_;
    std::vector<uint64_t> row_;  // rows 2f, 2f + 1: lane j (16 bits) = f x gen_[j], nroots <= 8
};

// Packs `count` symbols of `bits` bits into bytes, the symbols in the order
// given. sym_lsb_first: each symbol enters the stream from its bit 0 (else
// from its top bit). byte_lsb_first: stream bit 8j + k is bit k of byte j
// (else bit 7 - k). lead_zeros zero bits come first. Bits past the stream in
// the last byte are 0. Returns the bytes written.
size_t PackSymbols(const uint16_t* sym, int count, int bits, bool sym_lsb_first,
                   bool byte_lsb_first, int lead_zeros, uint8_t* out);

// ---- The codes -----------------------------------------------------------------

// GF(2^10), x^10 + x^3 + 1, roots alpha^1..alpha^8, 512 data bytes as
// symbols; r0..r7 packed least significant bit first into 10 bytes (0xFF x 512:
// 3F 27 56 F5 29 D8 61 D9 9D 14). Both names are the same code.
void Ecc_10B_RS(const uint8_t* data512, uint8_t ecc[10]);
void Compute512_ReedSolomon(const uint8_t* data512, uint8_t ecc[10]);

// The same field and generator over 518 symbols: the 512 sector bytes and
// spare[0..5] in exchanged pairs (byte 1, byte 0, ...); the parity r7..r0, each
// most significant bit first, as five 16-bit words from the top, each stored
// low byte first into spare[6..15]. spare[0..5] are only read.
void Calculate_ECC(const uint8_t* data512, uint8_t* spare16);

// The same field and generator over n inverted data bytes; the inverted
// parity q7..q0 packed least significant bit first into 10 bytes (0xFF data:
// ten 0xFF).
void CalculateECC(const uint8_t* data, size_t n, uint8_t ecc[10]);

// GF(2^9), x^9 + x^4 + 1, roots alpha^1..alpha^8: 519 inverted chunk bytes as
// 462 nine-bit symbols least significant bit first (the last one holds the
// top three bits of byte 518); r7..r0 packed least significant bit first and
// inverted into 9 bytes. calc_ecc writes them to spare[7..15]; the i.MX25
// form reads the chunk at data + offset and writes ecc[0..8]. The i.MX35
// form takes the six bits after byte 518 from the inverted byte 519 (it
// equals the other when their low six bits are ones).
void calc_ecc(const uint8_t* data, uint8_t* spare);
void ComputeNFC_ECC_IMX25(const uint8_t* data, uint8_t* ecc, int offset);
void ComputeNFC_ECC_IMX35(const uint8_t* data, uint8_t* ecc, int offset);

// GF(2^10), roots alpha^0..alpha^5, 520 bytes as bit-reversed symbols
// shifted up by 2; four zero bits, then r5..r0 each from its bit 0, into 8
// bytes filled from bit 7 (520 x 0xFF: 0A DD C5 F4 61 41 F2 CB).
void ecc_gen_ecc(const uint8_t* sector520, uint8_t parity[8]);

// GF(16), x^4 + x + 1, roots alpha^1..alpha^8: the four nibbles of n (most
// significant first) give 8 parity nibbles, the one of x^7 as the most
// significant nibble of the result (block 5: 0xB7F7CD39).
uint32_t SrecRecordParity(uint16_t n);

}  // namespace ecc
