// Known answers of every named BCH code, through the routines the schemes
// call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alg/include/ProgAPI.h"
#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodeParams.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/BchImx.h"
#include "tests/bbm/ecc/EccTestData.h"

using namespace ecctest;
using Buf = std::vector<uint8_t>;

namespace {

// Reads hex with or without spaces, so "0000" and "00 00" give the same two bytes. The digits must
// come in pairs: two characters are taken at a time, and the end of the string is looked for
// between pairs only.
Buf H(const char* hex) {
    Buf v;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        v.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return v;
}

std::string Hex(const Buf& v) {
    std::string s;
    // Holds two digits, the space and the terminator exactly.
    char b[4];
    for (uint8_t x : v) {
        snprintf(b, sizeof b, "%02X ", x);
        s += b;
    }
    return s;
}

// The first buffer is taken by value and extended, so callers can pass temporaries and their own
// buffers stay as they were.
Buf Cat(Buf a, const Buf& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Needs n of at least 3, as the first three bytes are written without a check.
Buf Abc(size_t n, uint8_t fill) {
    Buf v(n, fill);
    v[0] = 'a', v[1] = 'b', v[2] = 'c';
    return v;
}

// Runs a routine that writes n bytes into a 0xEE-filled buffer; the bytes
// after the n must stay.
Buf Out(size_t n, const std::function<void(uint8_t*)>& f) {
    // The 0xEE fill also reaches the caller: a routine that refuses its input and writes nothing
    // returns n bytes of EE, which the 521-byte ecc_caculator vector expects. A routine that ORs
    // into its output has to clear the buffer first.
    Buf o(n + 4, 0xEE);
    f(o.data());
    EXPECT_EQ(Buf(o.begin() + long(n), o.end()), Buf(4, 0xEE)) << "writes past its bytes";
    o.resize(n);
    return o;
}

Buf CodeParams(const Buf& d) {
    codeparams p;
    initialize_BCH(&p);
    // The length must be set after initialize_BCH, which puts in its own figure for a 512-byte
    // sector (4200 code bits less 104 check bits). With three bytes of data this gives 24.
    p.data_bits = static_cast<int32_t>(8 * d.size());
    return Out(13, [&](uint8_t* o) { bch_compute_checks(&p, d.data(), o); });
}

// The sector is taken by value because the routine writes its code into the buffer, behind the 520
// bytes it covers. Callers pass 528 bytes, and the last 8 come back.
Buf Mtk(Buf sector) {
    make_ecc_512_4bit_v31(sector.data());
    return Buf(sector.begin() + 520, sector.end());
}

// A chunk placed 10 bytes into a buffer, for the routines that read the 10
// bytes before the data.
Buf Imx8(const Buf& chunk, int offset) {
    // With offset 0 the routine is pointed 10 bytes into the chunk and reaches back for the
    // metadata, so such a chunk is 10 + 512 = 522 bytes long. For other offsets the chunk is the
    // bare 512 bytes. Ten zero metadata bytes give the parity of the sector alone, since leading
    // zeros leave an empty register empty.
    return Out(
        13, [&](uint8_t* o) { BCH_8bits_m13(chunk.data() + (offset == 0 ? 10 : 0), o, offset); });
}

Buf Imx16(const Buf& chunk, int flag) {
    // The numbers have to agree with one another: 8191 = 2^13 - 1 and 208 = 13 x 16, the parity
    // bits that fill the 26 output bytes.
    bch_imx_cntl cntl{{13, 16, 8, 15, 8191, 8191, 208, 16, 10}};
    BCH_IMX_6_28 codec(&cntl, nullptr);
    // Initialisation comes before the first encode and reports success as 1, not 0.
    EXPECT_EQ(codec.init_bch_imx6_28(), 1);
    return Out(26, [&](uint8_t* o) {
        // Uses the same rule as the 8-bit helper above: flag 0 means that 10 metadata bytes come
        // first, so the pointer starts behind them.
        codec.BCH_16bits_m13(chunk.data() + (flag == 0 ? 10 : 0), o, flag);
    });
}

Buf Eimx(const Buf& d, unsigned ecclen) {
    // A null host is enough for the lengths used here, 13 and 26, which the codec accepts without
    // raising an error.
    BCH_ECC_IMX codec(nullptr);
    return Out(ecclen,
               [&](uint8_t* o) { codec.BCHx_ECCx(d.data(), unsigned(d.size()), ecclen, o); });
}

Buf Stored(const Buf& d, int t) {
    // The calls pass their data through the globals genpol, msg_swap and rmd, so they have to stay
    // together and in this order. Another load in between would replace the generator and the
    // message.
    read_swap_inv_data(int(8 * d.size()), t, 0, d.data());
    pol_div_xnk(int(8 * d.size()), 13 * t, genpol, msg_swap);
    // Rounds up to whole 32-bit words: 104 bits give 16 bytes, which is why the 13 parity bytes of
    // those vectors are followed by three zeros, and 52 bits give 8 bytes.
    const size_t n = size_t((13 * t + 31) / 32 * 4);
    return Out(n, [&](uint8_t* o) { swap_inv_write_data(t, 13 * t, rmd, o); });
}

// The 1024-byte signature chunk of the ST table pages.
Buf StSignature(const char* sig) {
    // Bytes that are not set below stay 0xFF, among them 5 to 7 and everything after 58. They are
    // part of the message, so changing one changes the expected parity.
    Buf v(1024, 0xFF);
    std::memcpy(v.data(), sig, 4);
    v[4] = 0x01;
    for (int i = 8; i < 16; ++i) v[size_t(i)] = 0x10;
    for (int i = 16; i < 20; ++i) v[size_t(i)] = 0x20;
    const char kText[] = "STMicroelectronics U-Boot (stm24_0120)";
    // Copies the 38 characters without their terminator, to bytes 20 to 57. The zero at 58 is then
    // written on its own.
    std::memcpy(v.data() + 20, kText, 38);
    v[58] = 0x00;
    return v;
}

// The call is held as a function and runs inside the test, not while the table is built. Checks
// made within a vector therefore report under its trace label.
struct Vector {
    const char* what;
    std::function<Buf()> run;
    const char* expect;
};

// An all-zero message gives all-zero parity in a plain linear code. Where a zero vector expects
// something else, fixed bytes, an inversion or spare bytes take part in that code.
Buf Z(size_t n) { return Buf(n, 0); }
Buf F(size_t n) { return Buf(n, 0xFF); }

// Single-bit vectors show the bit order as well as the generator: the last bit fed gives the
// generator's low coefficients themselves, and the first bit passes through the whole length. Zero
// and FF vectors alone could miss a reversed feed.
const Vector kVectors[] = {
    // The codeparams record (built-in code).
    {"built-in 00", [] { return CodeParams(Z(512)); }, "00000000000000000000000000"},
    {"built-in FF", [] { return CodeParams(F(512)); }, "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A"},
    {"built-in last bit",
     [] {
         // This code reads each byte from the top bit down, so the last bit is 0x01 of byte 511.
         // The expected bytes are the genpoly field of the record, which a later test checks too.
         return CodeParams(Bytes(512, {{511, 1}}));
     },
     "15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23"},
    {"built-in first bit",
     [] {
         // The first bit, 0x80 of byte 0, has 4095 data bits behind it, so the answer is x^(4095 +
         // 104) mod the generator. It depends on the message length, unlike the one for the last
         // bit.
         return CodeParams(Bytes(512, {{0, 0x80}}));
     },
     "98 F9 B9 0D 1B 5A 57 A3 DC C5 17 B6 EF"},
    {"built-in abc, k 24", [] { return CodeParams(Abc(3, 0)); },
     "F3 F8 29 85 21 DE 1A 82 B9 A6 65 54 FC"},
    {"block-0 table page sector",
     [] { return CodeParams(Cat(H("BA DD B1 0C 00 00 34 F7"), F(504))); },
     "90 1C 3A 0D 2D 49 15 0F 80 6D 90 32 8C"},
    {"bch_ecc FF",
     [] {
         // Expects the same 13 bytes as the built-in record does for a sector of FF, so the two
         // entry points are held to one code.
         return Out(13, [](uint8_t* o) { EXPECT_EQ(bch_ecc(F(512).data(), 512, o, 13, 8), 0); });
     },
     "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A"},
    // BCH-4 over 0x2E91.
    {"BCH_4bits_m13 FF",
     [] { return Out(8, [](uint8_t* o) { BCH_4bits_m13(F(512).data(), o, 512, 8); }); },
     "E6 AB A8 AE 6F 98 90 00"},
    // The skip-partition table code.
    {"Ecc_13B_BCH FF",
     [] { return Out(13, [](uint8_t* o) { Ecc_13B_BCH(F(515).data(), o, 515); }); },
     "C5 27 B4 B1 FF F9 D5 AA 7B F6 F9 83 43"},
    {"Ecc_13B_BCH 00",
     [] { return Out(13, [](uint8_t* o) { Ecc_13B_BCH(Z(515).data(), o, 515); }); },
     "00000000000000000000000000"},
    {"Ecc_13B_BCH last 01",
     [] { return Out(13, [](uint8_t* o) {
              Ecc_13B_BCH(Bytes(515, {{514, 1}}).data(), o, 515);
          }); },
     "33 36 54 5F 02 F3 73 8A 98 6A 72 4C A1"},
    // PocketMory parity (generator times x + 1).
    {"enc_reg 00", [] { return Out(7, [](uint8_t* o) { enc_reg(512, Z(512).data(), o); }); },
     "00000000000000"},
    {"enc_reg FF", [] { return Out(7, [](uint8_t* o) { enc_reg(512, F(512).data(), o); }); },
     "D7 EC 33 C6 69 53 80"},
    {"enc_reg abc", [] { return Out(7, [](uint8_t* o) { enc_reg(3, Abc(3, 0).data(), o); }); },
     "86 94 10 26 25 40 C0"},
    {"enc_mult row 1",
     [] {
         // The seven outputs are separate pointers, aimed here at consecutive bytes. Row 1 is the
         // generator 0x3CF650C4FC8BFD without its x^53 term, 0x1CF650C4FC8BFD, moved left by 3 to
         // fill 56 bits: E7 B2 86 27 E4 5F E8.
         return Out(7,
                    [](uint8_t* o) { enc_mult(1, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6); });
     },
     "E7 B2 86 27 E4 5F E8"},
    // HUMAX spare code (512 bytes and nine 0xFF).
    {"HUMAX FF", [] { return Out(7, [](uint8_t* o) { HumaxSectorEcc(F(512).data(), o); }); },
     "5A 5C A9 0D 3F 49 C0"},
    {"HUMAX 00", [] { return Out(7, [](uint8_t* o) { HumaxSectorEcc(Z(512).data(), o); }); },
     "EE 94 23 4B A3 78 19"},
    // IP8855E (LSB first both sides).
    {"IP8855E FF",
     [] { return Out(13, [](uint8_t* o) { CalculateECC_IP8855E(F(512).data(), o); }); },
     "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"},
    {"IP8855E 00",
     [] { return Out(13, [](uint8_t* o) { CalculateECC_IP8855E(Z(512).data(), o); }); },
     "00000000000000000000000000"},
    // ICERA 4-bit.
    {"ICERA 00",
     [] { return Out(8, [](uint8_t* o) { ICERA_CalculateParity(Z(528).data(), 528, o); }); },
     "0000000000000000"},
    {"ICERA FF",
     [] { return Out(8, [](uint8_t* o) { ICERA_CalculateParity(F(528).data(), 528, o); }); },
     "F8 1F 48 9E F8 77 0C 00"},
    // MediaTek V31 sector code, in place.
    {"MTK FF", [] { return Mtk(F(528)); }, "26 20 98 1B 87 6E FC FF"},
    {"MTK zero data, FF code bytes", [] { return Mtk(Cat(Z(520), F(8))); },
     "00 00 00 00 00 00 F0 FF"},
    {"MTK byte 0 = 01",
     [] {
         // The parity takes 52 bits and leaves the upper 12 of the 8 code bytes alone. They are
         // zero here because the sector was; the vector with FF code bytes over zero data ends in
         // F0 FF for the same reason.
         return Mtk(Bytes(528, {{0, 1}}));
     },
     "2E E9 E9 94 B3 1F 0E 00"},
    // PXA3xx boot ROM.
    {"boot ROM 00", [] { return Out(30, [](uint8_t* o) { CalBootRomEcc(Z(2080).data(), o); }); },
     "000000000000000000000000000000000000000000000000000000000000"},
    {"boot ROM abc",
     [] { return Out(30, [](uint8_t* o) { CalBootRomEcc(Abc(2080, 0).data(), o); }); },
     "09 DB 07 89 4A 62 8D 34 47 F6 C2 4D CA 7B C3 3D ED C0 16 F7 30 46 FC 31 4F 67 7F 02 41 9B"},
    // Remap-table sector codes, 14-bit and 13-bit fields.
    {"BRCM 14 FF",
     [] {
         return Out(7, [](uint8_t* o) {
             // The lengths belong together: 521 x 8 = 4168 message bits and 4 x 14 = 56 parity
             // bits make 4224. The answer is that of the HUMAX FF vector, whose 512 data bytes and
             // nine FF form the same 521-byte message.
             EXPECT_EQ(nand_calculate_ecc_BRCM_bch(F(521).data(), o, 4224, 4168, 521, 7, 4, 14), 0);
         });
     },
     "5A 5C A9 0D 3F 49 C0"},
    {"BRCM 14 00+FF",
     [] {
         return Out(7, [](uint8_t* o) {
             nand_calculate_ecc_BRCM_bch(Cat(Z(512), F(9)).data(), o, 4224, 4168, 521, 7, 4, 14);
         });
     },
     "EE 94 23 4B A3 78 19"},
    {"BRCM 14 abc",
     [] {
         return Out(7, [](uint8_t* o) {
             nand_calculate_ecc_BRCM_bch(Abc(521, 0xFF).data(), o, 4224, 4168, 521, 7, 4, 14);
         });
     },
     "6A 10 6C C9 64 21 73"},
    {"RBA4BCM FF",
     [] {
         return Out(7, [](uint8_t* o) {
             // In this call 4172 is 521 x 8 + 4, and 4224 - 4172 = 52 = 4 x 13 parity bits. They
             // sit at the low end of the 7 bytes, so the upper half of the first expected byte is
             // 0.
             EXPECT_EQ(RBA4BCM_CalculateECC(F(521).data(), o, 4224, 4172, 4, 521, 7), 0);
         });
     },
     "0E AB B0 22 D0 28 3A"},
    {"RBA4BCM 00+FF",
     [] {
         return Out(7, [](uint8_t* o) {
             RBA4BCM_CalculateECC(Cat(Z(512), F(9)).data(), o, 4224, 4172, 4, 521, 7);
         });
     },
     "09 2F 23 D9 17 CE F6"},
    {"RBA4BCM abc",
     [] {
         return Out(7, [](uint8_t* o) {
             RBA4BCM_CalculateECC(Abc(521, 0xFF).data(), o, 4224, 4172, 4, 521, 7);
         });
     },
     "0D 85 67 B9 4E C6 2D"},
    {"RBA4BCM table code abc",
     [] {
         return Out(7, [](uint8_t* o) {
             // Goes straight to the named code in the table and expects the bytes of the vector
             // before it, so the routine and its table entry cannot drift apart unnoticed.
             ecc::BchCodeGet(ecc::BchCodeId::kRba4Bcm).Encode(Abc(521, 0xFF).data(), o);
         });
     },
     "0D 85 67 B9 4E C6 2D"},
    // BCH-18 on 1 KiB.
    {"BCH-18 00",
     [] {
         // The routine wants a pointer it may write through, so a temporary's const view will not
         // do. The lambda can hold the local by reference because Out calls it before returning.
         Buf d = Z(1024);
         return Out(32, [&](uint8_t* o) { Ecc_bch_1kIn_Out32Byte(d.data(), o); });
     },
     "0000000000000000000000000000000000000000000000000000000000000000"},
    {"BCH-18 FF",
     [] {
         Buf d = F(1024);
         return Out(32, [&](uint8_t* o) { Ecc_bch_1kIn_Out32Byte(d.data(), o); });
     },
     "4E 58 0C 7D 69 8F 04 46 3C 7C C2 8E 2A 3E E1 BA EF 92 DD EC E5 65 8C C8 8E F1 65 C0 03 33 D9 "
     "00"},
    {"BCH-18 mirror signature",
     [] {
         // The two signature pages differ in their first four bytes only. The parity is 18 x 14 =
         // 252 bits in 32 bytes, which leaves four zero bits at the top of the last byte.
         Buf d = StSignature("1tbB");
         return Out(32, [&](uint8_t* o) { Ecc_bch_1kIn_Out32Byte(d.data(), o); });
     },
     "71 DF 01 22 B0 E5 80 95 65 7B 4A 5A A8 9D 02 53 DD 5A AF 70 C3 A5 35 3D 76 12 17 07 28 04 CD "
     "05"},
    // The stored main-page constant ends 59; the code's own last byte has 0
    // in its upper four bits.
    {"BCH-18 main signature",
     [] {
         Buf d = StSignature("Bbt0");
         return Out(32, [&](uint8_t* o) { Ecc_bch_1kIn_Out32Byte(d.data(), o); });
     },
     "00 72 DB 19 57 C4 5A EA 2C 4A 2D 64 F0 28 FA B5 1E 24 90 B6 57 51 F8 DF 42 90 1A BB 5D 55 AB "
     "09"},
    // BCH-4 MSB first, 7 bytes (list pages, L5000 tables).
    {"ecc_caculator 00",
     [] { return Out(7, [](uint8_t* o) { EXPECT_EQ(ecc_caculator(Z(520).data(), 520, o), 0); }); },
     "00000000000000"},
    {"ecc_caculator last bit",
     [] {
         // The low part of the generator 0x14523043AB86AB is 0x4523043AB86AB, 52 bits. Stored from
         // the top bit down it reads 45 23 04 3A B8 6A B, and the last four bits are zero padding.
         return Out(7, [](uint8_t* o) { ecc_caculator(Bytes(520, {{519, 1}}).data(), 520, o); });
     },
     "45 23 04 3A B8 6A B0"},
    {"ecc_caculator first bit",
     [] {
         return Out(7, [](uint8_t* o) { ecc_caculator(Bytes(520, {{0, 0x80}}).data(), 520, o); });
     },
     "74 97 97 29 CD F8 70"},
    {"ecc_caculator 520 FF",
     [] { return Out(7, [](uint8_t* o) { ecc_caculator(F(520).data(), 520, o); }); },
     "64 04 19 D8 E1 76 30"},
    {"ecc_caculator 512 FF",
     [] { return Out(7, [](uint8_t* o) { ecc_caculator(F(520).data(), 512, o); }); },
     "D7 EC 33 C6 69 53 80"},
    {"ecc_caculator 521",
     [] { return Out(7, [](uint8_t* o) { EXPECT_EQ(ecc_caculator(F(521).data(), 521, o), -1); }); },
     "EE EE EE EE EE EE EE"},
    {"L5000 bad block 5",
     [] { return Out(7, [](uint8_t* o) { CalculateECC_L5000(Bytes(512, {}).data(), 0, o); }); },
     "00000000000000"},
    {"L5000 byte 11 = 3F",
     [] {
         // One changed byte in a sector of FF; the result is checked on the full 512 bytes, while
         // other vectors pass 0 or 29 bytes to the same routine.
         Buf d = F(512);
         d[11] = 0x3F;
         return Out(7, [&](uint8_t* o) { CalculateECC_L5000(d.data(), 512, o); });
     },
     "52 50 2C 07 02 AB 70"},
    {"L5000 page 0 chunk 0",
     [] {
         Buf d = F(512);
         d[3] = 0;
         d[28] = d[29] = 0xBB;
         d[30] = d[31] = 0xAC;
         return Out(7, [&](uint8_t* o) { CalculateECC_L5000(d.data(), 512, o); });
     },
     "9E 4B 78 80 5E 19 A0"},
    {"L5000 page 0 field",
     [] { return Out(7, [](uint8_t* o) { CalculateECC_L5000(F(29).data(), 29, o); }); },
     "13 42 A4 88 A1 01 D0"},
    {"L5000 page 1 field",
     [] {
         // Carries the same four marker bytes as the chunk above, at 8 to 11 instead of 28 to 31.
         // A message of 29 bytes is encoded as it is and not filled up to 512, so the length
         // passed matters.
         Buf d = F(29);
         d[8] = d[9] = 0xBB;
         d[10] = d[11] = 0xAC;
         return Out(7, [&](uint8_t* o) { CalculateECC_L5000(d.data(), 29, o); });
     },
     "80 1E 86 EC 1F 84 90"},
    // BCH-12 over GF(2^14) 0x4443 (SN ranges): parity into spare 9..29.
    {"SNS 00 data",
     [] {
         // The spare enters the code along with the data: zero data gives nonzero parity with an
         // FF spare and zero parity with a zero spare. The 12 x 14 = 168 parity bits fill the 21
         // bytes from 9 to 29.
         Buf d = Z(1024), s = F(32);
         iGenBch(d.data(), s.data());
         return Buf(s.begin() + 9, s.begin() + 30);
     },
     "14 9E 3E 5C 77 4E 20 95 0B FC D4 21 62 D5 C6 31 A2 22 D1 F4 58"},
    {"SNS FF data",
     [] {
         Buf d = F(1024), s = F(32);
         iGenBch(d.data(), s.data());
         return Buf(s.begin() + 9, s.begin() + 30);
     },
     "E5 70 D0 61 CE 39 8E 4F 90 F2 65 1C 92 78 B1 42 B3 54 9C B3 4B"},
    {"SNS all zero",
     [] {
         Buf d = Z(1024), s = Z(32);
         iGenBch(d.data(), s.data());
         return Buf(s.begin() + 9, s.begin() + 30);
     },
     "000000000000000000000000000000000000000000"},
    {"SNS byte 0 = 01",
     [] {
         Buf d = Bytes(1024, {{0, 1}}), s = Z(32);
         iGenBch(d.data(), s.data());
         return Buf(s.begin() + 9, s.begin() + 30);
     },
     "2E 91 70 A2 52 4A 92 D0 B0 17 AE 24 B6 89 D3 C7 D5 FD A4 D4 DC"},
    {"SNS spare 0..8, 30, 31 kept",
     [] {
         Buf d = Z(1024), s = F(32);
         iGenBch(d.data(), s.data());
         // Joins the nine bytes before the parity and the two after it, 11 in all. They have to
         // come back as FF, so the routine may write nowhere else in the spare.
         return Cat(Buf(s.begin(), s.begin() + 9), Buf(s.begin() + 30, s.end()));
     },
     "FF FF FF FF FF FF FF FF FF FF FF"},
    // BCH-16 over 0x7303, ORed into the destination.
    {"BCH-16 00",
     [] {
         return Out(28, [](uint8_t* o) {
             // The routine ORs its result in, so the 0xEE fill of Out has to be cleared first or
             // its set bits would stay in the parity.
             std::memset(o, 0, 28);
             ECC_Calculate_BCH16(Z(1024).data(), o);
         });
     },
     "00000000000000000000000000000000000000000000000000000000"},
    {"BCH-16 last bit",
     [] {
         return Out(28, [](uint8_t* o) {
             // With 16 x 14 = 224 bits the parity fills all 28 bytes and has no padding, so these
             // are the generator's low coefficients from x^223 down to the constant.
             std::memset(o, 0, 28);
             ECC_Calculate_BCH16(Bytes(1024, {{1023, 1}}).data(), o);
         });
     },
     "CB BA 8C E6 53 22 9A F0 AC EB 33 C2 71 27 6F DD 32 E4 41 32 39 9B 84 7E 7C 31 D3 37"},
    {"BCH-16 first bit",
     [] {
         return Out(28, [](uint8_t* o) {
             std::memset(o, 0, 28);
             ECC_Calculate_BCH16(Bytes(1024, {{0, 0x80}}).data(), o);
         });
     },
     "06 04 70 1E 59 46 9E F6 E2 8A 23 99 7A DF 45 C0 2D C6 DF 24 60 96 E3 D7 7C D1 23 41"},
    {"BCH-16 FF",
     [] {
         return Out(28, [](uint8_t* o) {
             std::memset(o, 0, 28);
             ECC_Calculate_BCH16(F(1024).data(), o);
         });
     },
     "FB F8 5F EB 91 84 EB 5B 43 0C 3D 11 AC 95 86 80 36 84 95 C7 BF 1B 42 9A 57 61 C2 7E"},
    {"BCH-16 keeps set bits",
     [] {
         return Out(28, [](uint8_t* o) {
             // Zero data adds nothing, so the 01 fill has to survive. A routine that stored its
             // result instead of ORing it would pass the zero vector above but fail here.
             std::memset(o, 0x01, 28);
             ECC_Calculate_BCH16(Z(1024).data(), o);
         });
     },
     "01010101010101010101010101010101010101010101010101010101"},
    // BCH-12 on 518 bytes.
    {"BCH12 00",
     [] { return Out(20, [](uint8_t* o) { BCH12::encode_ecc_sector(Z(518).data(), o); }); },
     "0000000000000000000000000000000000000000"},
    {"BCH12 last bit",
     [] {
         return Out(20, [](uint8_t* o) {
             // The parity is 12 x 13 = 156 bits in 20 bytes, held at the top end, so the lower
             // half of the last expected byte is 0 in each BCH12 vector.
             BCH12::encode_ecc_sector(Bytes(518, {{517, 1}}).data(), o);
         });
     },
     "E4 87 32 56 11 5A 56 78 4A 69 40 A4 C6 E6 D7 E1 20 5E 05 10"},
    {"BCH12 first bit",
     [] {
         return Out(20, [](uint8_t* o) {
             BCH12::encode_ecc_sector(Bytes(518, {{0, 0x80}}).data(), o);
         });
     },
     "E0 21 3E 56 71 43 62 16 7D 79 3F 4F A9 45 CC E8 20 0F 77 50"},
    {"BCH12 FF",
     [] { return Out(20, [](uint8_t* o) { BCH12::encode_ecc_sector(F(518).data(), o); }); },
     "40 3E 2B 9B A1 82 43 E4 56 51 D5 8A CE 79 77 4F C0 0A 5A 60"},
    // i.MX28 BCH-8.
    {"i.MX28 512 00", [] { return Imx8(Z(512), 512); }, "00000000000000000000000000"},
    {"i.MX28 522 00", [] { return Imx8(Z(522), 0); }, "00000000000000000000000000"},
    {"i.MX28 FF at 463",
     [] {
         return Imx8(Bytes(512, {{463, 0xFF}}), 512);
     },
     "92 2A BD 77 36 7E E7 BD 28 20 22 28 92"},
    {"i.MX28 512 FF", [] { return Imx8(F(512), 1024); }, "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"},
    {"i.MX28 522 FF", [] { return Imx8(F(522), 0); }, "D4 9D 8B 30 8A 8E 08 A2 72 32 BF 3C A4"},
    {"i.MX28 zero metadata", [] { return Imx8(Cat(Z(10), F(512)), 0); },
     "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"},
    // i.MX51 NFC codes.
    {"MX51 t8 FF",
     [] { return Out(14, [](uint8_t* o) { ECC_Skip_MX51_14BYTE(F(524).data(), o); }); },
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
    {"MX51 t8 00",
     [] { return Out(14, [](uint8_t* o) { ECC_Skip_MX51_14BYTE(Z(524).data(), o); }); },
     "34 C6 10 DA 92 29 EC 4C 8F FE A0 EC FF 1D"},
    {"MX51 t4 FF",
     [] { return Out(8, [](uint8_t* o) { ECC_Skip_iMX51_8BYTE(F(520).data(), o); }); },
     "FF FF FF FF FF FF FF FF"},
    {"MX51 t4 00",
     [] { return Out(8, [](uint8_t* o) { ECC_Skip_iMX51_8BYTE(Z(520).data(), o); }); },
     "FB 9B 27 E6 89 1E FF CF"},
    // BCH_ECC_IMX.
    {"IMX 00 t8", [] { return Eimx(Z(512), 13); }, "00000000000000000000000000"},
    {"IMX 00 t16", [] { return Eimx(Z(512), 26); },
     "0000000000000000000000000000000000000000000000000000"},
    {"IMX FF t8", [] { return Eimx(F(512), 13); }, "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"},
    {"IMX FF t16", [] { return Eimx(F(512), 26); },
     "A6 14 08 76 EE FE 20 10 9F A3 C5 06 6D DB F4 51 BF 38 65 F8 D8 C2 87 FB F1 8B"},
    {"IMX 524 FF t8", [] { return Eimx(F(524), 13); }, "9C D3 A4 F7 6B B6 CD C8 80 0E C8 FA 47"},
    {"IMX first bit t8",
     [] {
         // This codec reads each byte from bit 0 up, so the first bit of the message is 0x01 of
         // byte 0 and the last is 0x80 of the final byte, the reverse of the codes above.
         return Eimx(Bytes(512, {{0, 1}}), 13);
     },
     "19 9F 9D B0 D8 5A EA C5 3B A3 E8 6D F7"},
    {"IMX last bit t8",
     [] {
         // The low generator coefficients again, from x^103 down, with the first one in bit 0 of
         // the first byte.
         return Eimx(Bytes(512, {{511, 0x80}}), 13);
     },
     "A8 9F 28 07 DE 30 C8 E1 82 A3 23 DF C4"},
    {"IMX last bit 524 t8",
     [] {
         // Same answer as for 512 bytes: with zeros in front, the remainder depends on how far the
         // set bit is from the end and not on the length of the message.
         return Eimx(Bytes(524, {{523, 0x80}}), 13);
     },
     "A8 9F 28 07 DE 30 C8 E1 82 A3 23 DF C4"},
    {"IMX last bit t16",
     [] {
         return Eimx(Bytes(512, {{511, 0x80}}), 26);
     },
     "D3 7D FC B0 7D A3 C6 AD DF 04 FF E0 EF 55 A2 FF 40 F6 CD 1E 65 80 B3 0B BF 8B"},
    // BCH_IMX_6_28.
    {"IMX6 512 00", [] { return Imx16(Z(512), 1); },
     "0000000000000000000000000000000000000000000000000000"},
    {"IMX6 512 FF", [] { return Imx16(F(512), 1); },
     "A6 14 08 76 EE FE 20 10 9F A3 C5 06 6D DB F4 51 BF 38 65 F8 D8 C2 87 FB F1 8B"},
    {"IMX6 522 FF", [] { return Imx16(F(522), 0); },
     "AC 69 32 54 44 BA 8B 63 44 D9 6D C6 8E 5F BD 54 92 2A 90 F8 2D BE C7 29 2C B5"},
    {"IMX6 FF at 320",
     [] {
         return Imx16(Bytes(512, {{320, 0xFF}}), 1);
     },
     "9B AF DC 75 5F 24 D8 95 BA 51 16 E5 F3 5D 8D A8 37 66 08 44 F1 63 AC 5D E8 49"},
    {"IMX6 last bit 522",
     [] {
         // Byte 521 is the last of the 512 data bytes once the 10 metadata bytes are counted. The
         // answer equals the last-bit vector of the other i.MX codec with 26 check bytes, so both
         // use one code.
         return Imx16(Bytes(522, {{521, 0x80}}), 0);
     },
     "D3 7D FC B0 7D A3 C6 AD DF 04 FF E0 EF 55 A2 FF 40 F6 CD 1E 65 80 B3 0B BF 8B"},
    // Stored generators and CalcBCH4ECC7.
    {"stored t8 512 FF", [] { return Stored(F(512), 8); },
     "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52 00 00 00"},
    {"stored t8 524 FF", [] { return Stored(F(524), 8); },
     "9C D3 A4 F7 6B B6 CD C8 80 0E C8 FA 47 00 00 00"},
    {"stored t4 512 FF", [] { return Stored(F(512), 4); }, "EB 37 CC 63 96 CA 01 00"},
    {"CalcBCH4ECC7 512 FF",
     [] { return Out(8, [](uint8_t* o) { CalcBCH4ECC7(4096, F(512).data(), o); }); },
     "EB 37 CC 63 96 CA 01 00"},
    {"CalcBCH4ECC7 522 FF",
     [] { return Out(8, [](uint8_t* o) { CalcBCH4ECC7(4176, F(522).data(), o); }); },
     "1F AD 9C EA EE D8 06 00"},
};

}  // namespace

TEST(BchVectors, EveryNamedRoutine) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.what);
        // Both sides pass through Hex, which evens out the spacing used in the table and makes a
        // mismatch print as readable bytes.
        EXPECT_EQ(Hex(v.run()), Hex(H(v.expect)));
    }
}

// Generators as the layouts define them (bit i = coefficient of x^i, or the
// coefficient strings, lowest degree first).
TEST(BchVectors, Generators) {
    // Packs the coefficients into 64 bits, so it suits generators up to degree 63; the largest one
    // passed to it has degree 56. Longer ones are compared as text.
    auto mask = [](const std::vector<uint8_t>& g) {
        uint64_t v = 0;
        for (size_t i = 0; i < g.size(); ++i) v |= uint64_t(g[i]) << i;
        return v;
    };
    auto text = [](const std::vector<uint8_t>& g) {
        std::string s;
        for (uint8_t c : g) s += char('0' + c);
        return s;
    };
    std::vector<uint8_t> g;
    ASSERT_TRUE(ecc::BchGenerator(13, 0x201B, 4, 0, &g, nullptr));
    // Bit 52 is the leading term, as expected for 4 x 13.
    EXPECT_EQ(mask(g), 0x14523043AB86ABull);
    EXPECT_EQ(text(g), "11010101011000011101010111000010000011000100101000101");
    ASSERT_TRUE(ecc::BchGenerator(13, 0x201B, 8, 0, &g, nullptr));
    // Read eight at a time, the first 104 characters are the bytes C4 DF 23 ... 28 9F A8 of the
    // sector register test in the engine tests. The 105th is the x^104 term, which that form
    // leaves out.
    EXPECT_EQ(text(g),
              "110001001101111100100011101000111000001011100001110010000011000011011110000001110010"
              "100010011111101010001");
    ASSERT_TRUE(ecc::BchGenerator(13, 0x2E91, 4, 0, &g, nullptr));
    EXPECT_EQ(mask(g), (uint64_t(1) << 52) | 0x381A10BDA2D8Full);
    ASSERT_TRUE(ecc::BchGenerator(13, 0x201B, 4, 0x3, &g, nullptr));
    // The extra factor 0x3 is x + 1, so this is the first generator XORed with itself shifted left
    // by one: 0x14523043AB86AB ^ 0x28A46087570D56. The degree goes from 52 to 53.
    EXPECT_EQ(mask(g), 0x3CF650C4FC8BFDull);
    ASSERT_TRUE(ecc::BchGenerator(13, 0x25AF, 4, 0, &g, nullptr));
    EXPECT_EQ(mask(g), 0x1000061B19E2E9ull);
    ASSERT_TRUE(ecc::BchGenerator(14, 0x5803, 4, 0, &g, nullptr));
    EXPECT_EQ(mask(g), (uint64_t(1) << 56) | 0xB98B3A06375B75ull);

    // GF(2^15) t = 16: degree 240, 139 ones, 1 + x^6 + x^8 + x^9 + x^10 +
    // x^12 ... x^230 + x^233 + x^234 + x^238 + x^240.
    ASSERT_TRUE(ecc::BchGenerator(15, 0x8003, 16, 0, &g, nullptr));
    // One byte per coefficient, so degree 15 x 16 = 240 gives 241 entries. The number of ones and
    // both ends of the string are compared instead of the full text.
    ASSERT_EQ(g.size(), 241u);
    int ones = 0;
    for (uint8_t c : g) ones += c;
    EXPECT_EQ(ones, 139);
    EXPECT_EQ(text(std::vector<uint8_t>(g.begin(), g.begin() + 13)), "1000001011101");
    EXPECT_EQ(text(std::vector<uint8_t>(g.begin() + 230, g.end())), "10011000101");

    // GF(2^14) 0x402B t = 18: degree 252, 117 terms, x^252 + x^251 + x^249 +
    // x^248 + x^247 + x^242 + x^241 + x^238 ... x^12 + x^9 + x^7 + x^6 + x^4 +
    // x^3 + x + 1; t = 30 has degree 420.
    ASSERT_TRUE(ecc::BchGenerator(14, 0x402B, 18, 0, &g, nullptr));
    ASSERT_EQ(g.size(), 253u);
    // The counter is shared with the polynomial before and has to start again from zero.
    ones = 0;
    for (uint8_t c : g) ones += c;
    EXPECT_EQ(ones, 117);
    EXPECT_EQ(text(std::vector<uint8_t>(g.begin(), g.begin() + 13)), "1101101101001");
    EXPECT_EQ(text(std::vector<uint8_t>(g.begin() + 238, g.end())), "100110000111011");
    ASSERT_TRUE(ecc::BchGenerator(14, 0x402B, 30, 0, &g, nullptr));
    EXPECT_EQ(g.size(), 421u);

    // The stored generators of both fields: degree m x t for t = 2..40.
    for (int field = 0; field < 2; ++field)
        for (int t = 2; t <= 40; t += 2) {
            // With a length of 0 there is no data to read, so a null pointer will do; the call is
            // made just to load the generator.
            read_swap_inv_data(0, t, field, nullptr);
            EXPECT_EQ(size_genpol, (13 + field) * t + 1) << field << " " << t;
            // The coefficients at both ends must be 1. A zero at the top would mean a lower degree
            // than size_genpol says, and a zero constant term would make the generator divisible
            // by x.
            EXPECT_EQ(genpol[0], 1);
            EXPECT_EQ(genpol[size_genpol - 1], 1);
        }
    // The generator tables of the named routines.
    EXPECT_EQ(G14_12()[0], 1u);
    // The last index is the degree, 12 x 14 = 168 here and 12 x 13 = 156 for the table below.
    EXPECT_EQ(G14_12()[168], 1u);
    EXPECT_EQ(BCH12::gen_poly_12b()[0], 1);
    EXPECT_EQ(BCH12::gen_poly_12b()[156], 1);
}

TEST(BchVectors, CodeParamsRecordAndFieldHelpers) {
    codeparams a, b;
    std::memset(&a, 0, sizeof a);  // the padding too, for the compare below
    std::memset(&b, 0, sizeof b);
    EXPECT_EQ(initialize_BCH(&a), 0);
    b.m = 13;
    b.t = 8;
    EXPECT_EQ(build_bch_encoder(&b), 0);
    // The comparison includes the encode_lut pointer, so it holds only if both ways of building a
    // record lead to the same table in memory, not just to equal contents.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // The derived sizes follow from one another: 13 x 8 = 104 check bits, 4096 + 104 = 4200 code
    // bits, and 4200 / 8 = 525 bytes.
    EXPECT_EQ(a.check_bits, 104);
    EXPECT_EQ(a.code_bits, 4200);
    EXPECT_EQ(a.code_bytes, 525);
    EXPECT_EQ(Hex(Buf(a.genpoly, a.genpoly + 13)),
              Hex(H("15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23")));
    // Row 1 is genpoly; row 2 is genpoly shifted left and reduced; every row
    // is the check bytes of its byte alone.
    EXPECT_EQ(std::memcmp(a.encode_lut + 13, a.genpoly, 13), 0);
    // Checks sample rows against the engine: the zero row, single bits, a mixed value and all
    // ones. Row j starts at byte 13 * j, and a code with one data byte gives the parity of that
    // byte alone.
    for (int j : {0, 2, 0x80, 0xA5, 0xFF}) {
        const ecc::BchCode c({13, 0x201B, 8, 1});
        uint8_t row[13], d = uint8_t(j);
        c.Encode(&d, row);
        EXPECT_EQ(std::memcmp(a.encode_lut + 13 * j, row, 13), 0) << j;
    }
    free_bch_encoder(&a);
    b.t = 4;
    // The same record that was built with 8 a few lines above is refused with 4, so the fixed
    // table is not passed off as fitting another strength.
    EXPECT_EQ(build_bch_encoder(&b), -1);

    // In this field x^13 = x^4 + x^3 + x + 1 because the polynomial is 0x201B, and those four
    // terms are 0x1B.
    EXPECT_EQ(alphapower_explicit(13), 0x1Bu);
    EXPECT_EQ(alphapower_explicit(8191), 1u);
    // The powers repeat every 8191 steps, and negative exponents are brought into range as well,
    // so -1 means 8190. The next check uses that element as the inverse of 2.
    EXPECT_EQ(alphapower_explicit(-1), alphapower_explicit(8190));
    EXPECT_EQ(gfmul_explicit(alphapower_explicit(8190), 2), 1u);
    EXPECT_EQ(gfpow_explicit(0x1234, 0), 1u);
    // Zero to the power 8191 gives 1, as exponent 0 does, and not 0. Callers that may pass a zero
    // base have to allow for this.
    EXPECT_EQ(gfpow_explicit(0, 8191), 1u);
    EXPECT_EQ(gfpow_explicit(2, 13), 0x1Bu);
    EXPECT_EQ(build_gf(13), 0);
    EXPECT_EQ(make_gf_explicit(13), 0);
    // Null table pointers are accepted for 13 and still report success. A field size of 14 is
    // refused by all three functions.
    EXPECT_EQ(make_gf_tables(13, nullptr, nullptr), 0);
    EXPECT_EQ(build_gf(14), -1);
    EXPECT_EQ(make_gf_explicit(14), -1);
    EXPECT_EQ(make_gf_tables(14, nullptr, nullptr), -1);
}
