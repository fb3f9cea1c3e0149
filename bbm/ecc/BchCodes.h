// The BCH codes the schemes write, each a fixed BchSpec of the engine
// (bbm/ecc/Bch.h), and the routines through which the schemes compute them.
//
// Every routine here is a thin call of the engine: the code is built once, on
// first use, and each call only feeds the sector through its tables. The
// routines keep the names, arguments and byte layouts the schemes know them
// by. A scheme member of the same name calls the routine here with a
// qualified name (::Ecc_13B_BCH(...)).
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/ecc/Bch.h"

namespace ecc {

// The named codes. Field polynomials are written with their x^m term.
enum class BchCodeId {
    // GF(2^13) 0x201B, t = 8, 512 bytes, MSB-first feed, 13 bytes left-aligned
    // (the built-in code of the codeparams engine).
    kGf13T8Sector,
    // GF(2^13) 0x2E91, t = 4, 512 bytes, MSB-first, 8 bytes left-aligned.
    kMbbsBch4,
    // GF(2^13) 0x201B, t = 8, 515 bytes (sector pairs exchanged, then spare
    // bytes 514, 513, 512), LSB-first feed, 13 bytes reflected LSB-first
    // (bit b of byte n = coefficient of x^(8n + b)).
    kSkipPartitionTable,
    // GF(2^13) 0x201B, t = 4, generator times (x + 1) (r = 53), 512 bytes,
    // MSB-first, 7 bytes left-aligned.
    kPocketMory,
    // GF(2^14) 0x5803, t = 4, 521 bytes, MSB-first, 7 bytes.
    kGf14T4Sector521,
    // GF(2^13) 0x201B, t = 8, 512 bytes, LSB-first feed, 13 bytes LSB-first.
    kGf13T8SectorLsb,
    // GF(2^13) 0x25AF, t = 4, 528 bytes, LSB-first, 8 bytes LSB-first (the
    // register as a little-endian 64-bit value).
    kIcera4,
    // GF(2^13) 0x201B, t = 4, 520 bytes, LSB-first, 7 bytes LSB-first.
    kMtkV31,
    // GF(2^15) 0x8003, t = 16, 2080 bytes, LSB-first feed, 30 bytes
    // reflected (bit 7 - j of byte n = coefficient of x^(8n + j)).
    kPxaBootRom,
    // GF(2^13) 0x201B, t = 4, 521 bytes then 4 zero bits, MSB-first, 7 bytes
    // right-aligned (the 56-bit big-endian value of R).
    kRba4Bcm,
    // GF(2^14) 0x402B, t = 18, 1024 bytes, LSB-first, 32 bytes LSB-first.
    kBch18,
    // GF(2^13) 0x201B, t = 4, up to 520 bytes, MSB-first, 7 bytes
    // left-aligned.
    kGf13T4Msb,
    // GF(2^14) 0x4443, t = 12, 1033 bytes, LSB-first, 21 bytes LSB-first.
    kSns12,
    // GF(2^14) 0x7303, t = 16, 1024 bytes, MSB-first, 28 bytes.
    kBch16,
    // GF(2^13) 0x201B, t = 12, 518 bytes, MSB-first, 20 bytes left-aligned.
    kBch12,
    // GF(2^13) 0x201B, t = 8, up to 522 bytes, LSB-first, 13 bytes LSB-first.
    kImxT8,
    // GF(2^13) 0x201B, t = 16, up to 522 bytes, LSB-first, 26 bytes LSB-first.
    kImxT16,
    // GF(2^13) 0x201B, t = 4, up to 522 bytes, LSB-first, 8 bytes LSB-first
    // (52 bits and 12 zero bits).
    kImxT4,
    // GF(2^13) 0x201B, t = 8, 524 bytes as 16-bit little-endian words, bits
    // inverted; 14 bytes left-aligned, inverted, as 16-bit little-endian
    // words most significant first.
    kMx51T8,
    // The same with t = 4, 520 bytes, 8 bytes.
    kMx51T4,
    kCount
};

struct BchNamedCode {
    BchCodeId id;
    const char* name;
    BchSpec spec;
};

// The table of named codes, in BchCodeId order.
const BchNamedCode* BchNamedCodes(size_t* count);
// The built code of an id (built on first use, kept for the module's life).
const BchCode& BchCodeGet(BchCodeId id);

}  // namespace ecc

// ---- Routines the schemes call ---------------------------------------------
// Lengths are in bytes unless said. None of them allocates.

// GF(2^13) 0x2E91, t = 4: the data length / 2 byte pairs (an odd last byte is
// ignored) fed MSB first; check_len bytes cleared, then check_len / 2 pairs of
// the left-aligned check bytes written (52 bits, the rest 0).
void BCH_4bits_m13(const uint8_t* data, uint8_t* check, int len, int check_len);

// Bit-serial-equal encoder over GF(2^13) 0x201B: data_len bytes, check_len
// code bytes, t errors; the code of n = 4096 + 8 x check_len bits and
// k = n - 13 t (the check bytes are the last check_len bytes of the codeword,
// as BRCM_bch). Returns -1, writing nothing, when data_len differs from k / 8
// or the code is not one BRCM_bch builds; else 0.
int bch_ecc(const uint8_t* data, int data_len, uint8_t* check, int check_len, int t);

// GF(2^13) t = 8 over a private copy of len bytes in which each byte pair of
// bytes 0..511 is exchanged and bytes 512..514 are reversed (when len reaches
// them), fed LSB first; 13 check bytes, bit b of byte n = coefficient of
// x^(8n + b). Nothing is written when len is outside 0..1010.
void Ecc_13B_BCH(const uint8_t* data, uint8_t* check, int len);

// GF(2^13) 0x201B t = 4 times (x + 1): 7 parity bytes of len data bytes
// (len <= 512 is the code's length; larger lengths write nothing).
void enc_reg(int len, const uint8_t* data, uint8_t* parity);
// Row f of the byte table of that code: f(x) x^53 mod g(x), left-aligned in
// the seven bytes t0..t6.
void enc_mult(uint8_t f, uint8_t* t0, uint8_t* t1, uint8_t* t2, uint8_t* t3, uint8_t* t4,
              uint8_t* t5, uint8_t* t6);

// GF(2^14) 0x5803 t = 4 over the 512 sector bytes followed by 9 bytes 0xFF:
// 7 check bytes (the HUMAX spare code).
void HumaxSectorEcc(const uint8_t* sector, uint8_t* check);

// GF(2^13) t = 8, LSB-first feed and packing, of the 512-byte sector whose
// bytes are given in reversed order (byte 0 of the sector last): 13 check
// bytes, the reflected shift-register form's result.
void CalculateECC_IP8855E(const uint8_t* reversed_sector, uint8_t* check);

// GF(2^13) 0x25AF t = 4 over len bytes (rounded up to whole 4-byte words, at
// most 8139 bits), bit 0 of each byte first: the 52-bit register, bits 0-31
// as a little-endian 32-bit value at check[0..3], bits 32-51 at check[4..7]
// (check[6] upper nibble and check[7] zero).
void ICERA_CalculateParity(const uint8_t* data, int len, uint8_t* check);

// GF(2^13) t = 4 over sector bytes 0..519 (LSB first); the 52 parity bits go
// to bytes 520..525 and bits 0..3 of byte 526; every other bit stays.
void make_ecc_512_4bit_v31(uint8_t* sector);

// GF(2^15) 0x8003 t = 16 over 2080 bytes: 30 code bytes.
void CalBootRomEcc(const uint8_t* data, uint8_t* code);

// GF(2^14) 0x5803, t = 4: BRCM_bch(msg, ecc, 14, n, k, 4, msg_bytes,
// ecc_bytes); level and field_order are not read. Returns BRCM_bch's result.
int nand_calculate_ecc_BRCM_bch(const uint8_t* msg, uint8_t* ecc, int n, int k, int msg_bytes,
                                int ecc_bytes, int level, int field_order);

// GF(2^13) 0x201B: t = 8 or 12, any other t selects 4; BRCM_bch(msg, ecc, 13,
// n, k, t, msg_bytes, ecc_bytes) (the remap-table coder; with n = 4224,
// k = 4172, 521 message bytes, the 4 zero bits follow the message).
int RBA4BCM_CalculateECC(const uint8_t* msg, uint8_t* ecc, int n, int k, int t, int msg_bytes,
                         int ecc_bytes);

// GF(2^14) 0x402B t = 18 over 1024 bytes (LSB first): 32 parity bytes, bits
// 4..7 of the last 0. The data is not changed.
void Ecc_bch_1kIn_Out32Byte(uint8_t* data, uint8_t* parity);
// bits[8i + j] = bit j of bytes[i], i < count.
void data_expand_to_bit(const uint8_t* bytes, uint8_t* bits, int count);
// bytes[i] = sum of (bits[8i + j] & 1) << j, i < count.
void data_contract_to_byte(const uint8_t* bits, uint8_t* bytes, int count);
// One-bit-per-byte form: msg_bits holds k bits (first = highest coefficient),
// code_bits receives the k message bits then the n - k parity bits (the
// coefficient of x^(n-k-1) first). mode 0: t = 18 (n - k = 252), otherwise
// t = 30 (n - k = 420), both over GF(2^14) 0x402B. Returns 0, or -1 (nothing
// written) when n - k is not the generator's degree or k does not fit.
int bch_encoder(char* code_bits, const char* msg_bits, int mode, int k, int n);
// The same with the t = 18 generator.
int bch_encoder(char* code_bits, const char* msg_bits, int k, int n);
// A 2112-byte page: main bytes 1024..2047 moved to 1056..2079, the parity of
// bytes 0..1023 at 1024..1055 and of the moved half at 2080..2111.
void GenEccReConstruct(uint8_t* page);

// GF(2^13) 0x201B t = 4, MSB first, 7 bytes left-aligned over n bytes
// (n <= 520). Returns -1 with nothing written for a larger n, else 0.
int ecc_caculator(const uint8_t* data, int len, uint8_t* parity);
// The same code over n = 512 or 29 bytes (the L5000 table code).
void CalculateECC_L5000(const uint8_t* data, int n, uint8_t* ecc);

// GF(2^14) 0x4443 t = 12: the 1024 data bytes then spare[0..8] fed LSB first;
// the 21 parity bytes go to spare[9..29].
void iGenBch(const uint8_t* data, uint8_t* spare);
// Its generator: 169 coefficients, entry i = coefficient of x^i.
const uint32_t* G14_12();

// GF(2^14) 0x7303 t = 16 over 1024 bytes, MSB first: the 28 parity bytes are
// ORed into parity[0..27] (the caller clears them).
void ECC_Calculate_BCH16(const uint8_t* data, uint8_t* parity);

// GF(2^13) t = 12 over 518 bytes, MSB first: 20 parity bytes.
class BCH12 {
public:
    // g(x), entry k = coefficient of x^k (entries 0 and 156 are 1).
    static const uint8_t* gen_poly_12b();
    // Bit n of value (0 or 1).
    static int ToBit(uint16_t value, int bit);
    // The 20 parity bytes of a 518-byte sector: the remainder of its bytes,
    // each fed bit 7 first, packed most significant bit first with 4 zero
    // bits at the end.
    static void encode_ecc_sector(const uint8_t* data, uint8_t* parity);
};

// GF(2^13) t = 8, LSB-first feed and packing: chunkOffset 0 encodes the 10
// bytes before data and data[0..511] (522 bytes), any other value data[0..511];
// 13 bytes to ecc.
void BCH_8bits_m13(const uint8_t* data, uint8_t* ecc, int chunkOffset);

// GF(2^13) t = 8 over 524 bytes as inverted 16-bit little-endian words:
// 14 parity bytes (inverted, 16-bit words most significant first, byte 12
// 0xFF).
void ECC_Skip_MX51_14BYTE(const uint8_t* data, uint8_t* ecc);
// The same with t = 4 over 520 bytes: 8 parity bytes.
void ECC_Skip_iMX51_8BYTE(const uint8_t* data, uint8_t* ecc);
