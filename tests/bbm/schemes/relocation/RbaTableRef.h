// The remap-table pages of the family worked from their rules, the codes
// through the codec library's reference forms:
// - the BCM reserved-style page: big-endian header (signature 0x8192A5A7,
//   consumed reserve blocks, next reserve block), the (bad, replacement)
//   pairs, zeros, the spare area 0xFF with the 13-bit-field BCH-4 code of
//   each 512-byte sector and nine 0xFF bytes at spare 16i + 9;
// - the fixed-layout page: the same table with the 14-bit-field code over
//   each sector and its spare bytes 16i to 16i + 8, and its filler page;
// - the chunked little-endian page (signature 0x8192A5A6) with the
//   Reed-Solomon sector code;
// - the 16-bit page: 81 7E, the count, 16-bit pairs, 0xFF, the 512-byte
//   Hamming code (from its line and column parities, bit by bit) at spare
//   bytes 6 to 8.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/ReedSolomon.h"

namespace rbaref {

struct Table {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // listed below the table block
    uint32_t consumed, next;
};

inline void PutBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

inline std::vector<uint8_t> Page(const Table& x, uint32_t mainBytes = 2048,
                                 uint32_t spareBytes = 64) {
    std::vector<uint8_t> pg(mainBytes + spareBytes, 0x00);
    PutBE32(&pg[0], 0x8192A5A7u);
    PutBE32(&pg[4], x.consumed);
    PutBE32(&pg[8], x.next);
    for (size_t j = 0; j < x.pairs.size(); ++j) {
        PutBE32(&pg[12 + 8 * j], x.pairs[j].first);
        PutBE32(&pg[16 + 8 * j], x.pairs[j].second);
    }
    std::fill(pg.begin() + mainBytes, pg.end(), 0xFF);
    size_t count = 0;
    const ecc::BchSpec spec = ecc::BchNamedCodes(&count)[size_t(ecc::BchCodeId::kRba4Bcm)].spec;
    for (uint32_t i = 0; i < mainBytes / 512; ++i) {
        std::vector<uint8_t> msg(pg.begin() + 512 * i, pg.begin() + 512 * (i + 1));
        msg.insert(msg.end(), 9, 0xFF);
        EXPECT_TRUE(
            ecc::BchReferenceEncode(spec, msg.data(), msg.size(), &pg[mainBytes + 16 * i + 9]));
    }
    return pg;
}

// The 14-bit-field code over each sector and its nine spare bytes.
inline void Gf14Codes(std::vector<uint8_t>& pg, uint32_t mainBytes = 2048) {
    size_t count = 0;
    const ecc::BchSpec spec =
        ecc::BchNamedCodes(&count)[size_t(ecc::BchCodeId::kGf14T4Sector521)].spec;
    for (uint32_t i = 0; i < mainBytes / 512; ++i) {
        std::vector<uint8_t> msg(pg.begin() + 512 * i, pg.begin() + 512 * (i + 1));
        msg.insert(msg.end(), pg.begin() + mainBytes + 16 * i, pg.begin() + mainBytes + 16 * i + 9);
        EXPECT_TRUE(
            ecc::BchReferenceEncode(spec, msg.data(), msg.size(), &pg[mainBytes + 16 * i + 9]));
    }
}

// The fixed-layout table page, and the page of the table blocks' other
// pages: main area 0x00, spare 0xFF with the codes.
inline std::vector<uint8_t> FixedPage(const Table& t) {
    std::vector<uint8_t> pg = Page(t);
    std::fill(pg.begin() + 2048, pg.end(), 0xFF);
    Gf14Codes(pg);
    return pg;
}
inline std::vector<uint8_t> FixedFiller() {
    std::vector<uint8_t> pg(2112, 0x00);
    std::fill(pg.begin() + 2048, pg.end(), 0xFF);
    Gf14Codes(pg);
    return pg;
}

// The little-endian table (signature 0x8192A5A6) spread over the 528-byte
// chunks of a 2048 + 64-byte page: 512 table bytes, six 0xFF, the 10-byte
// Reed-Solomon code.
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> ChunkedPage(uint32_t consumed, uint32_t next,
                                        const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::vector<uint8_t> t(2048, 0x00);
    PutLE32(&t[0], 0x8192A5A6u);
    PutLE32(&t[4], consumed);
    PutLE32(&t[8], next);
    for (size_t j = 0; j < pairs.size(); ++j) {
        PutLE32(&t[12 + 8 * j], pairs[j].first);
        PutLE32(&t[16 + 8 * j], pairs[j].second);
    }
    std::vector<uint8_t> raw(2112, 0xFF);
    for (uint32_t i = 0; i < 4; ++i) {
        std::copy(t.begin() + 512 * i, t.begin() + 512 * (i + 1), raw.begin() + 528 * i);
        ecc::Calculate_ECC(&raw[528 * i], &raw[528 * i + 512]);
    }
    return raw;
}

// Even parity of the bits of v.
inline int Parity(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return int(v & 1);
}

// The 3-byte code of 512 bytes from its line and column parities.
inline void Hamming512(const uint8_t* d, uint8_t out[3]) {
    int rp[18] = {};
    uint8_t all = 0;
    for (uint32_t i = 0; i < 512; ++i) {
        const int p = Parity(d[i]);
        all ^= d[i];
        for (int k = 0; k < 9; ++k) rp[2 * k + ((i >> k) & 1)] ^= p;
    }
    const int cp[6] = {Parity(all & 0x55), Parity(all & 0xAA), Parity(all & 0x33),
                       Parity(all & 0xCC), Parity(all & 0x0F), Parity(all & 0xF0)};
    uint8_t b0 = 0, b1 = 0, b2 = 0;
    for (int k = 7; k >= 0; --k) b0 = uint8_t(b0 << 1 | rp[k]);
    for (int k = 15; k >= 8; --k) b1 = uint8_t(b1 << 1 | rp[k]);
    for (int k = 5; k >= 0; --k) b2 = uint8_t(b2 << 1 | cp[k]);
    b2 = uint8_t(b2 << 2 | rp[17] << 1 | rp[16]);
    out[0] = uint8_t(~b0);
    out[1] = uint8_t(~b1);
    out[2] = uint8_t(~b2);
}

// The 16-bit table page of a 2048 + 64-byte page.
inline std::vector<uint8_t> Page16(uint16_t count,
                                   const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
    std::vector<uint8_t> pg(2112, 0xFF);
    pg[0] = 0x81;
    pg[1] = 0x7E;
    pg[2] = uint8_t(count);
    pg[3] = uint8_t(count >> 8);
    for (size_t j = 0; j < pairs.size(); ++j) {
        pg[4 + 4 * j] = uint8_t(pairs[j].first);
        pg[5 + 4 * j] = uint8_t(pairs[j].first >> 8);
        pg[6 + 4 * j] = uint8_t(pairs[j].second);
        pg[7 + 4 * j] = uint8_t(pairs[j].second >> 8);
    }
    Hamming512(pg.data(), &pg[2048 + 6]);
    return pg;
}

}  // namespace rbaref
