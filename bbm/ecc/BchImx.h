// The BCH codecs of the i.MX boot layouts, over GF(2^13) and GF(2^14), in
// the i.MX bit order: data bytes fed from bit 0 (least significant) of byte
// 0, the check bits packed from the coefficient of x^(r-1) into bit 0 of
// byte 0 upwards. All encode on the BCH engine (bbm/ecc/Bch.h).
#pragma once
#include <cstdint>
#include <memory>

class FlashProgAPI;
namespace ecc {
class BchCode;
}

// The 8- and 16-error codes over GF(2^13) (x^13 + x^4 + x^3 + x + 1).
class BCH_ECC_IMX {
public:
    explicit BCH_ECC_IMX(FlashProgAPI* api);
    ~BCH_ECC_IMX();
    // ecclen parity bytes of data[0 .. nbytes - 1] into ecc: ecclen 13 is
    // t = 8, 26 is t = 16. Any other length raises error 553 "init_bch
    // failed!." through the host, nothing written. The data is only read.
    void BCHx_ECCx(const unsigned char* data, unsigned int nbytes, unsigned int ecclen,
                   unsigned char* ecc);

private:
    FlashProgAPI* m_api_p;
};

// The parameter record of BCH_IMX_6_28: word 0 m, 1 t, 2 data bits per step,
// 4 the field size 2^m - 1, 5 data-bit entries, 6 parity bits, 7 lanes;
// words 3 and 8 are carried, not read.
struct bch_imx_cntl {
    int32_t word[9];
};

// The 16-error code over GF(2^13) on i.MX chunks.
class BCH_IMX_6_28 {
public:
    // Copies the record's m and t; builds nothing.
    BCH_IMX_6_28(const bch_imx_cntl* cntl, FlashProgAPI* api);
    ~BCH_IMX_6_28();
    // Builds the code of the record's t over GF(2^13); returns 1. A record
    // that states no such code raises error 553 with the engine's reason.
    int init_bch_imx6_28();
    // flag 0: the chunk is the 10 bytes before data and 512 bytes from data
    // (522 bytes); otherwise the 512 bytes from data. Writes the parity bytes
    // (26 for t = 16) to ecc.
    void BCH_16bits_m13(const unsigned char* data, unsigned char* ecc, int flag);
    // Gives the code back; a later BCH_16bits_m13 builds it again.
    void release_buffer_bch_imx6_28();

private:
    int m_iFieldBits;
    int m_iMaxErrors;
    FlashProgAPI* m_api_p;
    std::unique_ptr<ecc::BchCode> m_code;
};

// ---- The encoder with stored generators ------------------------------------
// Working state shared by the calls (one call at a time):
//   genpol       the selected g(x), m x t + 1 coefficients, lowest degree first
//   rmd          the remainder, coefficient of x^j at index j
//   msg_swap     the message bits, one per entry, in transmission order
//   size_genpol  m x t + 1 of the selected g(x); 0 after a rejected request
extern int genpol[561];
extern int rmd[560];
extern int msg_swap[8192];
extern int size_genpol;

// Selects g(x) of t (2, 4, ..., 40) and field (0: GF(2^13) 0x201B, 1:
// GF(2^14) 0x402B) into genpol and sets size_genpol; unpacks the first nbits
// message bits of data (bit n = bit n mod 8 of byte n / 8) into msg_swap. A
// t or field outside these, or more than 8192 bits, is rejected with a line
// to the debug output ("Usage error: <max errors> can be 2,4,...,40" or "Only
// GF13 or GF14 is supported") and size_genpol 0.
void read_swap_inv_data(int nbits, int t, int field, const unsigned char* data);
// Divides x^nk m(x) (msg[0..k-1], first bit highest) by g (g[0..nk], lowest
// first), bit by bit; the remainder goes to rmd[0..nk-1]. nk outside
// 1..560 or k outside 0..8192 does nothing.
void pol_div_xnk(int k, int nk, const int* g, const int* msg);
// Packs nk remainder bits, the coefficient of x^(nk-1) first, padded with
// zeros to a multiple of 32, least significant bit first: (nk rounded up to
// 32) / 8 bytes.
void swap_inv_write_data(int t, int nk, const int* rmd, unsigned char* out);
// t = 4 over GF(2^13): the 52 parity bits of the first nbits bits of data in
// 8 bytes (the upper nibble of byte 6 and byte 7 zero). More than 8192 bits
// writes nothing.
void CalcBCH4ECC7(int nbits, const unsigned char* data, unsigned char* ecc);
