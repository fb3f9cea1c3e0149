// Systematic binary BCH codes over GF(2^m): one table-driven encoder for
// every BCH code the schemes write.
//
// A code is stated as a BchSpec and built once into a BchCode, which derives
// the generator polynomial and the remainder tables; encoding a sector then
// only reads the tables (no allocation, no set-up per sector): 64 message
// bits per step through eight tables of 256 remainders, the bytes that do
// not fill a step one byte at a time. The check bits
// are R(x) = x^r * D(x) mod g(x), where D(x) is the message and r the degree
// of the generator g(x). Only encoding exists; nothing decodes or corrects.
//
// How a code is stated:
//   m, poly      the field GF(2^m) built on the primitive polynomial poly,
//                written with its x^m term, bit i = coefficient of x^i
//                (x^13 + x^4 + x^3 + x + 1 is 0x201B). alpha = x.
//   t            errors corrected: g(x) is the least common multiple of the
//                minimal polynomials of alpha^1 .. alpha^(2t) (r = m x t for
//                every code the schemes use).
//   extra_factor a further binary factor of g(x) (bit i = coefficient of x^i,
//                so x + 1 is 0x3); 0 or 1 for none. It adds its degree to r.
//   data_bytes   the message length in bytes (Encode may be given fewer).
//   tail_zero_bits  zero bits fed after the data bytes: the message becomes
//                D(x) x^tail (a code whose message is not whole bytes).
//                k = 8 x data_bytes + tail_zero_bits, and k + r must not
//                exceed 2^m - 1.
//
// Feed order (BchFeed flags): the message is a sequence of bits; the first
// bit fed is the coefficient of the highest power of D(x).
//   kBchFeedMsbFirst  byte 0 first, each byte from bit 7 down to bit 0.
//   kBchFeedLsbFirst  byte 0 first, each byte from bit 0 up to bit 7.
//   kBchFeedWord16    16-bit little-endian words (byte 2i the low half),
//                     each word from bit 15 down to bit 0: bytes 1, 0, 3, 2,
//                     ... each from bit 7 down (an odd last byte alone,
//                     bit 7 first).
//   kBchFeedInvert    (with any of the above) every data bit inverted.
//
// Packing (BchPack flags): the r check bits are first written as a bit
// string, then the string is placed in check_bytes bytes.
//   string order     the coefficient of x^(r-1) first, down to x^0; with
//                    kBchPackReflect the coefficient of x^0 first, up to
//                    x^(r-1).
//   alignment        the string starts at the first bit of byte 0 and the
//                    bits after it are 0 (left-aligned, the default); with
//                    kBchPackRight it ends at the last bit of the last byte
//                    and the bits before it are 0.
//   bits in a byte   string positions fill each byte from bit 7 down (the
//                    default); with kBchPackLsbFirst from bit 0 up.
//   kBchPackSwap16   then the two bytes of every 16-bit pair are exchanged
//                    (check_bytes must be even).
//   kBchPackInvert   then every bit of the check bytes, padding included, is
//                    inverted.
//   check_bytes      0 means r/8 rounded up; more bytes are padding.
//
// Example: the 8-error code over GF(2^13) on 512-byte sectors, fed and packed
// least significant bit first (the i.MX order):
//   BchSpec{13, 0x201B, 8, 512, kBchFeedLsbFirst, kBchPackLsbFirst}
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ecc {

enum BchFeed : uint32_t {
    kBchFeedMsbFirst = 0,
    kBchFeedLsbFirst = 1,
    kBchFeedWord16 = 2,
    kBchFeedInvert = 4,
};

enum BchPack : uint32_t {
    kBchPackLeft = 0,
    kBchPackRight = 1,
    kBchPackReflect = 2,
    kBchPackLsbFirst = 4,
    kBchPackSwap16 = 8,
    kBchPackInvert = 16,
};

struct BchSpec {
    int m;
    uint32_t poly;
    int t;
    int data_bytes;
    uint32_t feed = kBchFeedMsbFirst;
    uint32_t pack = kBchPackLeft;
    int check_bytes = 0;
    uint32_t extra_factor = 0;
    int tail_zero_bits = 0;
};

// Field orders the engine builds.
constexpr int kBchMinM = 5;
constexpr int kBchMaxM = 16;
// Largest generator degree r the engine holds (t = 40 over GF(2^14) is 560).
constexpr int kBchMaxCheckBits = 1024;
constexpr int kBchMaxWords = kBchMaxCheckBits / 64;
// Largest check_bytes.
constexpr int kBchMaxCheckBytes = kBchMaxCheckBits / 8 + 8;

// The generator g(x) of (m, poly, t, extra_factor): coefficients lowest
// degree first, r + 1 entries of 0 or 1. False, with the reason in *error,
// when m is not supported, poly is not primitive of degree m, t < 1 or r
// exceeds kBchMaxCheckBits.
bool BchGenerator(int m, uint32_t poly, int t, uint32_t extra_factor, std::vector<uint8_t>* g,
                  std::string* error);

class BchCode {
public:
    // The running remainder of a message being fed (see Start / Feed).
    struct Reg {
        uint64_t w[kBchMaxWords];
    };

    // Builds the code: generator and tables. A spec that describes no code is
    // refused: Ok() is false, Error() says why, and every Encode writes
    // nothing and returns false.
    explicit BchCode(const BchSpec& spec);

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    const BchSpec& Spec() const { return spec_; }
    int CheckBits() const { return r_; }        // r, the degree of g(x)
    int CheckBytes() const { return nbytes_; }  // bytes each Encode writes
    int DataBits() const { return k_; }         // k
    // g(x), lowest degree first, r + 1 entries.
    const std::vector<uint8_t>& Generator() const { return gen_; }

    // The check bytes of the data_bytes message bytes at data (then the tail
    // zero bits) into check[0 .. CheckBytes() - 1].
    bool Encode(const uint8_t* data, uint8_t* check) const;
    // The same over the first n message bytes (n <= data_bytes; the tail zero
    // bits still follow).
    bool Encode(const uint8_t* data, size_t n, uint8_t* check) const;

    // A message fed in pieces: Start, then any mix of Feed and FeedBits, then
    // Finish. The caller keeps the message within the code's length. Fed the
    // same bits, the pieces give the bytes Encode gives.
    void Start(Reg& reg) const;
    // n bytes in the code's feed order (a Word16 feed takes whole pairs; an
    // odd last byte is fed alone, bit 7 first).
    void Feed(Reg& reg, const uint8_t* data, size_t n) const;
    // count (0..32) message bits as they stand, the first in bit count - 1;
    // the feed order and inversion are not applied.
    void FeedBits(Reg& reg, uint32_t bits, int count) const;
    // Packs the remainder into check[0 .. CheckBytes() - 1].
    void Finish(const Reg& reg, uint8_t* check) const;
    // Coefficient of x^i (0 <= i < r) of the remainder.
    int RemainderBit(const Reg& reg, int i) const;

private:
    void Build();
    void FeedBytesMsb(Reg& reg, const uint8_t* p, size_t n, uint8_t flip) const;

    BchSpec spec_;
    std::string error_;
    int r_ = 0, k_ = 0, nbytes_ = 0;
    int words_ = 0;  // 64-bit words of the remainder, ceil(r / 64)
    std::vector<uint8_t> gen_;
    // tab_[j][b]: words_ words, the remainder of b(x) x^(8j + r) mod g(x),
    // held left-aligned (the coefficient of x^(r-1) in bit 63 of word 0).
    std::vector<uint64_t> tab_;
};

// The bit-serial form of the encoder, kept as the reference the table form is
// checked against: a register of r bits, one shift per message bit (feedback
// = message bit XOR the top register bit; on feedback the low r coefficients
// of g(x) are added), and the packing rules applied bit by bit. Same spec,
// same bytes as BchCode::Encode over the first n data bytes. False (nothing
// written) when the code record is refused, with the reason in *error.
bool BchReferenceEncode(const BchSpec& spec, const uint8_t* data, size_t n, uint8_t* check,
                        std::string* error = nullptr);

}  // namespace ecc
