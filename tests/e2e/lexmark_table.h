// The block-0 remap table of "Lexmark RBA style" worked out from its rules,
// for the scheme-level and the end-to-end tests: the header fields over the
// image's page 0, the entries over the table page, each 32-bit field in the
// job's byte order, and the spare chunk of the sector that holds them (the
// CRC byte and the address-parity word computed here bit by bit).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "bbm/ecc/Crc.h"

namespace lexref {

// What the table is built from.
struct Layout {
    uint32_t manufacturer = 0;
    uint32_t device = 0;
    uint32_t swapMode = 2;
    uint32_t mainBytes = 2048;
    uint32_t spareBytes = 64;
    uint32_t pagesPerBlock = 64;
    uint32_t devBlocks = 2048;
    uint32_t badMax = 40;
    uint32_t PageBytes() const { return mainBytes + spareBytes; }
    // The page of block 0 with the entries and their offset in it.
    uint32_t TablePage() const { return mainBytes == 512 ? 30 : 63; }
    uint32_t TableOffset() const { return mainBytes == 512 ? 0 : 1024; }
};

// A 32-bit field: mode 2 low byte first, mode 1 the high half first with
// each half low byte first, any other mode high byte first.
inline void Field(uint8_t* at, uint32_t v, uint32_t mode) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    const int order2[4] = {0, 1, 2, 3}, order1[4] = {2, 3, 0, 1}, order0[4] = {3, 2, 1, 0};
    const int* o = mode == 2 ? order2 : mode == 1 ? order1 : order0;
    for (int i = 0; i < 4; ++i) at[i] = b[o[i]];
}

// The spare chunk of a 512-byte sector: 0x00, the CRC byte three times, the
// parity word (low byte first) three times. Both are taken over the sector
// with every group of four bytes reversed.
inline void Chunk(const uint8_t* sector, uint8_t* chunk) {
    uint8_t r[512];
    for (int i = 0; i < 512; ++i) r[i] = sector[(i & ~3) + 3 - (i & 3)];
    const uint8_t crc = uint8_t(ecc::Crc16_8408(r, 512));
    uint32_t a = 0, ones = 0;
    for (uint32_t i = 0; i < 512; ++i)
        for (uint32_t k = 0; k < 8; ++k)
            if ((r[i] >> k) & 1) {
                a ^= 8 * i + k;
                ++ones;
            }
    const uint32_t word = a | ((ones & 1) ? a ^ 0xFFF : a) << 16;
    chunk[0] = 0x00;
    chunk[1] = chunk[2] = chunk[3] = crc;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j) chunk[4 + 4 * k + j] = uint8_t(word >> (8 * j));
}

// Page 0 of block 0: the image's page with the header fields over it.
inline std::vector<uint8_t> Page0(const uint8_t* image, const Layout& l) {
    std::vector<uint8_t> p(image, image + l.PageBytes());
    const uint32_t perBlock = l.mainBytes * l.pagesPerBlock;  // 8-bit bus: words = bytes
    Field(&p[68], l.manufacturer + l.device * 256, l.swapMode);
    Field(&p[72], perBlock, l.swapMode);
    Field(&p[76], perBlock * l.devBlocks, l.swapMode);
    Field(&p[104], l.badMax, l.swapMode);
    Field(&p[108], l.mainBytes == 512 ? 15360 : 130048, l.swapMode);
    Field(&p[132], l.mainBytes, l.swapMode);
    Chunk(&p[0], &p[l.mainBytes]);
    return p;
}

// The table page: the image's page with the (bad block, replacement)
// entries at the table offset and the rest of the 64 places 0xFF.
inline std::vector<uint8_t> TablePage(const uint8_t* image, const Layout& l,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    std::vector<uint8_t> p(image, image + l.PageBytes());
    uint8_t* at = &p[l.TableOffset()];
    for (uint32_t k = 0; k < 64; ++k) {
        if (k < entries.size()) {
            Field(at + 4 * k, entries[k].first << 16 | entries[k].second, l.swapMode);
        } else {
            for (int i = 0; i < 4; ++i) at[4 * k + i] = 0xFF;
        }
    }
    const uint32_t sector = l.TableOffset() / 512;
    Chunk(&p[512 * sector], &p[l.mainBytes + 16 * sector]);
    return p;
}

// The entries of a socket: its i-th bad block goes to next - (i + 1).
inline std::vector<std::pair<uint32_t, uint32_t>> Entries(const std::vector<uint32_t>& bad,
                                                          uint32_t next = 2048) {
    std::vector<std::pair<uint32_t, uint32_t>> e;
    for (size_t i = 0; i < bad.size(); ++i) e.push_back({bad[i], next - uint32_t(i + 1)});
    return e;
}

}  // namespace lexref
