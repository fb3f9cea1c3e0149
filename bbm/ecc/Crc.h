// Cyclic redundancy checks and the other running checks over byte buffers.
//
// One table-driven engine serves every CRC of 8 to 32 bits, in both bit
// orders; each named check below is a fixed set of its parameters. The
// engine reads eight bytes per step (slicing tables, built once per check on
// first use) and never allocates while it runs. The CRC-32 of zlib and its
// UBI form are computed by zlib itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ecc {

// The parameters of a CRC.
//   width      8..32 bits; poly, init and xorout have no bits above it.
//   poly       the polynomial without its x^width term, in the form the shift
//              step XORs it in: the usual form (0x04C11DB7, 0x8005) when the
//              register shifts left (bits taken most significant first), the
//              bit-reversed form (0xEDB88320, 0x8408) when it shifts right.
//   reflected  true: every byte is taken from its least significant bit and
//              the register shifts right.
//   init       the register before the first byte.
//   xorout     XORed into the register to give the result.
struct CrcSpec {
    int width;
    uint32_t poly;
    bool reflected;
    uint32_t init;
    uint32_t xorout;
};

class Crc {
public:
    // Builds the tables. A spec that describes no CRC (a width outside 8..32,
    // a polynomial, init or xorout with bits above the width) is refused:
    // Ok() is false, Error() says why, and Compute, Update and TableEntry
    // read nothing and answer 0.
    explicit Crc(const CrcSpec& spec);

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // The check of n bytes: init, every byte, then xorout.
    uint32_t Compute(const uint8_t* data, size_t n) const {
        return Ok() ? Update(spec_.init, data, n) ^ spec_.xorout : 0;
    }
    // Runs the register over n more bytes (no init, no xorout): a check may be
    // computed in pieces, Update(Update(init, a), b).
    uint32_t Update(uint32_t reg, const uint8_t* data, size_t n) const;
    // Entry i of the one-byte table: i run through eight shift steps (for a
    // register that shifts left, i starts in the top byte of the width).
    uint32_t TableEntry(uint8_t i) const;
    const CrcSpec& Spec() const { return spec_; }

private:
    // Why spec describes no CRC ("" when it does).
    static std::string Check(const CrcSpec& spec);

    CrcSpec spec_;
    std::string error_;
    int shift_ = 0;  // 32 - width: a left-shifting register is kept in the top bits
    uint32_t t_[8][256];
};

// ---- Named CRCs --------------------------------------------------------------

// CRC-32 of IEEE 802.3 (zlib's crc32): reflected 0xEDB88320, init 0xFFFFFFFF,
// result complemented. "123456789" gives 0xCBF43926.
uint32_t Crc32Ieee(const uint8_t* data, size_t n);
// The same register steps from a given register value, without the final
// complement: Crc32Step(0xFFFFFFFF, d, n) is the form that UBI headers carry
// (= Crc32Ieee ^ 0xFFFFFFFF), and Crc32Ieee(d, n) = ~Crc32Step(0xFFFFFFFF, d, n).
uint32_t Crc32Step(uint32_t reg, const uint8_t* data, size_t n);
// Crc32Step from 0xFFFFFFFF: the UBI form.
uint32_t Crc32Ubi(const uint8_t* data, size_t n);
// These three are computed by zlib's crc32.
// CRC-32/MPEG-2: 0x04C11DB7 most significant bit first, init 0xFFFFFFFF, no
// final XOR. "123456789" gives 0x0376E6E7.
uint32_t Crc32Mpeg2(const uint8_t* data, size_t n);
// CRC-32/BZIP2: as MPEG-2 with the result complemented. "123456789" gives 0xFC891918.
uint32_t Crc32Bzip2(const uint8_t* data, size_t n);
// The list-page check that seeds the register with the complement of bytes
// 0..3 (big-endian) and feeds bytes 4..n-1 through the MSB-first 0x04C11DB7
// table, result complemented: equal to Crc32Bzip2 of bytes 0..n-5 XORed with
// bytes n-4..n-1 read big-endian. For n < 4 the missing seed bytes are 0.
uint32_t Crc32SeededBE(const uint8_t* data, size_t n);
// The entries of the MSB-first table of 0x04C11DB7 (T[1] = 0x04C11DB7,
// T[128] = 0x690CE0EE).
uint32_t Crc32MsbTable(uint8_t i);

// CRC-16 of polynomial 0x8005 taken most significant bit first, init 0x4F4E,
// no reflection, no final XOR ("abc" gives 0x6B11, no bytes 0x4F4E); stored
// low byte first by its users.
uint16_t Crc16_8005_4F4E(const uint8_t* data, size_t n);
// CRC-16 with the reflected polynomial 0x8408, register preset 0xFFFF, no
// final XOR (CRC-16/MCRF4XX; "123456789" gives 0x6F91).
uint16_t Crc16_8408(const uint8_t* data, size_t n);
// Entry i of the standard 256-entry table of the reflected 0x8408.
uint16_t Crc16_8408Table(uint8_t i);

// The 32-bit CRC of the HCC bad-block page: reflected 0x84088000 (bit-reversed
// x^32 + x^16 + x^12 + x^5 + 1), register starting at 1, no final XOR. "abc"
// gives 0x03794644; no bytes give 1.
uint32_t CrcHcc(const uint8_t* data, size_t n);

// The word-wise check word of the KFS block-head tables (not a standard CRC):
// step S(c) = T[c & 0xFF] ^ (c >> 8) with T the MSB-first 0x04C11DB7 table;
// over the 32-bit words w0..w(k-1): c = ~w0, then c = S(S(S(S(c)))) ^ wi for
// each later word; the result is ~c. No words give 0, as one zero word does.
uint32_t Crc32WordCheck(const uint32_t* words, size_t count);
// The same over bytes / 4 little-endian words of a buffer; 0xFFFFFFFF when
// bytes is not a multiple of 4.
uint32_t crc32word(const uint8_t* buffer, uint32_t bytes);

}  // namespace ecc
