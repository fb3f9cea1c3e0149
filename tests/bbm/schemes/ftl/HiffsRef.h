// The HiFFS map sectors and pages worked out from the layouts' rules alone,
// for the scheme tests and the job tests: the reserved-block entries of a
// socket, the 512-byte sector with its sum, and the map page of the ADI
// layout with its spare bytes (the main-area code through the codec
// library's pair-table code).
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "bbm/ecc/Hamming.h"

namespace hiffsref {

inline uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The sector: signature, the two words, entries (FF FF FF FF past them),
// zeros and the sum of the 127 words before it.
inline std::vector<uint8_t> Sector(const std::vector<uint32_t>& e, uint32_t word4, uint32_t word8) {
    std::vector<uint8_t> s(512, 0x00);
    auto put = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 0x5DB3C70E);
    put(4, word4);
    put(8, word8);
    for (uint32_t j = 0; j < 120; ++j) put(12 + 4 * j, j < e.size() ? e[j] : 0xFFFFFFFFu);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 127; ++w) sum += LE32(&s[4 * w]);
    put(508, sum);
    return s;
}

// "MTK_MTD_MP": reserved area of max + 2 blocks from dev - max - 2, maps in
// its first two good blocks, every bad block below it replaced by the next
// good block from the top; bad blocks of the area are marked bad.
inline std::vector<uint32_t> TdEntries(const std::set<uint32_t>& bad, uint32_t dev, uint32_t max) {
    const uint32_t rs = dev - max - 2;
    std::vector<uint32_t> e(max + 2, 0x00FFFFFF);
    uint32_t maps = 0;
    for (uint32_t b = rs; maps < 2; ++b)
        if (!bad.count(b)) e[b - rs] = 0x00FFFFFC, ++maps;
    uint32_t top = dev - 1;
    for (uint32_t b : bad) {
        if (b >= rs) {
            e[b - rs] = 0x00FFFFF9;
            continue;
        }
        while (bad.count(top)) --top;
        e[top - rs] = b;
        --top;
    }
    return e;
}

// Where "MTK_MTD_MP" puts logical block b of a socket (outside the maps).
inline uint32_t TdPhysical(const std::set<uint32_t>& bad, uint32_t dev, uint32_t max, uint32_t b) {
    const std::vector<uint32_t> e = TdEntries(bad, dev, max);
    for (uint32_t j = 0; j < e.size(); ++j)
        if (e[j] == b) return dev - max - 2 + j;
    return b;
}

// The sector of copy 2 (true) or copy 1.
inline std::vector<uint8_t> TdSector(const std::set<uint32_t>& bad, uint32_t dev, uint32_t max,
                                     bool copy2) {
    return Sector(TdEntries(bad, dev, max), copy2 ? 1 : 0, 0);
}

// "ADI With HiFFS System": reserved area of N = max + copies blocks at the
// top, map blocks its first good blocks; every bad block from block 8 up to
// dev - max replaced by the next good block from the top (recorded when
// below dev - max); the bad blocks passed over on the way marked bad.
inline std::vector<uint32_t> AdiEntries(const std::set<uint32_t>& bad, uint32_t dev, uint32_t max,
                                        uint32_t copies) {
    const uint32_t n = max + copies, rs = dev - n;
    std::vector<uint32_t> e(n, 0x00FFFFFF);
    uint32_t b = rs;
    for (uint32_t c = 0; c < copies; ++b) {
        if (bad.count(b)) {
            e[b - rs] = 0x00FFFFF9;
            continue;
        }
        e[b - rs] = 0x00FFFFFC;
        ++c;
    }
    uint32_t top = dev - 1;
    for (uint32_t x : bad) {
        if (x < 8) continue;
        if (x > dev - max) break;
        while (bad.count(top)) e[top - rs] = 0x00FFFFF9, --top;
        if (x < dev - max) e[top - rs] = x;
        --top;
    }
    return e;
}

// Map page p of copy c: the main area and the spare area.
inline std::vector<uint8_t> AdiPage(const std::vector<uint32_t>& e, uint32_t copy, uint32_t page,
                                    uint32_t mainBytes, uint32_t spareBytes, int wordSize) {
    const uint32_t perCopy = uint32_t((e.size() + 119) / 120);
    std::vector<uint32_t> part;
    for (size_t k = 120 * size_t(page); k < e.size() && part.size() < 120; ++k)
        part.push_back(e[k]);
    const std::vector<uint8_t> s = Sector(part, page + copy * perCopy, page);
    std::vector<uint8_t> pg(mainBytes + spareBytes, 0xFF);
    std::copy(s.begin(), s.end(), pg.begin());
    uint8_t code[3];
    ecc::GetECC3(pg.data(), code, wordSize);
    uint8_t* sp = &pg[mainBytes];
    sp[8] = code[0], sp[9] = code[1], sp[10] = code[2];
    sp[14] = 0x00;  // spare bytes 2-7 are erased: no zero bits
    return pg;
}

}  // namespace hiffsref
