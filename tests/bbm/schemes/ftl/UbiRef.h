// UBI image-header images for the tests, and the erase-counter header
// worked out from the UBI format itself (the CRC through the codec library).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "bbm/ecc/Crc.h"

namespace ubiref {

using Bytes = std::vector<uint8_t>;

struct Entry {
    uint32_t lstart, lsize, pstart, psize;
    bool ubi;
};

inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// The standard header page bytes 0..63: "UBI#", version 1, erase counter 0,
// VID header at 2048, data at 4096, the sequence bytes, CRC-32 (no final
// complement) over bytes 0..59, high byte first.
inline Bytes EcHeader(const uint8_t seq[4]) {
    Bytes h(64, 0x00);
    const uint8_t magic[4] = {'U', 'B', 'I', '#'};
    std::memcpy(h.data(), magic, 4);
    h[4] = 1;
    PutBE32(&h[16], 2048);
    PutBE32(&h[20], 4096);
    std::memcpy(&h[24], seq, 4);
    PutBE32(&h[60], ~ecc::Crc32Ieee(h.data(), 60));
    return h;
}

// An image of `blocks` blocks of `pages` pages of `pageBytes` bytes: block 0
// the header (count, entries, flags, and a template page of entry i at
// stride x (i + 1) whose first bytes name it), every other page a pattern
// naming its block and page.
struct Image {
    uint32_t pageBytes = 2112;
    uint32_t pages = 64;
    Bytes bytes;
    uint64_t BlockBytes() const { return uint64_t(pageBytes) * pages; }
    uint8_t* Page(uint32_t block, uint32_t page) {
        return bytes.data() + block * BlockBytes() + uint64_t(page) * pageBytes;
    }
    Bytes PageCopy(uint32_t block, uint32_t page) {
        const uint8_t* p = Page(block, page);
        return Bytes(p, p + pageBytes);
    }
    void Erase(uint32_t block, uint32_t page) { std::memset(Page(block, page), 0xFF, pageBytes); }
    void EraseBlock(uint32_t block) { std::memset(Page(block, 0), 0xFF, size_t(BlockBytes())); }
};

inline Image MakeImage(uint32_t blocks, const std::vector<Entry>& entries, uint32_t count,
                       uint32_t stride = 2112, uint32_t pageBytes = 2112, uint32_t pages = 64) {
    Image img;
    img.pageBytes = pageBytes;
    img.pages = pages;
    img.bytes.assign(size_t(blocks * img.BlockBytes()), 0xFF);
    for (uint32_t b = 1; b < blocks; ++b)
        for (uint32_t p = 0; p < pages; ++p) {
            uint8_t* d = img.Page(b, p);
            uint32_t x = (b * 131u + p * 7u) | 1u;
            for (uint32_t i = 0; i < pageBytes; ++i) {
                x = x * 1103515245u + 12345u;
                d[i] = uint8_t(x >> 16);
            }
            d[0] = uint8_t(b);
            d[1] = uint8_t(b >> 8);
            d[2] = uint8_t(p);
            d[pageBytes - pageBytes / 33] = 0xFF;  // spare byte 0: no bad-block mark
        }
    uint8_t* h = img.Page(0, 0);
    // Templates first: with small pages the header's fields lie inside them.
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* t = h + uint64_t(stride) * (i + 1);
        for (uint32_t k = 0; k < pageBytes; ++k) t[k] = uint8_t(0xA0 + i + k * 3);
        t[pageBytes - pageBytes / 33] = 0xFF;
        t[0] = 'T';
        t[1] = uint8_t(i);
    }
    PutLE32(h + 4, count);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        PutLE32(h + 0x200 + 16 * i, e.lstart);
        PutLE32(h + 0x200 + 16 * i + 4, e.lsize);
        PutLE32(h + 0x200 + 16 * i + 8, e.pstart);
        PutLE32(h + 0x200 + 16 * i + 12, e.psize);
        h[0x2F0 + i] = e.ubi ? 1 : 0;
    }
    return img;
}

inline Bytes Template(Image& img, uint32_t entry, uint32_t stride = 2112) {
    const uint8_t* p = img.Page(0, 0) + uint64_t(stride) * (entry + 1);
    return Bytes(p, p + img.pageBytes);
}

}  // namespace ubiref
