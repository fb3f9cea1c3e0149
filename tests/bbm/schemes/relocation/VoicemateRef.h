// The "Voicemate2" layouts (51, 65) for the tests, worked from the layouts'
// own rules: the parity code bit by bit, the runs, pairs and management-page
// entries, the whole management page, and the block translation of 51.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace vm2ref {

inline constexpr uint32_t kPages = 64;
inline constexpr uint32_t kPageBytes = 2112;
inline constexpr uint32_t kBlockBytes = kPages * kPageBytes;
inline constexpr uint32_t kMB = 2048 * kPages;  // main bytes of a block: the address unit
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- The parity code, worked bit by bit from its definition -----------------

inline uint32_t Parity(uint32_t v) { return uint32_t(__builtin_popcount(v) & 1); }

inline uint32_t RefCode(const uint8_t* d, uint32_t n) {
    uint8_t x = 0;
    for (uint32_t i = 0; i < n; ++i) x ^= d[i];
    uint32_t l0[7] = {}, l1[7] = {};
    const int kMax = n <= 4 ? 2 : 7;
    for (int k = 0; k < kMax; ++k)
        for (uint32_t i = 0; i < n; ++i) {
            if ((i >> k) & 1)
                l1[k] ^= Parity(d[i]);
            else
                l0[k] ^= Parity(d[i]);
        }
    const uint32_t col = Parity(x & 0x55) | Parity(x & 0xAA) << 1 | Parity(x & 0x33) << 2 |
                         Parity(x & 0xCC) << 3 | Parity(x & 0x0F) << 4 | Parity(x & 0xF0) << 5;
    uint32_t lo = 0, hi = 0;
    for (int k = 0; k < 4; ++k) lo |= l0[k] << (2 * k) | l1[k] << (2 * k + 1);
    for (int k = 4; k < 7; ++k) hi |= l0[k] << (2 * (k - 4)) | l1[k] << (2 * (k - 4) + 1);
    return col << 16 | hi << 8 | lo;
}

inline uint32_t BE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void PutBE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// ---- The layouts, from the tables of the two schemes ---------------------------

struct Bad {
    std::set<uint32_t> b;
    uint32_t Good(uint32_t x) const {
        while (b.count(x)) ++x;
        return x;
    }
    uint32_t Run(uint32_t x, uint32_t n) const {
        for (;;) {
            uint32_t next = x;
            for (uint32_t i = x; i < x + n; ++i)
                if (b.count(i)) next = i + 1;
            if (next == x) return x;
            x = next;
        }
    }
};

struct Layout {
    uint32_t id;
    uint32_t areas;
    uint32_t langBase;
    std::vector<uint32_t> runs;        // starts of the dynamic runs, in order
    std::vector<uint32_t> entries;     // entries 0.. of the first half (kNone: unused)
    std::vector<uint32_t> areaBlocks;  // the blocks of entries 100 + ...
};

inline Layout Work(uint32_t id, uint32_t areas, const Bad& bad) {
    Layout l;
    l.id = id;
    l.areas = areas;
    std::vector<uint32_t>& e = l.entries;
    if (id == 51) {
        l.langBase = 2048 - 1524;
        uint32_t from = 65;
        for (int k = 0; k < 7; ++k) l.runs.push_back(from = bad.Run(from, 2)), from += 2;
        l.runs.push_back(bad.Run(from, 3));
        e = {bad.Good(1), 65};
        for (int k = 0; k < 7; ++k) e.push_back(l.runs[k]), e.push_back(l.runs[k] + 2);
        const uint32_t x = l.runs[7];
        for (uint32_t v :
             {x, x + 3, x + 3, 193u, bad.Good(193), 449u, bad.Good(449), 513u, 2048u - 330, 2048u})
            e.push_back(v);
    } else {
        l.langBase = 2048 - 398 * areas;
        const uint32_t s = bad.Good(65);
        l.runs.push_back(s);
        uint32_t from = s + 1;
        for (int k = 0; k < 7; ++k) l.runs.push_back(from = bad.Run(from, 2)), from += 2;
        l.runs.push_back(from = bad.Run(from, 4));
        l.runs.push_back(bad.Run(from + 4, 4));
        e = {bad.Good(1), 65, s};
        for (int k = 1; k <= 7; ++k) e.push_back(l.runs[k]), e.push_back(l.runs[k] + 2);
        const uint32_t w1 = l.runs[8], w2 = l.runs[9];
        for (uint32_t v :
             {w1, w1 + 4, w2, w2 + 4, w2 + 4, 129u, bad.Good(129), 385u, bad.Good(385), 449u})
            e.push_back(v);
    }
    for (uint32_t g = 0; g < areas; ++g) {
        const uint32_t G = l.langBase + 398 * g;
        const uint32_t p0 = bad.Run(G, 2), p1 = bad.Run(p0 + 2, 2), q = bad.Good(G + 68);
        for (uint32_t v : {p0, p1, G + 68, q, bad.Good(q + 1), G + 398}) l.areaBlocks.push_back(v);
    }
    return l;
}

inline std::vector<uint8_t> MgmtPage(const Layout& l, const Bad& bad) {
    std::vector<uint8_t> pg(kPageBytes, 0xFF);
    std::memcpy(pg.data(), "Voicemate2", 10);
    for (size_t i = 0; i < l.entries.size(); ++i) PutBE(&pg[10 + 4 * i], l.entries[i] * kMB);
    PutBE(&pg[124], RefCode(pg.data(), 128));
    for (size_t i = 0; i < l.areaBlocks.size(); ++i) PutBE(&pg[128 + 4 * i], l.areaBlocks[i] * kMB);
    PutBE(&pg[252], RefCode(&pg[128], 128));
    uint32_t j = 0;
    for (uint32_t b : bad.b) PutBE(&pg[256 + 4 * j++], b * kMB);
    return pg;
}

// The skip walk of x from block `from` past the listed blocks.
inline uint32_t Walk(const Bad& bad, uint32_t from, uint32_t x) {
    uint32_t lo = from, n;
    do {
        n = 0;
        for (uint32_t b : bad.b)
            if (b >= lo && b <= x) ++n;
        lo = x + 1;
        x += n;
    } while (n != 0);
    return x;
}

// Where logical block l goes under "Voicemate2" 51 or 65 (with `areas`
// language areas) on a 2048-block device.
inline uint32_t Phys(uint32_t id, uint32_t areas, const Bad& bad, uint32_t l) {
    const Layout lay = Work(id, areas, bad);
    auto walk = [&](uint32_t from, uint32_t x, uint32_t last) {
        return std::min(Walk(bad, from, x), last);
    };
    const uint32_t r = lay.langBase;
    if (l == 0) return Walk(bad, 0, 0);
    if (l <= 64) return walk(1, l, 64);
    if (l >= r && l < r + 398 * areas) {
        const uint32_t g = (l - r) / 398, c = (l - r) % 398, G = r + 398 * g;
        const uint32_t p0 = lay.areaBlocks[6 * g], p1 = lay.areaBlocks[6 * g + 1];
        if (c < 2) return p0 + c;
        if (c < 4) return p1 + c - 2;
        if (c < 68) return walk(p1 + 2, p1 + 2 + c - 4, G + 67);
        return walk(G + 68, l, G + 397);
    }
    if (id == 51) {
        if (l <= 78) return lay.runs[(l - 65) / 2] + (l - 65) % 2;
        if (l <= 81) return lay.runs[7] + (l - 79);
        if (l <= 192) return 192;
        if (l <= 448) return walk(193, l, 448);
        if (l <= 512) return walk(449, l, 512);
        if (l < r) return walk(513, l, r - 1);
        return Walk(bad, 2048 - 330, l);
    }
    if (l == 65) return lay.runs[0];
    if (l <= 79) return lay.runs[1 + (l - 66) / 2] + (l - 66) % 2;
    if (l <= 83) return lay.runs[8] + (l - 80);
    if (l <= 87) return lay.runs[9] + (l - 84);
    if (l <= 128) return 128;
    if (l <= 384) return walk(129, l, 384);
    if (l <= 448) return walk(385, l, 448);
    return walk(449, l, r - 1);
}

}  // namespace vm2ref
