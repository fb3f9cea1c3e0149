// The FlashFX layouts worked out from their rules alone, for the scheme and
// job tests: the odd-parity words, the block-map page (BMP_PAGE) of the 3.0
// layouts with the block map of each walk, and the 3.3 header (DBBM_HEADER)
// with its remap table. Nothing here calls a scheme.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace ffxref {

using Bytes = std::vector<uint8_t>;

inline void Le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The word with bit `bit` set or cleared so that it holds an odd number of
// 1 bits (width 16 or 32).
inline uint32_t OddParity(uint32_t v, int bit, int width) {
    if (width == 16) v &= 0xFFFFu;
    v &= ~(1u << bit);
    int ones = 0;
    for (int i = 0; i < width; ++i) ones += (v >> i) & 1;
    if (ones % 2 == 0) v |= 1u << bit;
    return v;
}

// ---- BMP_PAGE ------------------------------------------------------------------

struct BmpHead {
    uint32_t rbaStart;   // with its parity bit
    uint16_t blockSize;  // with its parity bit
    uint16_t pageSize;
    uint16_t rbaSize;  // with its parity bit
};

// The header of the whole-device layouts.
inline BmpHead DeviceHead(uint32_t dev, uint32_t rba, uint32_t blockMainBytes, uint32_t mainBytes) {
    uint32_t code = blockMainBytes;
    for (uint32_t c = 15; c <= 21; ++c)
        if (blockMainBytes == (1u << c)) code = c;
    return {OddParity(dev - rba, 31, 32), uint16_t(OddParity(code, 15, 32)),
            uint16_t(mainBytes <= 512 ? 512 : 2048), uint16_t(OddParity(rba, 15, 16))};
}

// One copy of the page in device order: main then spare bytes.
inline Bytes BmpPage(const BmpHead& h, const std::vector<uint32_t>& map, uint32_t copy,
                     uint32_t mainBytes, uint32_t spareBytes) {
    Bytes p(mainBytes + spareBytes, 0xFF);
    const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::memcpy(p.data(), sig, 8);
    for (uint32_t at : {8u, 16u}) Le32(&p[at], h.rbaStart);
    for (uint32_t at : {12u, 20u}) Le16(&p[at], h.blockSize);
    Le16(&p[14], copy == 0 ? 0 : 0xFFFF);
    Le16(&p[22], h.pageSize);
    for (uint32_t at : {26u, 28u}) Le16(&p[at], h.rbaSize);
    const uint32_t n = (mainBytes - 32) / 4;
    for (uint32_t k = 0; k < n; ++k) Le32(&p[32 + 4 * k], k < map.size() ? map[k] : 0xFFFFFFFFu);
    return p;
}

// Exchanges the bytes of every pair (a 16-bit bus's buffer order).
inline Bytes Swapped(Bytes p) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// What a 3.0 walk gives one socket.
struct BmpLayout {
    std::vector<uint32_t> map;          // entry k: block top - k
    uint32_t bmpLower = 0;              // copy 0's block; copy 1 is the next one
    std::map<uint32_t, uint32_t> repl;  // bad user block -> its replacement
    bool fits = true;                   // false: the walk left the RBA
};

// The 3.0 rule: bad RBA blocks marked, the pair at the first two adjacent
// free entries from the top, user-area bad blocks (lowest first) on the free
// RBA blocks from the top down.
inline BmpLayout Map30(const std::set<uint32_t>& bad, uint32_t dev, uint32_t rba, uint32_t n) {
    BmpLayout l;
    l.map.assign(n, 0xFFFFFFFFu);
    const uint32_t top = dev - 1, start = dev - rba;
    for (uint32_t b : bad)
        if (b >= start) l.map[top - b] = 0x7FFFFFFE;
    uint32_t upper = top;
    for (uint32_t i = 0; rba >= 2 && i < rba - 2; ++i) {
        if (l.map[i] == 0xFFFFFFFFu && l.map[i + 1] == 0xFFFFFFFFu) {
            l.map[i] = l.map[i + 1] = 0x7FFFFFFF;
            upper = top - i;
            break;
        }
    }
    l.bmpLower = upper - 1;
    uint32_t c = top;
    for (uint32_t b : bad) {
        if (b >= start) break;
        while (c >= start && l.map[top - c] != 0xFFFFFFFFu) --c;
        if (c < start) {
            l.fits = false;
            break;
        }
        l.repl[b] = c;
        l.map[top - c] = 0x80000000u + b;
        --c;
    }
    return l;
}

// The 6-byte-code rule, over the bad blocks at or above fsStart (the whole
// device when 0): the pair below the top blocks that are bad (or left
// without a good neighbour), then the replacements below the pair, each
// stepping over bad blocks; replacement entries are 0x80000000 + block, or
// with fsEntries block - fsStart with odd parity in bit 31.
inline BmpLayout Map6(const std::set<uint32_t>& bad, uint32_t dev, uint32_t rba, uint32_t n,
                      uint32_t fsStart = 0, bool fsEntries = false) {
    BmpLayout l;
    l.map.assign(n, 0xFFFFFFFFu);
    const uint32_t top = dev - 1, start = dev - rba;
    std::vector<uint32_t> list(bad.begin(), bad.end());
    uint32_t k = 0, c = top;
    size_t i = list.size();
    while (i > 0) {
        if (list[i - 1] == c) {
            l.map[k++] = 0x7FFFFFFE;
            --c;
        } else if (list[i - 1] == c - 1) {
            l.map[k++] = 0x7FFFFFFE;
            l.map[k++] = 0x7FFFFFFE;
            c -= 2;
        } else {
            break;
        }
        --i;
    }
    const bool usedUp = !list.empty() && i == 0;
    l.map[k] = l.map[k + 1] = 0x7FFFFFFF;
    if (!usedUp) k += 2;
    l.bmpLower = c - 1;
    int64_t cand = int64_t(c) - 2;
    for (uint32_t b : list) {
        if (b > start) break;
        if (b < fsStart) continue;
        while (bad.count(uint32_t(cand))) {
            l.map[k++] = 0x7FFFFFFE;
            --cand;
        }
        if (cand < start) {
            l.fits = false;
            break;
        }
        l.repl[b] = uint32_t(cand);
        if (b < start) l.map[k++] = fsEntries ? OddParity(b - fsStart, 31, 32) : 0x80000000u + b;
        --cand;
    }
    return l;
}

// ---- DBBM_HEADER ---------------------------------------------------------------

// The 3.3 layout of one socket: the two header blocks and the replacements.
struct HeaderLayout {
    uint32_t headerBlock = 0;  // receives the header
    uint32_t otherBlock = 0;   // the second block of the pair (offset 36)
    std::map<uint32_t, uint32_t> repl;
};

// Replacements from the top of the device down past both header blocks and
// every bad block; bad blocks of the top max blocks replace themselves.
inline void Replacements(HeaderLayout& l, const std::set<uint32_t>& bad, uint32_t dev,
                         uint32_t max) {
    uint32_t c = dev - 1;
    for (uint32_t b : bad) {
        if (b > dev - max) {
            l.repl[b] = b;
            continue;
        }
        while (c == l.headerBlock || c == l.otherBlock || bad.count(c)) --c;
        l.repl[b] = c--;
    }
}

// The header of one socket (device order, `bytes` long).
inline Bytes DbbmHeader(uint32_t serial, uint32_t ppb, uint32_t mainBytes, uint32_t dev,
                        uint32_t reserved, uint32_t offset36, const HeaderLayout& l,
                        uint32_t (*crc32)(const uint8_t*, size_t)) {
    Bytes h(size_t(reserved) * 4 + 48, 0xFF);
    auto put = [&h](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n && at + size_t(i) < h.size(); ++i)
            h[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    const char sig[] = "dBBM5.00";
    for (size_t i = 0; i < 8; ++i) h[i] = uint8_t(sig[i]);
    put(8, serial, 4);
    put(12, 12, 4);
    put(16, ppb, 2);
    uint32_t e = 1;
    while ((1u << e) < mainBytes) ++e;
    put(18, e, 1);
    put(19, 0, 1);
    put(20, reserved, 2);
    put(22, 0, 2);
    put(24, dev - reserved, 4);
    put(28, reserved, 4);
    put(32, 1, 4);
    put(36, offset36 & 0xFFFFFF, 4);
    put(40, 0, 4);
    put(44, 0, 4);
    auto entry = [&](uint32_t block, uint32_t value) {
        const uint32_t k = dev - block;
        if (k >= 1 && k <= reserved) put(44 + 4 * size_t(k), value, 4);
    };
    for (const auto& [b, r] : l.repl) entry(r, b);
    entry(l.headerBlock, 0x10000000u + l.headerBlock);
    entry(l.otherBlock, 0x10000000u + l.otherBlock);
    put(44, crc32(h.data(), h.size()), 4);
    return h;
}

}  // namespace ffxref
