// The Pantech system block and placement worked out from their rules alone
// (never from the scheme): each area's blocks on the good blocks from the
// area's first block, the bad blocks each placement skipped, the composed
// 16 KiB block and its written form of eight pages of four 528-byte sectors
// with the six-symbol Reed-Solomon parity of the codec library.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "bbm/ecc/ReedSolomon.h"

namespace pantech_ref {

constexpr uint32_t kData1 = 384, kData2 = 1024;
constexpr uint32_t kPage = 2112;

struct Layout {
    std::map<uint32_t, uint32_t> place;  // logical -> physical
    std::vector<uint32_t> table[3];      // bad blocks skipped per area
    bool fits = true;                    // boot below 384, data 1 below 1024
};

inline bool Bad(const std::vector<uint32_t>& bad, uint32_t b) {
    return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// count: the scheme's number of blocks to program (data 2 runs up to it).
inline Layout LayoutOf(const std::vector<uint32_t>& bad, uint32_t boot, uint32_t data1,
                       uint32_t count) {
    Layout l;
    const uint32_t first[3] = {0, kData1, kData2};
    const uint32_t end[3] = {boot, kData1 + data1, count};
    const uint32_t limit[3] = {kData1, kData2, ~0u};
    for (int a = 0; a < 3; ++a) {
        uint32_t phys = first[a];
        for (uint32_t logical = first[a]; logical < end[a]; ++logical, ++phys) {
            while (Bad(bad, phys)) l.table[a].push_back(phys++);
            l.place[logical] = phys;
        }
        if (phys > limit[a]) l.fits = false;
    }
    return l;
}

inline void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> Composed(const Layout& l) {
    std::vector<uint8_t> c(16384, 0xFF);
    const char version[] = "OKNFS_SYS_FAT_100S";
    std::memcpy(&c[0], version, sizeof version);
    std::memcpy(&c[15872], version, sizeof version);
    Le32(&c[512], 3);
    Le32(&c[516], 13);
    Le32(&c[520], 11);
    const uint32_t rec[3][4] = {{528, 0x00010001, 16, 6128},
                                {692, 0x00010001, 6144, 10240},
                                {856, 0x00010001, 16384, 16384}};
    for (const auto& r : rec)
        for (int w = 0; w < 3; ++w) Le32(&c[r[0] + 4 * w], r[1 + w]);
    for (int a = 0; a < 3; ++a) {
        uint8_t* t = &c[2560 + 2048 * a];
        std::memcpy(t, "OKNFS1S0", 8);
        std::memcpy(t + 2040, "OKNFS1S0", 8);
        Le32(t + 8, uint32_t(l.table[a].size()));
        for (size_t i = 0; i < l.table[a].size(); ++i) Le32(t + 12 + 4 * i, l.table[a][i] * 16);
    }
    return c;
}

inline std::vector<uint8_t> Written(const std::vector<uint8_t>& c) {
    std::vector<uint8_t> w(8 * kPage, 0xFF);
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t st[kPage];
        std::memset(st, 0xFF, sizeof st);
        for (uint32_t k = 0; k < 4; ++k) std::memcpy(st + 528 * k, &c[2048 * i + 512 * k], 512);
        if (i < 2) {
            std::memcpy(st + 512, &c[2048 * i + 2000], 4);
            std::memset(st + 2048, 0xFF, 4);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            uint8_t* out = &w[kPage * i + 528 * k];
            for (uint32_t j = 0; j < 520; ++j) out[j] = st[528 * k + (j & ~3u) + 3 - (j & 3u)];
            ecc::ecc_gen_ecc(out, out + 520);
        }
    }
    return w;
}

}  // namespace pantech_ref
