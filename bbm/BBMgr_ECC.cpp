// Error-correction codes for composed spare areas: Hamming codes of 512-byte
// sectors and the interleaved two-stream code. The BCH routines declared in
// the same header live in BBMgr_ECC_Bch.cpp.
#include "bbm/BBMgr_ECC.h"

#include <array>
#include <cstring>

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

// The line parities LP0..LP17 (bit n = LPn) and the column-parity table entry
// of the XOR of all bytes, of one 512-byte sector.
struct SectorParity {
    uint32_t lp;
    uint8_t col;
};

SectorParity SectorParityGet(const uint8_t* d) {
    uint32_t idx_xor = 0;  // XOR of the indexes of the bytes of odd parity
    uint32_t odd = 0;      // parity of the whole sector
    uint8_t all = 0;
    for (uint32_t i = 0; i < 512; ++i) {
        all ^= d[i];
        if (column_parity_table[d[i]] & 1u) {
            idx_xor ^= i;
            odd ^= 1u;
        }
    }
    // LP(2k+1) covers the bytes whose index has bit k set: bit k of idx_xor.
    // LP(2k) covers the others: the XOR of their complemented indexes.
    const uint32_t set = idx_xor;
    const uint32_t clear = idx_xor ^ (odd ? 0x1FFu : 0u);
    uint32_t lp = 0;
    for (int k = 0; k < 9; ++k) {
        lp |= static_cast<uint32_t>(Bit(clear, k)) << (2 * k);
        lp |= static_cast<uint32_t>(Bit(set, k)) << (2 * k + 1);
    }
    return {lp, column_parity_table[all]};
}

void HammingPack(const SectorParity& p, bool complement, uint8_t* out) {
    out[0] = static_cast<uint8_t>(p.lp);
    out[1] = static_cast<uint8_t>(p.lp >> 8);
    out[2] = static_cast<uint8_t>((p.col & 0xFCu) | ((p.lp >> 16) & 0x03u));
    if (complement)
        for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(~out[i]);
}

// Packs eight bits given from bit 7 down to bit 0.
uint8_t Bits8(int b7, int b6, int b5, int b4, int b3, int b2, int b1, int b0) {
    return static_cast<uint8_t>((b7 << 7) | (b6 << 6) | (b5 << 5) | (b4 << 4) | (b3 << 3) |
                                (b2 << 2) | (b1 << 1) | b0);
}

struct StreamParity {
    unsigned col, lp, lpp;
};

StreamParity StreamParityGet(const uint8_t* s) {
    StreamParity p{0, 0, 0};
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t e = column_parity_table[s[i]];
        p.col ^= e;
        if (e & 1u) {
            p.lp ^= i;
            p.lpp ^= 255u - i;
        }
    }
    return p;
}


}  // namespace

void EccGen3(const uint8_t* sector, bool complement) {
    HammingPack(SectorParityGet(sector), complement, ecc_gen);
}

void EccGen_S(const uint8_t* sector, uint8_t* ecc) {
    HammingPack(SectorParityGet(sector), true, ecc);
}

void make_ecc_512(const uint8_t* sector) {
    uint8_t code[3];
    HammingPack(SectorParityGet(sector), false, code);
    const uint8_t b = code[0];
    code[0] = static_cast<uint8_t>((b & 0xF0u) | ((b & 0x05u) << 1) | ((b & 0x0Au) >> 1));
    std::memcpy(ecc_gen, code, 3);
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
    const StreamParity A = StreamParityGet(a);
    const StreamParity B = StreamParityGet(b);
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

void EccGen_IMI6B(const uint8_t* words, uint8_t* ecc) {
    uint8_t even[256], odd[256];
    stream_split(words, even, odd);
    yaffs_ECCCalculate(even, odd, ecc);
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
