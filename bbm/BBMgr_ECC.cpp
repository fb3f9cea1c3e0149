// Error-correction codes for composed spare areas: Hamming codes of 512-byte
// sectors and the interleaved two-stream code. The BCH routines declared in
// the same header live in BBMgr_ECC_Bch.cpp.
#include "bbm/BBMgr_ECC.h"

#include <array>
#include <cstring>

#include "bbm/ecc/Hamming.h"
#include "lm/ModuleStatics.h"

uint8_t ecc_gen[3];

namespace {
// A job starts with the code store as the module is loaded: zero.
void ResetEccGen() { std::memset(ecc_gen, 0, sizeof ecc_gen); }
ModuleStaticReset g_resetEccGen(&ResetEccGen);
}  // namespace

namespace {

constexpr int Bit(unsigned v, int n) { return static_cast<int>((v >> n) & 1u); }

constexpr uint8_t ColumnParityOf(unsigned v) {
    int par = 0;
    for (int i = 0; i < 8; ++i) par ^= Bit(v, i);
    const int cp0 = Bit(v, 0) ^ Bit(v, 2) ^ Bit(v, 4) ^ Bit(v, 6);
    const int cp1 = Bit(v, 1) ^ Bit(v, 3) ^ Bit(v, 5) ^ Bit(v, 7);
    const int cp2 = Bit(v, 0) ^ Bit(v, 1) ^ Bit(v, 4) ^ Bit(v, 5);
    const int cp3 = Bit(v, 2) ^ Bit(v, 3) ^ Bit(v, 6) ^ Bit(v, 7);
    const int cp4 = Bit(v, 0) ^ Bit(v, 1) ^ Bit(v, 2) ^ Bit(v, 3);
    const int cp5 = Bit(v, 4) ^ Bit(v, 5) ^ Bit(v, 6) ^ Bit(v, 7);
    return static_cast<uint8_t>(par | (cp0 << 2) | (cp1 << 3) | (cp2 << 4) | (cp3 << 5) |
                                (cp4 << 6) | (cp5 << 7));
}

constexpr std::array<uint8_t, 256> BuildColumnParity() {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = ColumnParityOf(v);
    return t;
}

}  // namespace

// Declared extern in the header, so this constant has external linkage.
constexpr std::array<uint8_t, 256> column_parity_table = BuildColumnParity();

namespace {

// make_ecc_512: the SmartMedia-order code with the two lowest pairs of
// byte 0 exchanged, not inverted.
constexpr ecc::HTerm kMakeEcc512[] = {
    ecc::HOdd(6),  ecc::HEven(6), ecc::HOdd(5),  ecc::HEven(5),  ecc::HEven(4), ecc::HOdd(4),
    ecc::HEven(3), ecc::HOdd(3),  ecc::HOdd(10), ecc::HEven(10), ecc::HOdd(9),  ecc::HEven(9),
    ecc::HOdd(8),  ecc::HEven(8), ecc::HOdd(7),  ecc::HEven(7),  ecc::HOdd(2),  ecc::HEven(2),
    ecc::HOdd(1),  ecc::HEven(1), ecc::HOdd(0),  ecc::HEven(0),  ecc::HOdd(11), ecc::HEven(11)};
constexpr ecc::HammingCode kCodeMakeEcc512(kMakeEcc512, 3);

// Packs eight bits given from bit 7 down to bit 0.
uint8_t Bits8(int b7, int b6, int b5, int b4, int b3, int b2, int b1, int b0) {
    return static_cast<uint8_t>((b7 << 7) | (b6 << 6) | (b5 << 5) | (b4 << 4) | (b3 << 3) |
                                (b2 << 2) | (b1 << 1) | b0);
}

// One 256-byte stream's parities in the interleaved code's terms: col = the
// column-parity table entry of the XOR of its bytes, lp = the XOR of the
// indexes of its bytes of odd parity, lpp = the XOR of 255 - those indexes.
struct StreamParity {
    unsigned col, lp, lpp;
};

StreamParity StreamOf(const ecc::BitParity& p) {
    const unsigned col = p.all | (p.Even(0) << 2) | (p.Odd(0) << 3) | (p.Even(1) << 4) |
                         (p.Odd(1) << 5) | (p.Even(2) << 6) | (p.Odd(2) << 7);
    const unsigned lp = (p.odd >> 3) & 0xFFu;
    return {col, lp, lp ^ (p.all ? 0xFFu : 0u)};
}

void InterleavedPack(const StreamParity& A, const StreamParity& B, uint8_t* ecc) {
    std::memset(ecc, 0xFF, 16);
    ecc[8] = Bits8(Bit(A.lpp, 4), Bit(B.lpp, 4), Bit(A.lpp, 3), Bit(B.lpp, 3), Bit(A.lpp, 2),
                   Bit(B.lpp, 2), Bit(A.lpp, 1), Bit(B.lpp, 1));
    ecc[9] = Bits8(Bit(A.lpp, 0), Bit(B.lpp, 0), Bit(A.col, 6), Bit(B.col, 6), Bit(A.col, 4),
                   Bit(B.col, 4), Bit(A.col, 2), Bit(B.col, 2));
    ecc[10] = Bits8(Bit(A.lp, 1), Bit(B.lp, 1), Bit(A.lp, 0), Bit(B.lp, 0), Bit(A.col, 7),
                    Bit(B.col, 7), Bit(A.col, 5), Bit(B.col, 5));
    ecc[11] = Bits8(Bit(A.col, 3), Bit(B.col, 3), Bit(A.lpp, 7), Bit(B.lpp, 7), Bit(A.lpp, 6),
                    Bit(B.lpp, 6), Bit(A.lpp, 5), Bit(B.lpp, 5));
    ecc[12] = Bits8(0, 0, 0, 0, Bit(A.lp, 7), Bit(B.lp, 7), Bit(A.lp, 6), Bit(B.lp, 6));
    ecc[13] = Bits8(Bit(A.lp, 5), Bit(B.lp, 5), Bit(A.lp, 4), Bit(B.lp, 4), Bit(A.lp, 3),
                    Bit(B.lp, 3), Bit(A.lp, 2), Bit(B.lp, 2));
}

}  // namespace

void EccGen3(const uint8_t* sector, bool complement) {
    ecc::Hamming3(sector, 512, ecc::HammingOrder::SmartMedia, complement, ecc_gen);
}

void EccGen_S(const uint8_t* sector, uint8_t* ecc) {
    ecc::Hamming3(sector, 512, ecc::HammingOrder::SmartMedia, true, ecc);
}

void make_ecc_512(const uint8_t* sector) {
    kCodeMakeEcc512.Pack(ecc::BitAddressParity(sector, 512), ecc::BitParity{}, ecc_gen);
}

void stream_split(const uint8_t* words, uint8_t* even, uint8_t* odd) {
    for (int i = 0; i < 256; ++i) {
        const unsigned w = words[2 * i] | (static_cast<unsigned>(words[2 * i + 1]) << 8);
        unsigned e = 0, o = 0;
        for (int n = 0; n < 8; ++n) {
            e |= static_cast<unsigned>(Bit(w, 2 * n + 1)) << n;
            o |= static_cast<unsigned>(Bit(w, 2 * n)) << n;
        }
        even[i] = static_cast<uint8_t>(e);
        odd[i] = static_cast<uint8_t>(o);
    }
}

void yaffs_ECCCalculate(const uint8_t* a, const uint8_t* b, uint8_t* ecc) {
    InterleavedPack(StreamOf(ecc::BitAddressParity(a, 256)),
                    StreamOf(ecc::BitAddressParity(b, 256)), ecc);
}

void EccGen_IMI6B(const uint8_t* words, uint8_t* ecc) {
    // The streams straight from the words: bit q of word i sits at address
    // 16 i + q; the even stream takes the odd q (bit n = q >> 1 of its byte
    // i), the odd stream the even q. Dropping address bit 0 gives each
    // stream's own numbering.
    ecc::ParityAccumulator acc;
    ecc::AccumulateParity(words, 512, acc);
    ecc::BitParity e = ecc::ParityOfLanes(acc, 0xAAAAAAAAAAAAAAAAull);
    ecc::BitParity o = ecc::ParityOfLanes(acc, 0x5555555555555555ull);
    e.odd >>= 1;
    o.odd >>= 1;
    InterleavedPack(StreamOf(e), StreamOf(o), ecc);
}

bool Swap4Byte(uint8_t* buffer, uint32_t length, uint8_t* destination) {
    uint8_t* p = buffer;
    if (destination) {
        std::memmove(destination, buffer, length);
        p = destination;
    }
    if (length % 4 != 0) return false;
    for (uint32_t i = 0; i < length; i += 4) {
        uint8_t b0 = p[i], b1 = p[i + 1];
        p[i] = p[i + 3];
        p[i + 1] = p[i + 2];
        p[i + 2] = b1;
        p[i + 3] = b0;
    }
    return true;
}
