// The ICERA system area as its rules give it, worked out without the
// schemes: the header page of a copy, the bitmap page, the fragment codes of
// both variants (the 2-byte code through the codec library, the BCH-4 code
// by its bit-serial register), and where the boot-code copies land.
//
// Pages are vectors of the page's bytes as the device holds them (main then
// spare). Header only.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "bbm/ecc/Checksum.h"
#include "bbm/ecc/Hamming.h"
#include "tests/support/NthGood.h"

namespace icera {

using Page = std::vector<uint8_t>;

enum class Code { TwoByte, Bch4 };

struct Variant {
    uint32_t id;
    const char* name;
    const char* file;
    Code code;
};
inline constexpr Variant kVariants[] = {
    {152, "BBM ICERA", "..\\BBMgr_ICERA.cpp", Code::TwoByte},
    {240, "BBM ICERA 4bit ECC", "..\\BBMgr_ICERA_4bitECC.cpp", Code::Bch4},
};

constexpr uint32_t kFragment = 528;

inline void Swap16(Page& p, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

// The 52-bit register of the BCH-4 code: shifted toward bit 0, the constant
// XORed in on feedback, bit 0 of each byte fed first; eight bytes, the
// register as a little-endian value.
inline void Bch4Check(const uint8_t* d, size_t bytes, uint8_t* out) {
    uint64_t reg = 0;
    for (size_t n = 0; n < 8 * bytes; ++n) {
        const uint64_t f = (reg ^ (d[n / 8] >> (n % 8))) & 1u;
        reg >>= 1;
        if (f) reg ^= 0x974798D860000ull;
    }
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(reg >> (8 * i));
}

// The check bytes of every fragment of a page: on a 16-bit bus computed on
// the page with its words' bytes exchanged and stored in that form.
inline void CodeApply(Page& page, uint32_t mainBytes, Code code, bool wide) {
    if (wide) Swap16(page, page.size());
    const size_t n = page.size() / kFragment;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* c = page.data() + mainBytes + 8 + 16 * i;
        const uint8_t* f = page.data() + kFragment * i;
        if (code == Code::TwoByte) {
            c[0] = c[1] = 0;
            const uint32_t v = ecc::mphalnand_ECCCalculate(f, kFragment);
            c[0] = uint8_t(v);
            c[1] = uint8_t(v >> 8);
        } else {
            Bch4Check(f, i + 1 < n ? kFragment : kFragment - 8, c);
        }
    }
    if (wide) Swap16(page, page.size());
}

// A 32-bit header field, little-endian; on a 16-bit bus with the bytes of
// each word exchanged (bits 8-15, 0-7, 24-31, 16-23).
inline void Field(Page& p, size_t at, uint32_t v, bool wide) {
    const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = le[wide ? i ^ 1 : i];
}

// The header page of copy h: the image page with the device size, the copy
// number, the boot-copy blocks (four, or five with the last block of the
// fourth copy) and the check word over bytes 4 to 59, then the codes.
inline Page HeaderPage(const uint8_t* imagePage, size_t pageBytes, uint32_t mainBytes,
                       uint32_t devBlocks, uint32_t h, const std::vector<uint32_t>& boot, Code code,
                       bool wide) {
    Page p(imagePage, imagePage + pageBytes);
    Field(p, 16, devBlocks, wide);
    Field(p, 20, h & 0xFF, wide);
    for (size_t j = 0; j < boot.size(); ++j) Field(p, j < 4 ? 24 + 4 * j : 56, boot[j], wide);
    Page host = p;
    if (wide) Swap16(host, 60);
    Field(p, 0, ecc::CalculateChecksumI4(host.data() + 4, 56), wide);
    CodeApply(p, mainBytes, code, wide);
    return p;
}

// The bitmap page: one bit per listed bad block in the main area, the
// spare erased, then the codes.
inline Page BitmapPage(const std::vector<uint32_t>& bad, size_t pageBytes, uint32_t mainBytes,
                       Code code, bool wide) {
    Page p(pageBytes, 0xFF);
    std::fill(p.begin(), p.begin() + mainBytes, 0x00);
    for (uint32_t b : bad) p[b / 8] = uint8_t(p[b / 8] | (1u << (b % 8)));
    if (wide) Swap16(p, p.size());
    CodeApply(p, mainBytes, code, wide);
    return p;
}

// The boot-copy blocks a header records on a socket: the skip walk from the
// first boot block H of logical H + jB (j = 0..3) and, for the BCH-4
// variant, of H + 4B - 1.
inline std::vector<uint32_t> BootBlocks(const std::vector<uint32_t>& bad, uint32_t H, uint32_t B,
                                        Code code, uint32_t devBlocks) {
    std::vector<uint32_t> out;
    for (uint32_t j = 0; j < 4; ++j) out.push_back(testsupport::NthGood(bad, j * B, devBlocks, H));
    if (code == Code::Bch4) out.push_back(testsupport::NthGood(bad, 4 * B - 1, devBlocks, H));
    return out;
}

}  // namespace icera
