// The i.MX boot pages as the boot ROM expects them, worked out from the
// layout rules alone for the tests: the BCH-8 parity through the codec
// library's bit-serial reference, the FCB parity from its bit table, the
// byte sum by hand.
//
// Page layout: 10 metadata bytes, chunk j's 512 data bytes at 10 + 525j and
// its 13 parity bytes at 522 + 525j; chunk 0 is coded with the metadata.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "tests/support/SchemeFixture.h"

namespace imxref {

using Page = std::vector<uint8_t>;

inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutLE32(Page& p, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) p.at(at + i) = uint8_t(v >> (8 * i));
}
inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The 13 parity bytes of one chunk (bit 0 of each byte first, both ways).
inline void Bch8(const uint8_t* msg, size_t len, uint8_t* out) {
    const ecc::BchSpec spec{13, 0x201B, 8, int(len), ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst};
    ASSERT_TRUE(ecc::BchReferenceEncode(spec, msg, len, out));
}

// The parity of every chunk of a page, written into it.
inline void EccWrite(Page& p) {
    const size_t n = p.size() / 512;
    for (size_t j = 0; j < n; ++j) {
        if (j == 0)
            Bch8(p.data(), 522, p.data() + 522);
        else
            Bch8(p.data() + 10 + 525 * j, 512, p.data() + 522 + 525 * j);
    }
}

// The Hamming (13,8) parity of a byte from its table (bit k = XOR of the
// data bits listed).
inline uint8_t FcbParity(uint8_t d) {
    static const int rows[5][6] = {{6, 5, 3, 2, -1, -1},
                                   {7, 5, 4, 2, 1, -1},
                                   {7, 6, 5, 1, 0, -1},
                                   {7, 4, 3, 0, -1, -1},
                                   {6, 4, 3, 2, 1, 0}};
    uint8_t p = 0;
    for (int k = 0; k < 5; ++k) {
        int x = 0;
        for (int b : rows[k])
            if (b >= 0) x ^= (d >> b) & 1;
        p = uint8_t(p | (x << k));
    }
    return p;
}

// One's complement of the byte sum of p[start .. start+count-1].
inline uint32_t CheckSum(const uint8_t* p, int start, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += p[start + i];
    return ~sum;
}

// Turns page bytes into a valid FCB: checksum of 16..523 at 12, parity of
// 12..523 at 524..1035.
inline void MakeFcb(uint8_t* p) {
    PutLE32(p + 12, CheckSum(p, 16, 508));
    for (int i = 0; i < 512; ++i) p[524 + i] = FcbParity(p[12 + i]);
}

enum class Style { Imx28, Imx6 };

// The DBBT header a socket gets from the image's DBBT page.
inline Page DbbtHeader(const Page& image, uint32_t count, Style style, uint32_t mainBytes = 2048) {
    Page h = image;
    if (style == Style::Imx28) {
        PutLE32(h, 22, count);
        PutLE32(h, 26, (4 * count) / 2048 + 1);
        PutLE32(h, 10, CheckSum(h.data(), 14, 508));
    } else {
        PutLE32(h, 10, 0);
        h[18] = 0, h[19] = 0, h[20] = 0, h[21] = 1;
        PutLE32(h, 26, (4 * count + mainBytes - 1) / mainBytes);
    }
    EccWrite(h);
    return h;
}

// The DBBT list page of a socket with these listed bad blocks.
inline Page DbbtList(const std::vector<uint32_t>& bad, Style style, size_t pageBytes = 2112,
                     uint32_t mainBytes = 2048) {
    Page l(pageBytes, style == Style::Imx28 ? 0x00 : 0xFF);
    if (style == Style::Imx6 && bad.empty()) return l;
    if (style == Style::Imx28) {
        std::memset(l.data(), 0xFF, 10);
        l[mainBytes] = 0xFF;
    }
    l[0] = 0x00;
    PutLE32(l, 10, 0);
    PutLE32(l, 14, uint32_t(bad.size()));
    for (size_t i = 0; i < bad.size(); ++i) PutLE32(l, 18 + 4 * i, bad[i]);
    EccWrite(l);
    return l;
}

// A page buffer a scheme handed out, as bytes.
inline Page PageOf(const testsupport::SchemeFixture& fx, const uint8_t* p) {
    return Page(p, p + fx.geometry.PageBytes());
}

// The fixture's image page (block, page).
inline Page ImagePage(const testsupport::SchemeFixture& fx, uint32_t block, uint32_t page) {
    Page out(fx.geometry.PageBytes());
    for (size_t i = 0; i < out.size(); ++i) out[i] = fx.ImageByte(fx.PageOffset(block, page) + i);
    return out;
}

}  // namespace imxref
