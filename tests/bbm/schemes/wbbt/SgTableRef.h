// The SG table pages worked out from the format's rules alone, for the tests
// of the SG schemes: header and bitmap pages, the table Hamming code from its
// bit definition, and the BCH-18 protected page through the codec library's
// bit-serial reference encoder.
#pragma once
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "bbm/ecc/Bch.h"

namespace sgref {

constexpr uint32_t kMain = 2048;
constexpr uint32_t kPage = 2112;
using Page = std::vector<uint8_t>;

// A page buffer's bytes.
inline Page Bytes(const uint8_t* p) { return Page(p, p + kPage); }

// The n-th good block from the top of a device of `blocks` blocks (0 = the
// highest), 0xFFFFFFFF when there is none.
inline uint32_t TopGood(const std::set<uint32_t>& bad, uint32_t n, uint32_t blocks = 2048) {
    for (uint32_t b = blocks; b-- > 0;) {
        if (bad.count(b)) continue;
        if (n-- == 0) return b;
    }
    return 0xFFFFFFFFu;
}

// The header page of a copy: "BBT\0", 0, the copy index, the bitmap size,
// the count; zero up to zeroBytes, then 0xFF (spare included).
inline Page HeaderPage(uint32_t copy, uint32_t count, uint32_t sizeField, uint32_t zeroBytes) {
    Page p(kPage, 0xFF);
    std::memset(p.data(), 0, zeroBytes);
    const uint8_t sig[4] = {0x42, 0x42, 0x54, 0x00};
    std::memcpy(p.data(), sig, 4);
    const uint32_t fields[4] = {0, copy, sizeField, count};
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 4; ++i) p[4 + 4 * f + i] = uint8_t(fields[f] >> (8 * i));
    return p;
}

// The bitmap page: 0xFF with the two bits of each bad block cleared.
inline Page BitmapPage(const std::vector<uint32_t>& bad) {
    Page p(kPage, 0xFF);
    for (uint32_t b : bad) p[b / 4] = uint8_t(p[b / 4] & ~(0x3u << (2 * (b % 4))));
    return p;
}

// The 16-bit table word of one 256-byte chunk, bit by bit from its
// definition: bits 0..10 the parity over the bit positions whose address
// bit k is 1, bit 12 and 13 over those whose address bit 0 / 1 is 0, bit 15
// the parity of bits 1..10 and 13.
inline uint16_t HammingWord(const uint8_t* chunk) {
    uint32_t w = 0;
    for (uint32_t p = 0; p < 2048; ++p) {
        if (!((chunk[p / 8] >> (p % 8)) & 1)) continue;
        for (uint32_t k = 0; k <= 10; ++k)
            if ((p >> k) & 1) w ^= 1u << k;
        if (!(p & 1)) w ^= 1u << 12;
        if (!(p & 2)) w ^= 1u << 13;
    }
    uint32_t top = 0;
    for (uint32_t k = 1; k <= 10; ++k) top ^= (w >> k) & 1;
    top ^= (w >> 13) & 1;
    return uint16_t(w | (top << 15));
}

// Spare bytes 0..15 of a page: the words of its eight main chunks, low byte first.
inline void HammingStore(Page& p) {
    for (uint32_t l = 0; l < 8; ++l) {
        const uint16_t w = HammingWord(&p[256 * l]);
        p[kMain + 2 * l] = uint8_t(w);
        p[kMain + 2 * l + 1] = uint8_t(w >> 8);
    }
}

// The 32 parity bytes of 1024 bytes: GF(2^14) x^14 + x^5 + x^3 + x + 1,
// t = 18, fed least significant bit first, parity bit q (the coefficient of
// x^(251 - q)) in bit q % 8 of byte q / 8.
inline void Bch18Parity(const uint8_t* data, uint8_t* parity) {
    const ecc::BchSpec spec{14, 0x402B, 18, 1024, ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst, 32};
    ecc::BchReferenceEncode(spec, data, 1024, parity);
}

// The protected page: sector 0 = main 0..1023 and its parity, sector 1 =
// main 1024..2047 and its parity.
inline Page Bch18Page(const Page& composed) {
    Page p(kPage);
    std::memcpy(&p[0], &composed[0], 1024);
    Bch18Parity(&composed[0], &p[1024]);
    std::memcpy(&p[1056], &composed[1024], 1024);
    Bch18Parity(&composed[1024], &p[2080]);
    return p;
}

}  // namespace sgref
