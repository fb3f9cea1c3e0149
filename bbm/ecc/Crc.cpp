// The table-driven CRC engine and the named checks built on it; the CRC-32
// forms zlib computes are computed by zlib.
#include "bbm/ecc/Crc.h"

#include <zlib.h>

#include <cstdio>

#include "alg/include/BigEndian.h"

namespace ecc {

std::string Crc::Check(const CrcSpec& spec) {
    char buf[120];
    if (spec.width < 8 || spec.width > 32) {
        std::snprintf(buf, sizeof buf, "CRC: width %d is outside 8..32", spec.width);
        return buf;
    }
    // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. Width 16 gives
    // the mask 0xFFFF0000.
    const uint32_t high = spec.width == 32 ? 0 : ~((uint32_t(1) << spec.width) - 1);
    const struct {
        const char* name;
        uint32_t value;
    } fields[] = {{"polynomial", spec.poly}, {"init", spec.init}, {"xorout", spec.xorout}};
    for (const auto& f : fields) {
        if ((f.value & high) == 0) continue;
        std::snprintf(buf, sizeof buf, "CRC: %s 0x%lX has bits above the width %d", f.name,
                      static_cast<unsigned long>(f.value), spec.width);
        return buf;
    }
    return std::string();
}

Crc::Crc(const CrcSpec& spec) : spec_(spec), error_(Check(spec)), t_{} {
    // A refused spec leaves the tables zero, and TableEntry and Update then return 0.
    if (!Ok()) return;
    shift_ = 32 - spec_.width;
    if (spec_.reflected) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            // In the reflected form bit 0 leaves the register first, so spec_.poly must already be
            // given bit-reversed.
            for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ spec_.poly : r >> 1;
            t_[0][i] = r;
        }
        // Row i of table s is the effect of byte i followed by s zero bytes, made by pushing the
        // row of table s - 1 through one more zero byte. Table 0 must therefore be complete first.
        for (int s = 1; s < 8; ++s)
            for (uint32_t i = 0; i < 256; ++i)
                t_[s][i] = (t_[s - 1][i] >> 8) ^ t_[0][t_[s - 1][i] & 0xFFu];
    } else {
        // The register is kept left-aligned in 32 bits.
        const uint32_t poly = spec_.poly << shift_;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ poly : r << 1;
            t_[0][i] = r;
        }
        for (int s = 1; s < 8; ++s)
            for (uint32_t i = 0; i < 256; ++i)
                t_[s][i] = (t_[s - 1][i] << 8) ^ t_[0][t_[s - 1][i] >> 24];
    }
}

uint32_t Crc::TableEntry(uint8_t i) const {
    if (!Ok()) return 0;
    // Left-aligned rows are moved back down, so both forms return an entry in the low width bits.
    return spec_.reflected ? t_[0][i] : t_[0][i] >> shift_;
}

// Takes and returns the bare register, with neither init nor xorout applied, so a message may be
// fed in pieces by passing each result to the next call.
uint32_t Crc::Update(uint32_t reg, const uint8_t* p, size_t n) const {
    if (!Ok()) return 0;
    if (spec_.reflected) {
        uint32_t c = reg;
        for (; n >= 8; n -= 8, p += 8) {
            // The register overlaps only the first four of the eight bytes, so b is used as read.
            // The first byte has seven more behind it and goes through table 7, the last through
            // table 0.
            const uint32_t a = GetLE32(p) ^ c, b = GetLE32(p + 4);
            c = t_[7][a & 0xFFu] ^ t_[6][(a >> 8) & 0xFFu] ^ t_[5][(a >> 16) & 0xFFu] ^
                t_[4][a >> 24] ^ t_[3][b & 0xFFu] ^ t_[2][(b >> 8) & 0xFFu] ^
                t_[1][(b >> 16) & 0xFFu] ^ t_[0][b >> 24];
        }
        for (; n > 0; --n, ++p) c = (c >> 8) ^ t_[0][(c ^ *p) & 0xFFu];
        return c;
    }
    // Left alignment puts the byte to look up in bits 24 to 31 for every width: a 16-bit 0x4F4E
    // becomes 0x4F4E0000. The low shift_ bits stay zero, so the shift back loses nothing.
    uint32_t c = reg << shift_;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t a = GetBE32(p) ^ c, b = GetBE32(p + 4);
        c = t_[7][a >> 24] ^ t_[6][(a >> 16) & 0xFFu] ^ t_[5][(a >> 8) & 0xFFu] ^ t_[4][a & 0xFFu] ^
            t_[3][b >> 24] ^ t_[2][(b >> 16) & 0xFFu] ^ t_[1][(b >> 8) & 0xFFu] ^ t_[0][b & 0xFFu];
    }
    for (; n > 0; --n, ++p) c = (c << 8) ^ t_[0][(c >> 24) ^ *p];
    return c >> shift_;
}

namespace {

const Crc& Mpeg2() {
    // The static is built on the first call, once even when threads race for it, and is shared as
    // a constant afterwards.
    static const Crc c({32, 0x04C11DB7u, false, 0xFFFFFFFFu, 0});
    return c;
}
const Crc& C16_8005() {
    static const Crc c({16, 0x8005u, false, 0x4F4Eu, 0});
    return c;
}
const Crc& C16_8408() {
    // 0x8408 is the polynomial 0x1021 with its 16 bits reversed, as the reflected form needs.
    static const Crc c({16, 0x8408u, true, 0xFFFFu, 0});
    return c;
}
const Crc& Hcc() {
    static const Crc c({32, 0x84088000u, true, 1u, 0});
    return c;
}

// Four steps S of the word check as one: S is linear, so S^4 of a word is
// the XOR of S^4 of each of its bytes in place.
struct WordCheckTables {
    uint32_t t[4][256];
    WordCheckTables() : t{} {
        // The step indexes an MSB-first table with the low byte and shifts right. That mixes the
        // two bit orders, so neither form of Crc can stand in for it.
        auto step = [](uint32_t c) { return Crc32MsbTable(static_cast<uint8_t>(c)) ^ (c >> 8); };
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 0; k < 4; ++k) {
                // Byte i is placed at position k and stepped four times. For k = 3 the first three
                // steps only shift it down, since row 0 is zero, and the fourth gives
                // Crc32MsbTable(i).
                uint32_t c = i << (8 * k);
                for (int s = 0; s < 4; ++s) c = step(c);
                t[k][i] = c;
            }
    }
    uint32_t S4(uint32_t c) const {
        return t[0][c & 0xFFu] ^ t[1][(c >> 8) & 0xFFu] ^ t[2][(c >> 16) & 0xFFu] ^ t[3][c >> 24];
    }
};

const WordCheckTables& WordTables() {
    static const WordCheckTables w;
    return w;
}

}  // namespace

// zlib's crc32 is this register, taking and giving it complemented; it is
// called in pieces of at most 1 GiB (its length is an unsigned int).
uint32_t Crc32Step(uint32_t reg, const uint8_t* d, size_t n) {
    uLong c = ~reg & 0xFFFFFFFFu;
    constexpr size_t kPiece = size_t(1) << 30;
    for (; n > kPiece; n -= kPiece, d += kPiece) c = crc32(c, d, static_cast<uInt>(kPiece));
    c = crc32(c, d, static_cast<uInt>(n));
    return ~static_cast<uint32_t>(c);
}
uint32_t Crc32Ieee(const uint8_t* d, size_t n) { return ~Crc32Step(0xFFFFFFFFu, d, n); }
// The same register as Crc32Ieee without the final complement: the text 123456789 gives 0x340BC6D9
// here and 0xCBF43926 there.
uint32_t Crc32Ubi(const uint8_t* d, size_t n) { return Crc32Step(0xFFFFFFFFu, d, n); }

uint32_t Crc32Mpeg2(const uint8_t* d, size_t n) { return Mpeg2().Compute(d, n); }
uint32_t Crc32Bzip2(const uint8_t* d, size_t n) { return ~Mpeg2().Compute(d, n); }
uint32_t Crc32MsbTable(uint8_t i) { return Mpeg2().TableEntry(i); }

uint32_t Crc32SeededBE(const uint8_t* d, size_t n) {
    if (n < 4) {
        uint32_t seed = 0;
        // Missing bytes count as zero at the low end, so AB CD gives 0xABCD0000.
        for (size_t i = 0; i < 4; ++i) seed = (seed << 8) | (i < n ? d[i] : 0u);
        return seed;  // ~(~seed): no byte goes through the table
    }
    // The last four bytes are only XORed in, as they would still sit in a register that shifts
    // data in at its low end. With n = 4 the CRC part covers nothing and is 0, so the result is
    // those four bytes.
    return Crc32Bzip2(d, n - 4) ^ GetBE32(d + n - 4);
}

uint16_t Crc16_8005_4F4E(const uint8_t* d, size_t n) {
    return static_cast<uint16_t>(C16_8005().Compute(d, n));
}
uint16_t Crc16_8408(const uint8_t* d, size_t n) {
    return static_cast<uint16_t>(C16_8408().Compute(d, n));
}
uint16_t Crc16_8408Table(uint8_t i) { return static_cast<uint16_t>(C16_8408().TableEntry(i)); }

uint32_t CrcHcc(const uint8_t* d, size_t n) { return Hcc().Compute(d, n); }

uint32_t Crc32WordCheck(const uint32_t* w, size_t count) {
    if (count == 0) return 0;
    const WordCheckTables& t = WordTables();
    uint32_t c = ~w[0];
    // The register is advanced before each word is XORed in, so the last word does not pass
    // through S4 and a single word comes back unchanged.
    for (size_t i = 1; i < count; ++i) c = t.S4(c) ^ w[i];
    return ~c;
}

uint32_t crc32word(const uint8_t* buffer, uint32_t bytes) {
    if (bytes % 4 != 0) return 0xFFFFFFFFu;
    if (bytes == 0) return 0;
    const WordCheckTables& t = WordTables();
    // Words are read lowest byte first, so the result equals Crc32WordCheck over the same values
    // whatever the byte order of the host.
    uint32_t c = ~GetLE32(buffer);
    for (uint32_t i = 4; i < bytes; i += 4) c = t.S4(c) ^ GetLE32(buffer + i);
    return ~c;
}

}  // namespace ecc
