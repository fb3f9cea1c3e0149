// Error-correction codes that schemes compute for the spare areas they compose.
//
// All routines are pure computations over caller buffers: no host call, no
// allocation, no error raised. Bit 0 is the least significant bit throughout.
// The Hamming and interleaved codes here are forms of the codec library's
// line/column parity codes (bbm/ecc/Hamming.h): EccGen3 is its SmartMedia-order
// 3-byte code of a 512-byte step.
#pragma once
#include <array>
#include <cstdint>

// Result of the last EccGen3 or make_ecc_512; each call overwrites it, so
// callers copy it at once.
extern uint8_t ecc_gen[3];

// Column-parity table: for a byte value v, bit 0 = parity of v (1 for an odd
// number of one bits), bit 1 = 0, bits 2..7 = the column parities CP0..CP5 of
// v alone (CP0 bits 0,2,4,6; CP1 bits 1,3,5,7; CP2 bits 0,1,4,5; CP3 bits
// 2,3,6,7; CP4 bits 0-3; CP5 bits 4-7).
extern const std::array<uint8_t, 256> column_parity_table;

// 3-byte Hamming code of a 512-byte sector into ecc_gen:
//   byte 0 = LP7..LP0, byte 1 = LP15..LP8, byte 2 = CP5..CP0 LP17 LP16
// (bit 7 first); complement true inverts all three bytes.
void EccGen3(const uint8_t* sector, bool complement);

// EccGen3 with complement true, written to ecc[0..2]; ecc_gen is left alone.
void EccGen_S(const uint8_t* sector, uint8_t* ecc);

// The same parities, not inverted, with the two lowest pairs of byte 0
// exchanged: byte 0 = LP7 LP6 LP5 LP4 LP2 LP3 LP0 LP1. Result in ecc_gen.
void make_ecc_512(const uint8_t* sector);

// Splits a 512-byte sector of 16-bit words (word i = byte 2i + 256 x byte
// 2i+1) into two 256-byte bit streams: even[i] takes the odd-numbered bits
// 15,13,...,1 of word i, odd[i] the even-numbered bits 14,12,...,0.
void stream_split(const uint8_t* words, uint8_t* even, uint8_t* odd);

// Interleaved 16-byte code of two 256-byte streams (bytes 0-7, 14 and 15 are
// 0xFF; bytes 8-13 carry the line and column parities of both streams).
void yaffs_ECCCalculate(const uint8_t* a, const uint8_t* b, uint8_t* ecc);

// stream_split of a 512-byte sector of 16-bit words, then yaffs_ECCCalculate
// of the two streams into ecc[0..15].
void EccGen_IMI6B(const uint8_t* words, uint8_t* ecc);

// The BCH routines below run on the codec library's BCH engine
// (bbm/ecc/Bch.h); they live in BBMgr_ECC_Bch.cpp.
//
// Generator polynomials of the binary BCH codes over GF(2^13) (field
// polynomial x^13 + x^4 + x^3 + x + 1) and GF(2^14) (x^14 + x^12 + x^11 + x + 1)
// that correct t = 1..40 errors: m x t + 1 coefficients (each 0 or 1), lowest
// degree first. Built once, on first use, from the field. Null for t outside
// 1..40.
const uint32_t* gtx13(int t);
const uint32_t* gtx14(int t);
// The table for m (13 or 14) and t, or null.
const uint32_t* BchGeneratorGet(int m, int t);

// Systematic binary BCH encoder: code length n bits, k data bits, the
// generator of (m, t). The data bytes are the top data bits, most significant
// first (the k - 8 x data_bytes lowest data positions are zero); ecc receives
// the last ecc_bytes of the codeword, most significant first. Returns 0, or -1
// without writing anything when the arguments do not describe a code the
// tables hold (m not 13 or 14, t not 1..40, n - k not m x t, n above 16384,
// more data or code bytes than the code has bits).
int BRCM_bch(const uint8_t* data, uint8_t* ecc, int m, int n, int k, int t, int data_bytes,
             int ecc_bytes);

// BCH over a 528-byte codeword with m = 14: k = 4224 - 14t data bits, the
// whole bytes of k as data and the rest of the 528 bytes as code; *count
// receives the number of code bytes. Returns 0, or -1 for t outside 1..40
// (nothing written).
int BCH_ECC_General(const uint8_t* data, uint8_t* ecc, int t, uint8_t* count);

// Reverses the four bytes of every 4-byte group. With a destination the
// length bytes are first copied there and the work is done on the copy. A
// length that is not a multiple of 4 returns false with nothing swapped.
bool Swap4Byte(uint8_t* buffer, uint32_t length, uint8_t* destination);
