// The raw page of the i.MX6 BCH engine with the 4-bit code, worked out for
// the tests from the layout rules alone: a nibble stream, the low nibble of
// each byte first, of chunk 0 (10 metadata bytes and 512 main bytes), its
// 13 parity nibbles, then each further chunk and its parity, then 0xFF; the
// parity from the codec library's bit-serial reference; the two nibbles at
// the bad-block-mark position (raw byte D) moved into metadata byte 0.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bbm/ecc/Bch.h"

namespace imx6ref {

using Page = std::vector<uint8_t>;

// 52 parity bits of len bytes, bit 0 of each byte first both ways, in 7 bytes.
inline std::vector<uint8_t> Bch4(const uint8_t* msg, size_t len) {
    std::vector<uint8_t> out(7);
    const ecc::BchSpec spec{13, 0x201B, 4, int(len), ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst};
    EXPECT_TRUE(ecc::BchReferenceEncode(spec, msg, len, out.data()));
    return out;
}

// The main-area byte whose high nibble lands in the low nibble of raw byte
// D (chunk k >= 1 starts at nibble 1057 + 1037 (k - 1)).
inline uint32_t MarkerOffsetFor(uint32_t mainBytes) {
    const uint32_t k = mainBytes / 512 - 1;
    const uint32_t start = 1057 + 1037 * (k - 1);
    return 512 * k + (2 * mainBytes - 1 - start) / 2;
}

// The raw page of pageBytes bytes from the composed page (metadata at 0..9,
// main area at 10..).
inline Page RawPage(const Page& composed, uint32_t mainBytes, uint32_t pageBytes, uint32_t m) {
    const uint8_t* main = composed.data() + 10;
    std::vector<uint8_t> nib;
    auto bytes = [&](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            nib.push_back(p[i] & 0xF);
            nib.push_back(p[i] >> 4);
        }
    };
    auto parity = [&](const std::vector<uint8_t>& e) {
        bytes(e.data(), 6);
        nib.push_back(e[6] & 0xF);
        EXPECT_EQ(e[6] >> 4, 0);
    };
    Page c0(composed.begin(), composed.begin() + 522);
    c0[0] = uint8_t((main[m + 1] & 0xF) << 4 | main[m] >> 4);
    bytes(c0.data(), c0.size());
    parity(Bch4(c0.data(), c0.size()));
    const uint32_t n = mainBytes / 512;
    for (uint32_t k = 1; k < n; ++k) {
        Page c(main + 512 * k, main + 512 * k + 512);
        Page coded = c;
        if (k == n - 1) {
            coded[m - 512 * k] |= 0xF0;
            coded[m + 1 - 512 * k] |= 0x0F;
        }
        bytes(c.data(), c.size());
        parity(Bch4(coded.data(), coded.size()));
    }
    Page raw(pageBytes, 0xFF);
    for (size_t i = 0; i < nib.size(); ++i) {
        uint8_t& b = raw[i / 2];
        b = i % 2 == 0 ? uint8_t((b & 0xF0) | nib[i]) : uint8_t((b & 0x0F) | nib[i] << 4);
    }
    raw[mainBytes] = 0xFF;
    return raw;
}

inline void PutLE32(Page& p, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) p.at(at + i) = uint8_t(v >> (8 * i));
}

// The DBBT header page a socket with count listed bad blocks gets, raw.
inline Page DbbtHeader(uint32_t count, uint32_t mainBytes, uint32_t pageBytes, uint32_t m) {
    Page c(pageBytes, 0x00);
    for (int i = 0; i < 10; ++i) c[i] = 0xFF;
    c[14] = 'D', c[15] = 'B', c[16] = 'B', c[17] = 'T';
    c[21] = 1;
    PutLE32(c, 26, (4 * count + mainBytes - 1) / mainBytes);
    return RawPage(c, mainBytes, pageBytes, m);
}

// The DBBT list page of these bad blocks, raw; erased without any.
inline Page DbbtList(const std::vector<uint32_t>& bad, uint32_t mainBytes, uint32_t pageBytes,
                     uint32_t m) {
    Page c(pageBytes, 0xFF);
    if (bad.empty()) return c;
    PutLE32(c, 10, 0);
    PutLE32(c, 14, uint32_t(bad.size()));
    for (size_t i = 0; i < bad.size(); ++i) PutLE32(c, 18 + 4 * i, bad[i]);
    return RawPage(c, mainBytes, pageBytes, m);
}

}  // namespace imx6ref
