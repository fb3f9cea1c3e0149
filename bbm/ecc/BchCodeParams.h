// The code record `codeparams` and its encoder: the 8-error BCH code over
// GF(2^13) (x^13 + x^4 + x^3 + x + 1) on 512-byte sectors, fed most
// significant bit first, 13 check bytes left-aligned. The record carries the
// code's sizes, its generator bytes and its byte table; the encoding runs on
// the BCH engine (bbm/ecc/Bch.h).
#pragma once
#include <array>
#include <cstdint>

constexpr int kBchBuiltInCheckBytes = 13;

struct codeparams {
    int32_t m;            // field order
    int32_t check_bits;   // r
    int32_t t;            // correctable bits
    int32_t data_bits;    // k
    int32_t code_bits;    // k + r
    int32_t code_bytes;   // data bytes + check bytes
    int32_t data_bytes;   // k / 8
    int32_t check_bytes;  // r / 8 rounded up: the check register and a table row
    // The coefficients of x^(r-1) down to x^0 of g(x), left-aligned.
    uint8_t genpoly[kBchBuiltInCheckBytes];
    int32_t lut_rows;           // 2^lut_bits
    int32_t lut_row_bytes;      // bytes per row
    int32_t lut_bits;           // data bits per table step
    const uint8_t* encode_lut;  // lut_rows rows of lut_row_bytes bytes
};

// The generator bytes of the built-in code: 15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23.
extern const std::array<uint8_t, kBchBuiltInCheckBytes> _bgenpoly_data;
// Its byte table: row j = j(x) x^104 mod g(x), left-aligned (row 1 = genpoly).
extern const std::array<uint8_t, 256 * kBchBuiltInCheckBytes> _encode_LUT_data;

// Fills every field with the built-in code. Returns 0.
int initialize_BCH(codeparams* p);
// Completes a record whose m and t the caller set: m = 13 and t = 8 give the
// record initialize_BCH gives and 0; any other code is refused with -1 and
// the record left as it was (only the built-in code is held).
int build_bch_encoder(codeparams* p);
// Reads data_bits / 8 data bytes and writes check_bytes check bytes (the
// buffers must not overlap). A record of the built-in code runs on the
// engine; a record carrying another byte table is walked with its table.
void bch_compute_checks(const codeparams* p, const uint8_t* data, uint8_t* checks);
// Nothing to release: the tables are constants.
void free_bch_encoder(codeparams* p);

// GF(2^13) with p(x) = 0x201B, computed directly.
uint32_t gfmul_explicit(uint32_t a, uint32_t b);
// alpha^i, i taken modulo 8191 into 0..8190 (negative i included).
uint32_t alphapower_explicit(int32_t i);
// a^i, i taken modulo 8191; 1 when i is a multiple of 8191.
uint32_t gfpow_explicit(uint32_t a, int32_t i);
// 0 for m = 13, -1 for every other m; they build nothing.
int build_gf(int m);
int make_gf_explicit(int m);
int make_gf_tables(int m, uint32_t* exp_table, uint32_t* log_table);
void free_gf_tables();
