// What the GBBM v2.2 and XSR schemes leave on a device, from the layout's
// rules alone: the six special blocks and the replacements of one socket,
// the control, map, partition and EPIA pages as the target reads them, and
// the sector codes of their spare chunks computed bit by bit from their
// definitions (independently of the codec library).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/gbbm_layout.h"
#include "tests/support/SchemeJobCheck.h"

namespace xsr_e2e {

// ---- Codes, by their bit-address definitions ----------------------------------------

// Bit address A = 8 x byte + bit of every one bit of n bytes (numbered
// A ^ addrXor): odd(j) = parity of the one bits with address bit j set.
struct Parities {
    uint32_t odd = 0;
    uint32_t all = 0;
    uint32_t Odd(int j) const { return (odd >> j) & 1u; }
    uint32_t Even(int j) const { return Odd(j) ^ all; }
};
inline Parities ParitiesOf(const uint8_t* d, size_t n, uint32_t addrXor = 0) {
    Parities p;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b)
            if ((d[i] >> b) & 1) {
                p.odd ^= uint32_t(8 * i + b) ^ addrXor;
                p.all ^= 1;
            }
    return p;
}
// Bits listed from bit 7 down to bit 0.
inline uint8_t Pack(std::initializer_list<uint32_t> bits) {
    uint8_t v = 0;
    for (uint32_t b : bits) v = uint8_t(v << 1 | (b & 1));
    return v;
}

// The SmartMedia-order 3-byte code of 512 bytes, complemented: LP7..LP0,
// LP15..LP8, CP5..CP0 LP17 LP16 (LP2k = even(3 + k), LP2k+1 = odd(3 + k);
// CP0/CP1 = even/odd(0), CP2/CP3 of bit 1, CP4/CP5 of bit 2).
inline std::vector<uint8_t> SmartMediaCode(const uint8_t* d) {
    const Parities p = ParitiesOf(d, 512);
    auto LP = [&](int i) { return i % 2 ? p.Odd(3 + i / 2) : p.Even(3 + i / 2); };
    return {uint8_t(~Pack({LP(7), LP(6), LP(5), LP(4), LP(3), LP(2), LP(1), LP(0)})),
            uint8_t(~Pack({LP(15), LP(14), LP(13), LP(12), LP(11), LP(10), LP(9), LP(8)})),
            uint8_t(~Pack(
                {p.Odd(2), p.Even(2), p.Odd(1), p.Even(1), p.Odd(0), p.Even(0), LP(17), LP(16)}))};
}

// The 4-byte code of 512 bytes (E_k / O_k: even / odd(3 + k); C0E..C2O the
// column parities), bit 0 first in the definition, so listed reversed here.
inline std::vector<uint8_t> Code4(const uint8_t* d) {
    const Parities p = ParitiesOf(d, 512);
    auto E = [&](int k) { return p.Even(3 + k); };
    auto O = [&](int k) { return p.Odd(3 + k); };
    const uint8_t b3 = Pack({O(9), E(9), O(9), E(9), 0, 0, 0, 0});
    return {
        uint8_t(~Pack({O(3), E(3), O(2), E(2), O(1), E(1), O(0), E(0)})),
        uint8_t(~Pack({O(7), E(7), O(6), E(6), O(5), E(5), O(4), E(4)})),
        uint8_t(~Pack({p.Odd(2), p.Even(2), p.Odd(1), p.Even(1), p.Odd(0), p.Even(0), O(8), E(8)})),
        uint8_t(b3 ^ 0xF0)};
}

// The 3-byte pair-table code of 512 bytes, complemented; on an 8-bit bus Y
// is the byte index (address bits 3 up) and c the bit (0-2), on a 16-bit bus
// W the word index (bits 4 up) and c the bit of the word (0-3).
inline std::vector<uint8_t> Code3(const uint8_t* d, bool wide) {
    const Parities p = ParitiesOf(d, 512);
    const int y = wide ? 4 : 3;
    auto Y = [&](int k) { return p.Odd(y + k); };
    auto Yn = [&](int k) { return p.Even(y + k); };
    auto C = [&](int k) { return p.Odd(k); };
    auto Cn = [&](int k) { return p.Even(k); };
    if (!wide) {
        return {uint8_t(~Pack({Y(5), Yn(5), Y(4), Yn(4), Y(3), Yn(3), Y(2), Yn(2)})),
                uint8_t(~Pack({C(0), Cn(0), Y(8), Yn(8), Y(7), Yn(7), Y(6), Yn(6)})),
                uint8_t(~Pack({Y(1), Yn(1), Y(0), Yn(0), C(2), Cn(2), C(1), Cn(1)}))};
    }
    return {uint8_t(~Pack({Y(5), Yn(5), Y(4), Yn(4), Y(3), Yn(3), Y(2), Yn(2)})),
            uint8_t(~Pack({C(1), Cn(1), C(0), Cn(0), Y(7), Yn(7), Y(6), Yn(6)})),
            uint8_t(~Pack({Y(1), Yn(1), Y(0), Yn(0), C(3), Cn(3), C(2), Cn(2)}))};
}

// The 3-byte code of 512 bytes as the XSR partition scheme computes it:
// e0 = A7 A7' A6 A6' A5 A5' A4' A4, e1 = A11 A11' .. A8 A8', e2 = A3' A3 A2
// A2' A1 A1' A0 A0' (Aj odd(j), Aj' even(j)), complemented, over the bytes
// as given.
inline std::vector<uint8_t> CodeGenM(const uint8_t* d) {
    const Parities p = ParitiesOf(d, 512);
    auto A = [&](int j) { return p.Odd(j); };
    auto An = [&](int j) { return p.Even(j); };
    return {uint8_t(~Pack({A(7), An(7), A(6), An(6), A(5), An(5), An(4), A(4)})),
            uint8_t(~Pack({A(11), An(11), A(10), An(10), A(9), An(9), A(8), An(8)})),
            uint8_t(~Pack({An(3), A(3), A(2), An(2), A(1), An(1), A(0), An(0)}))};
}

// ---- Layout -----------------------------------------------------------------------------

// The six special blocks of one socket and its replacements: from the RBA
// start up the two blank blocks and the UPCB pair, from the last block down
// the LPCB pair; locked-area bad blocks (from lockedFirst up) take the good
// blocks below the LPCB pair, unlocked-area ones those above the UPCB pair.
struct Layout6 {
    uint32_t special[6] = {};  // RBA 1, RBA 2, UPCB 1, UPCB 2, LPCB 1, LPCB 2
    std::map<uint32_t, uint32_t> repl;
};
inline Layout6 Layout6Of(const std::vector<uint32_t>& bad, uint32_t unlocked, uint32_t rbaStart,
                         uint32_t lockedFirst = 0, uint32_t devBlocks = sj::kDevBlocks) {
    auto isBad = [&](uint32_t b) { return sj::IsBad(bad, b); };
    Layout6 l;
    uint32_t down = devBlocks - 1;
    for (int i = 4; i < 6; ++i) {
        while (isBad(down)) --down;
        l.special[i] = down--;
    }
    uint32_t up = rbaStart;
    for (int i = 0; i < 4; ++i) {
        while (isBad(up)) ++up;
        l.special[i] = up++;
    }
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t b : sorted) {
        if (b < lockedFirst) continue;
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
inline uint32_t PhysicalOf(const Layout6& l, uint32_t p) {
    auto it = l.repl.find(p);
    return it == l.repl.end() ? p : it->second;
}

// ---- Pages --------------------------------------------------------------------------------

inline void LE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void LE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
using Sector = std::vector<uint8_t>;  // 512 bytes

inline Sector ControlSector(const char* sig, uint32_t block) {
    Sector s(512, 0xFF);
    std::memcpy(s.data(), sig, 8);
    LE16(&s[8], 1);
    LE16(&s[10], block);
    std::fill(s.begin() + 12, s.begin() + 20, 0x00);
    return s;
}
// Sector j of a map of the bad blocks first <= b < end: the header, then
// entries 127 j to 127 j + 126 (block, replacement - rbaStart).
inline Sector MapSector(const std::map<uint32_t, uint32_t>& repl, uint32_t first, uint32_t end,
                        uint32_t rbaStart, uint32_t j, const uint8_t head[4]) {
    Sector s(512, 0xFF);
    std::memcpy(s.data(), head, 4);
    uint32_t n = 0;
    for (const auto& [b, r] : repl) {
        if (b < first || b >= end) continue;
        if (n / 127 == j) {
            LE16(&s[4 + 4 * (n % 127)], b);
            LE16(&s[6 + 4 * (n % 127)], r - rbaStart);
        }
        ++n;
    }
    return s;
}
struct Part {
    uint32_t id, attribute, start, length;
};
inline Sector PartSector(const char sig[8], uint32_t version, uint32_t count,
                         const std::vector<Part>& parts, uint8_t fill) {
    Sector s(512, fill);
    std::memcpy(s.data(), sig, 8);
    LE32(&s[8], version);
    LE32(&s[12], count);
    for (size_t i = 0; i < parts.size(); ++i) {
        LE32(&s[16 + 16 * i], parts[i].id);
        LE32(&s[20 + 16 * i], parts[i].attribute);
        LE32(&s[24 + 16 * i], parts[i].start);
        LE32(&s[28 + 16 * i], parts[i].length);
    }
    return s;
}

// "Partition <n> ID", "Attribute", "Start" and "Length" of partitions 1 on.
inline void PartitionsSet(sim::SimHost& h, const std::vector<Part>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string p = "Partition " + std::to_string(i + 1) + " ";
        h.SettingSet(p + "ID", parts[i].id);
        h.SettingSet(p + "Attribute", parts[i].attribute);
        h.SettingSet(p + "Start", parts[i].start);
        h.SettingSet(p + "Length", parts[i].length);
    }
}

// A page of 2048 main bytes from four sectors and four 16-byte chunks.
inline sj::Page Assembled(const Sector* sectors[4], const std::vector<uint8_t> chunks[4]) {
    sj::Page p(sj::kPageBytes, 0xFF);
    for (int i = 0; i < 4; ++i) {
        if (sectors[i] != nullptr) std::copy(sectors[i]->begin(), sectors[i]->end(), &p[512 * i]);
        std::copy(chunks[i].begin(), chunks[i].end(), &p[2048 + 16 * i]);
    }
    return p;
}
// A large page's chunk: FF FF FF FF FF FE FF FF, code at byte 8, then 0xFF.
inline std::vector<uint8_t> Chunk(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> c = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    c.resize(16, 0xFF);
    std::copy(code.begin(), code.end(), c.begin() + 8);
    return c;
}
inline const std::vector<uint8_t> kBlankChunk(16, 0xFF);

// ---- Refusals ------------------------------------------------------------------------

// One setting that a job must not get through: what it shows, the setting,
// its value and the refusal's message.
struct BadSetting {
    const char* what;
    const char* setting;
    uint32_t value;
    const char* message;
};
// Each case on an erase and program job of the scheme with the base
// settings: refused at Initialize before anything is written.
inline void ExpectEachRefused(uint32_t id, const std::map<std::string, uint32_t>& base,
                              const std::vector<BadSetting>& cases) {
    for (const BadSetting& c : cases) {
        SCOPED_TRACE(c.what);
        sim::runner::Job job;
        job.Set("Bad block handling type", id);
        for (const auto& [name, value] : base) job.Set(name, value);
        job.Set(c.setting, c.value);
        job.image = sj::PatternImage(4, id, {0});
        job.ops = {sim::runner::OpKind::Erase, sim::runner::OpKind::Program};
        gbbm_e2e::ExpectRefusedAtInitialize(job, c.message);
    }
}

}  // namespace xsr_e2e
