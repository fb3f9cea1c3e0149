// What the GBBM schemes leave on a device, from the layout's rules alone:
// the special blocks and replacements of one socket, the page-control and
// block-map pages as the target reads them, and their assembly into pages of
// 2048 main bytes from 512-byte sectors and 16-byte spare chunks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "tests/support/SchemeJobCheck.h"

namespace gbbm_e2e {

struct Layout {
    uint32_t upcb1 = 0, upcb2 = 0, lpcb = 0;
    std::map<uint32_t, uint32_t> repl;  // bad block -> replacement
};

// The special blocks and replacements from the rules: the LPCB is the
// highest good block and the locked area's bad blocks take the good blocks
// below it, downwards; UPCB #1 and #2 are the first good blocks from the RBA
// start and the unlocked area's bad blocks take the good blocks above them.
inline Layout LayoutOf(const std::vector<uint32_t>& bad, uint32_t unlocked, uint32_t rbaStart) {
    auto isBad = [&](uint32_t b) { return sj::IsBad(bad, b); };
    Layout l;
    uint32_t down = sj::kDevBlocks - 1;
    while (isBad(down)) --down;
    l.lpcb = down--;
    uint32_t up = rbaStart;
    while (isBad(up)) ++up;
    l.upcb1 = up++;
    while (isBad(up)) ++up;
    l.upcb2 = up++;
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t b : sorted) {
        if (b < unlocked) {
            while (isBad(down)) --down;
            l.repl[b] = down--;
        } else if (b < rbaStart) {
            while (isBad(up)) ++up;
            l.repl[b] = up++;
        } else {
            l.repl[b] = b;
        }
    }
    return l;
}

inline uint32_t PhysicalOf(const Layout& l, uint32_t uba, uint32_t logical) {
    const uint32_t p = uba + logical;
    auto it = l.repl.find(p);
    return it == l.repl.end() ? p : it->second;
}

inline void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void Swap16(sj::Page& p) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

// One page-control or map page as the target reads it (before the
// assembly): the main area's record or map, spare bytes 0-7 of a large page.
inline sj::Page ControlPage(const char* sig, uint32_t block) {
    sj::Page p(sj::kPageBytes, 0xFF);
    std::memcpy(p.data(), sig, 8);
    PutLE16(&p[8], 1);
    PutLE16(&p[10], block);
    std::fill(p.begin() + 12, p.begin() + 20, 0x00);
    const uint8_t spare[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(&p[sj::kMainBytes], spare, 8);
    return p;
}
inline sj::Page MapPage(const Layout& l, uint32_t first, uint32_t end, uint32_t rbaStart) {
    sj::Page p(sj::kPageBytes, 0xFF);
    const uint8_t head[4] = {0xFE, 0xFC, 0x01, 0x00};
    std::memcpy(p.data(), head, 4);
    uint32_t at = 4;
    for (const auto& [b, r] : l.repl) {
        if (b < first || b >= end) continue;
        PutLE16(&p[at], b);
        PutLE16(&p[at + 2], r - rbaStart);
        at += 4;
    }
    const uint8_t spare[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(&p[sj::kMainBytes], spare, 8);
    return p;
}

// Page 0 or 1 of a special block on the device: sectors 0 and 1 the first
// 512 bytes of the page, chunks 0 and 1 its first 16 spare bytes; a map page
// repeats its header in sectors 2 and 3 and its chunk in chunks 2 and 3; a
// control page takes those from `image` (or leaves them erased).
inline sj::Page Assembled(const sj::Page& pcb, bool map, const uint8_t* image) {
    sj::Page p(sj::kPageBytes, 0xFF);
    for (int i = 0; i < 2; ++i) {
        std::copy(pcb.begin(), pcb.begin() + 512, p.begin() + 512 * i);
        std::copy(pcb.begin() + 2048, pcb.begin() + 2064, p.begin() + 2048 + 16 * i);
    }
    if (map) {
        for (int i = 2; i < 4; ++i) {
            std::copy(pcb.begin(), pcb.begin() + 4, p.begin() + 512 * i);
            std::copy(pcb.begin() + 2048, pcb.begin() + 2064, p.begin() + 2048 + 16 * i);
        }
    } else if (image != nullptr) {
        std::copy(image + 1024, image + 2048, p.begin() + 1024);
        std::copy(image + 2048 + 32, image + 2048 + 64, p.begin() + 2048 + 32);
    }
    return p;
}

}  // namespace gbbm_e2e
