// Line and column parity codes (the Hamming family) of sectors and chunks.
//
// Every code here is built from the same numbers. Number the data bits by
// their bit address A = 8 x byte index + bit number (bit 0 the least
// significant). For an address bit j:
//   odd(j)  = XOR of the data bits whose address has bit j set,
//   even(j) = XOR of the data bits whose address has bit j clear
//           = odd(j) XOR all, with all the XOR of every data bit.
// Address bits 0..2 are the bit number (the column parities: CP0 = even(0)
// covers bits 0,2,4,6, CP1 = odd(0) bits 1,3,5,7, CP2/CP3 = even/odd(1),
// CP4/CP5 = even/odd(2)); bits 3 up are the byte index (the line parities:
// LP(2k) = even(3 + k), LP(2k + 1) = odd(3 + k)). odd() over all address bits
// is the XOR of the addresses of all 1 bits.
//
// A 16-bit word i made of bytes 2i (bits 0..7) and 2i+1 (bits 8..15) has its
// bit q at address 16 i + q: word codes use the same numbers, with the word
// index from address bit 4 and the bit in the word in bits 0..3. A code over
// a copy whose bytes are exchanged in pairs, reversed in groups of four or
// whose 16-bit halves are exchanged equals the code of the original with the
// addresses XORed with 8, 24 or 16 (BitParity::Renumbered).
//
// The parities are read 64 bits per step: the words are XORed into one
// accumulator per word-index bit and the line parities are folded from those
// words at the end (256- and 512-byte blocks through a byte parity table).
// Nothing allocates; every routine is a pure function.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecc {

// The address parities of a block (see above). Blocks up to 2^28 bytes (the
// addresses of longer blocks lose their bits above bit 31).
struct BitParity {
    uint32_t odd = 0;  // bit j = odd(j)
    uint32_t all = 0;  // 0 or 1
    uint32_t Odd(int j) const { return (odd >> j) & 1u; }
    uint32_t Even(int j) const { return Odd(j) ^ all; }
    // The parities of the same bits numbered A ^ addr_xor.
    BitParity Renumbered(uint32_t addr_xor) const { return {odd ^ (all ? addr_xor : 0u), all}; }
};

// The running XORs of a block's 64-bit little-endian words from which the
// parities of any subset of bit lanes are read (lane q of a word = bit q of
// the 64-bit value, address bits 0..5).
struct ParityAccumulator {
    uint64_t all = 0;       // XOR of every word
    uint64_t idx[26] = {};  // idx[k]: XOR of the words whose index has bit k set
    int index_bits = 0;     // word-index bits in use
};
void AccumulateParity(const uint8_t* data, size_t n, ParityAccumulator& acc);
// Parities of the bits in the lanes set in `lanes` only (all lanes: ~0).
// 0x5555555555555555 keeps the even-numbered bits of every 16-bit word.
BitParity ParityOfLanes(const ParityAccumulator& acc, uint64_t lanes);
// The parities of n bytes.
BitParity BitAddressParity(const uint8_t* data, size_t n);

// ---- The packed code: a list of terms -------------------------------------

// One bit of a code: a parity of set 0 or set 1 (two interleaved codes), a
// constant, optionally complemented.
using HTerm = uint16_t;
constexpr HTerm HOdd(int j) { return static_cast<HTerm>(0x20 | j); }
constexpr HTerm HEven(int j) { return static_cast<HTerm>(0x40 | j); }
constexpr HTerm HAll = 0x60;
constexpr HTerm HZero = 0;
constexpr HTerm HOne = 0x100;
constexpr HTerm HNot(HTerm t) { return static_cast<HTerm>(t ^ 0x100); }
constexpr HTerm HSet1(HTerm t) { return static_cast<HTerm>(t | 0x80); }

// A code of up to 8 bytes whose every bit is one term. The terms are given
// byte by byte, each byte from bit 7 down to bit 0. The code is compiled into
// one mask per parity bit, so packing costs one XOR per set parity bit.
class HammingCode {
public:
    constexpr HammingCode(const HTerm* terms_msb_first, int bytes)
        : bytes_(bytes), top_{}, nib_{}, ma_{}, c_(0) {
        uint64_t mo[2][32] = {};  // the code bits that odd(j) of a set flips
        for (int m = 0; m < bytes; ++m)
            for (int x = 0; x < 8; ++x) {
                const HTerm t = terms_msb_first[8 * m + x];
                const uint64_t bit = uint64_t(1) << (8 * m + 7 - x);
                const int set = (t >> 7) & 1, j = t & 0x1F, kind = (t >> 5) & 3;
                if (t & 0x100) c_ ^= bit;
                if (kind == 1 || kind == 2) {
                    mo[set][j] ^= bit;
                    if ((j + 4) / 4 > top_[set]) top_[set] = (j + 4) / 4;
                }
                if (kind == 2 || kind == 3) ma_[set] ^= bit;
            }
        for (int set = 0; set < 2; ++set)
            for (int n = 0; n < 8; ++n)
                for (int v = 0; v < 16; ++v)
                    for (int b = 0; b < 4; ++b)
                        if ((v >> b) & 1) nib_[set][n][v] ^= mo[set][4 * n + b];
    }
    // The code as a number: bit 8m + b is bit b of code byte m.
    uint64_t Value(const BitParity& set0, const BitParity& set1 = BitParity{}) const;
    void Pack(const BitParity& set0, const BitParity& set1, uint8_t* out) const;
    int Bytes() const { return bytes_; }

private:
    int bytes_;
    int top_[2];  // groups of four address bits the code reads, per set
    // nib_[set][n][v]: the code bits flipped by odd(4n .. 4n + 3) = v.
    uint64_t nib_[2][8][16];
    uint64_t ma_[2];
    uint64_t c_;
};

// ---- The common 3-byte code of 256- and 512-byte steps ------------------------

// SmartMedia order: code[0] = LP7..LP0, code[1] = LP15..LP8, code[2] = CP5 CP4
// CP3 CP2 CP1 CP0 LP17 LP16 (bit 7 first); LP17 LP16 are 0 for a 256-byte
// step. Swapped order: code[0] and code[1] exchanged (the default order of the
// common software NAND driver).
enum class HammingOrder { SmartMedia, Swapped };

// The 3-byte code of a 256- or 512-byte step; invert complements all 24 bits
// (the erased-page form: 0x00 or 0xFF data give FF FF FF). addr_xor renumbers
// the data bits as BitParity::Renumbered does (8: the code of the data with
// its bytes exchanged in pairs).
void Hamming3(const uint8_t* data, size_t step, HammingOrder order, bool invert, uint8_t code[3],
              uint32_t addr_xor = 0);

// The SmartMedia physical-format code of 256 bytes as its tables give it:
// code[0] = ~(LP15..LP8), code[1] = ~(LP7..LP0), code[2] = ~(CP5..CP0) << 2 | 3.
// Spare byte 4j takes code[1], 4j + 1 code[0], 4j + 2 code[2].
void SmartMediaEcc21(const uint8_t* data256, uint8_t code[3]);

// 512 bytes, 3 bytes, Swapped order, inverted; the same routine takes a
// 256-byte step (step = 256). Stored ecc[1], ecc[0], ecc[2] it is the
// SmartMedia-order code.
void ECC_Word32_3BYTE(const uint8_t* data, size_t step, uint8_t ecc[3]);

// The 512-byte spare code with its extra byte: code = the SmartMedia-order
// code, not inverted (0x00 or 0xFF sectors give 00 00 00); *lp = LP16 + 2 x LP17.
// step 128, 256 or 512.
void stm_ecc_gen(const uint8_t* data, size_t step, uint8_t code[3], uint8_t* lp);

// The table-page code of 512 bytes whose inversion depends on the parity P
// of all 4096 bits (inverted when P is 0): ecc[0] = LP4_0 LP3_0 LP2_0 LP1_0
// LP0_0 CP4 CP2 CP0, ecc[1] = LP0_1 CP5 CP3 CP1 LP8_0 LP7_0 LP6_0 LP5_0,
// ecc[2] = LP8_1 .. LP1_1 (LPk_v: line parity of index bit k = v).
void Compute512_Xil(const uint8_t* data, uint8_t ecc[3]);
// The SmartMedia-order code of 512 bytes, inverted.
void Compute512_MPC8313(const uint8_t* data, uint8_t ecc[3]);

// Two 3-byte codes of a 512-byte piece: code[3h .. 3h+2] is the Swapped-order
// inverted code of half h (256 bytes) with its bytes exchanged in pairs.
void ECC_Monahans_2_3BByte(const uint8_t* data512, uint8_t code[6]);

// ---- Codes of word buses and interleaved streams -------------------------------

// The 6-byte code of 512 bytes as 256 16-bit words (form 1: data[2i] is the
// low byte; form 2: the high byte): two codes over the even-numbered and the
// odd-numbered bits of the words, not inverted; ecc[m] from bit 7 down holds
// O(4m) E(4m) O(4m+1) E(4m+1) O(4m+2) E(4m+2) O(4m+3) E(4m+3) with the
// parity numbering of the controller (X0 = word-index bit 0 clear, ...).
void ECC_Monahans_6BYTE(const uint8_t* data, uint8_t ecc[6], int form);

// ---- Other packings of the same parities ----------------------------------------

// 3 bytes of 512, every bit complemented: e0 = A7 A7' A6 A6' A5 A5' A4' A4,
// e1 = A11 A11' .. A8 A8', e2 = A3' A3 A2 A2' A1 A1' A0 A0' (bit 7 first; Aj:
// odd(j), Aj': even(j)). addr_xor renumbers as in Hamming3 (16: the code of the
// sector with the 16-bit halves of every 4-byte group exchanged).
void ECC_GenM(const uint8_t* data512, uint8_t ecc[3], uint32_t addr_xor = 0);

// 4 bytes of 512, complemented: ecc[0] = O3 E3 O2 E2 O1 E1 O0 E0, ecc[1] =
// O7 E7 .. O4 E4, ecc[2] = C2O C2E C1O C1E C0O C0E O8 E8, ecc[3] = O9 E9 O9 E9
// 0 0 0 0 (bit 7 first; Ek/Ok: line parity of index bit k clear/set; only the
// upper half of ecc[3] complemented: F0 when all bits have even parity, A0 else).
void GetECC4(const uint8_t* data512, uint8_t ecc[4]);

// 3 bytes of 512 with the pair table of 8-bit (word_size 1) or 16-bit buses,
// complemented (byte 0 = 0x01 gives AA AA AA, byte 511 = 0x80 gives 55 55 55).
void GetECC3(const uint8_t* data512, uint8_t ecc[3], int word_size);

// The 32-bit code of len bytes: bits 0..5 = ~CP0..~CP5, bit 6 + 2j = ~even(3+j),
// bit 7 + 2j = ~odd(3+j) for j = 0..12.
uint32_t DclEccGenerate(const uint8_t* data, uint32_t len);
// Its 3 stored bytes: bits 14..21, bits 6..13, (bits 0..5) x 4 + 3.
void DclEcc3Bytes(const uint8_t* data512, uint8_t out[3]);

// 24 bits of len bytes, not inverted: bit 0..2 = odd(0..2), 3 + k = odd(3 + k)
// and 15 + k = even(3 + k) for k = 0..8, 12..14 = even(0..2).
uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t len);

// The 14-bit code of len bytes (rounded down to a multiple of 4): C0..C3 from
// fixed bit sets of the XOR of all bytes, plus 16 x the XOR of the indexes of
// the bytes of odd parity. Nothing inverted.
uint32_t mphalnand_ECCCalculate(const uint8_t* data, uint32_t len);

// The MediaTek codes: GetECCVal of 512 bytes (4 bytes, not inverted),
// make_ecc_256_ECC2 of 256 bytes (3 bytes, inverted), make_ecc_8_ECC2 of 8
// bytes (2 bytes, inverted), each packed as its record table lays it out.
void GetECCVal(const uint8_t* data512, uint8_t ecc[4]);
void make_ecc_256_ECC2(uint8_t ecc[3], const uint8_t* data256);
void make_ecc_8_ECC2(uint8_t ecc[2], const uint8_t* data8);

// 3 bytes of 512, not inverted: byte 0 bit k = even(k), byte 1 bit k = odd(k)
// (k = 0..7), byte 2 bits 0..3 = even(8..11), bits 4..7 = odd(8..11). On a
// 16-bit bus (wide) the byte index has its lowest bit inverted.
void ECC_Hamming_3BYTE(const uint8_t* data512, uint8_t ecc[3], bool wide);

// The 256-byte chunk parities: P1 = odd(0..10), P2 = even(0..10), each a
// 16-bit value, stored P1 then P2, little-endian (0xFF chunk: 00 00 00 00).
void WspChunkParity(const uint8_t* data256, uint8_t out[4]);

// The 16-bit table-page word of 256 bytes: bits 0..10 = odd(0..10), 12 =
// even(0), 13 = even(1), 15 = XOR of bits 1..10 and 13, others 0.
uint16_t NAND_m_Ecc1Calculate(const uint8_t* data256);

// i.MX NFC codes, complemented: make_ecc_512byte 24 bits (bits 2m, 2m+1 =
// even/odd(4 + m) for m = 0..7, 16..21 = even/odd(0), (1), (2), 22/23 =
// even/odd(3)); make_ecc_3byte 10 bits of 3 bytes (0/1 = even/odd(4), 2..7
// columns, 8/9 = even/odd(3)).
uint32_t make_ecc_512byte(const uint8_t* data);
uint32_t make_ecc_3byte(const uint8_t* data);

// The parity code of n bytes (1..255): COL x 65536 + HI x 256 + LO with LO
// bit 2k / 2k+1 = even/odd(3 + k) for k = 0..3, HI the same for k = 4..6, COL
// bits 0..5 = CP0..CP5. For n of 4 or less only k = 0, 1 are formed.
uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t length);

// The word of 12-bit bit addresses: bits 0..11 = XOR of the addresses of all
// 1 bits of the 512 bytes, bits 16..27 = the same XOR 0xFFF when the number
// of 1 bits is odd. addr_xor renumbers (24: the code of the sector reversed in
// groups of four bytes).
uint32_t BitAddressWord12(const uint8_t* data512, uint32_t addr_xor = 0);

// The XOR check word of n bytes (n up to 8 KiB): for every 1 bit at address
// g, XOR in 0xFFFF x (g + 1) mod 2^32 = (g << 16) | (0xFFFF - g).
uint32_t XorPositionWord(const uint8_t* data, size_t n);

// The Hamming (13,8) parity of one byte (five bits, bits 5..7 zero).
uint8_t Parity13_8(uint8_t d);

}  // namespace ecc

namespace ecc {

// The sector code pair of the block-0 remap table: over the 512 bytes with
// every group of four bytes reversed, *crc = the low byte of Crc16_8408 and
// *word = BitAddressWord12 (bits 0..11 the XOR of the 12-bit bit addresses of
// all 1 bits, bits 16..27 the same or its complement for an odd count).
void GenerateECCandCRC_512(const uint8_t* sector, uint8_t* crc, uint32_t* word);

}  // namespace ecc

namespace ecc {

// The map page's main-area code: the GetECC3 pair table (the same code).
inline void MakeECC(const uint8_t* data512, uint8_t ecc[3], int word_size) {
    GetECC3(data512, ecc, word_size);
}

// Odd-parity insertion into a 16- or 32-bit word: counts the 1 bits at every
// position but `bit`, clears `bit`, and sets it again when type is 1 and the
// count is even (the word then has an odd number of 1 bits) or when type is
// anything else and the count is odd. Returns false, leaving the value, when
// bit is outside the word (callers raise "parity bit location invalid").
bool InsertParityBit(uint16_t& value, int type, int bit);
bool InsertParityBit(uint32_t& value, int type, int bit);

}  // namespace ecc
