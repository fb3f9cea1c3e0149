// The relocation table page of the PXA3xx boot ROM as the tests expect it,
// worked out from the layout's rules alone: the targets counted over the
// bad-block list, the table bytes in either bus form, and where the table
// page's codes go in its spare area.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/Hamming.h"

namespace nrref {

using Page = std::vector<uint8_t>;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMain = 2048;

inline bool Listed(const std::vector<uint32_t>& bad, uint32_t b) {
    return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// The c-th (from 1) block below `next` that is not in `bad`, counting down.
inline uint32_t Down(const std::vector<uint32_t>& bad, uint32_t c, uint32_t next) {
    uint32_t seen = 0;
    for (int64_t b = int64_t(next) - 1; b >= 0; --b)
        if (!Listed(bad, uint32_t(b)) && ++seen == c) return uint32_t(b);
    return kNone;
}

// The c-th (from 1) block at or above `start` that is not in `bad`.
inline uint32_t Up(const std::vector<uint32_t>& bad, uint32_t c, uint32_t start) {
    uint32_t seen = 0;
    for (uint64_t b = start; b < 0x100000000ull; ++b)
        if (!Listed(bad, uint32_t(b)) && ++seen == c) return uint32_t(b);
    return kNone;
}

// One table entry as written: the bad block and the "to" value.
using Entry = std::pair<uint32_t, uint32_t>;

// The downward entries of an ascending list: bad blocks at or above
// next - r (and those without a target) show 0xFFFF.
inline std::vector<Entry> EntriesDown(const std::vector<uint32_t>& bad, uint32_t next, uint32_t r) {
    std::vector<Entry> out;
    for (uint32_t j = 0; j < bad.size(); ++j) {
        const uint32_t t = Down(bad, j + 1, next);
        out.push_back({bad[j], bad[j] >= next - r || t == kNone ? 0xFFFF : t});
    }
    return out;
}

// One 16-bit value: low byte first on an 8-bit bus, high byte first on a
// 16-bit bus.
inline void Put16(uint8_t* at, uint32_t v, bool sixteen) {
    at[sixteen ? 1 : 0] = uint8_t(v);
    at[sixteen ? 0 : 1] = uint8_t(v >> 8);
}

// The image's page with the table over its first 4 + 4r bytes.
inline Page Table(Page page, const std::vector<Entry>& entries, uint32_t r, bool sixteen = false) {
    std::fill(page.begin(), page.begin() + 4 + 4 * r, 0xFF);
    Put16(&page[0], 0x524E, sixteen);
    Put16(&page[2], uint32_t(entries.size()), sixteen);
    for (size_t j = 0; j < entries.size(); ++j) {
        Put16(&page[4 + 4 * j], entries[j].first, sixteen);
        Put16(&page[6 + 4 * j], entries[j].second, sixteen);
    }
    return page;
}

// Where code byte i goes among the six on a 16-bit bus.
constexpr int kBusOrder[6] = {1, 0, 3, 2, 5, 4};

// The 6-byte code of every 512 bytes at spare 40 + 6k, pairs exchanged on a
// 16-bit bus unless inOrder.
inline void Code6(Page& page, bool sixteen, bool inOrder = false) {
    for (uint32_t k = 0; k < kMain / 512; ++k) {
        uint8_t code[6];
        ecc::ECC_Monahans_6BYTE(&page[512 * k], code, sixteen ? 2 : 1);
        for (int i = 0; i < 6; ++i)
            page[kMain + 40 + 6 * k + i] = code[sixteen && !inOrder ? kBusOrder[i] : i];
    }
}

// The Atmel pair of 3-byte codes of every 512 bytes at spare 40 + 6k.
inline void CodeAtmel(Page& page, bool sixteen, bool inOrder) {
    for (uint32_t k = 0; k < kMain / 512; ++k) {
        uint8_t code[6];
        ecc::ECC_Monahans_2_3BByte(&page[512 * k], code);
        for (int i = 0; i < 6; ++i)
            page[kMain + 40 + 6 * k + i] = code[sixteen && !inOrder ? kBusOrder[i] : i];
    }
}

// Spare bytes 16k + 8 .. 16k + 15 of every piece erased.
inline void InternalClear(Page& page) {
    for (uint32_t k = 0; k < kMain / 512; ++k)
        std::fill(page.begin() + kMain + 16 * k + 8, page.begin() + kMain + 16 * k + 16, 0xFF);
}

// The boot-ROM code of `covered` (2080 bytes), reversed into spare 32..61.
inline void BootRom(Page& page, const uint8_t* covered, bool sixteen) {
    uint8_t code[30];
    CalBootRomEcc(covered, code);
    for (int j = 0; j < 15; ++j) {
        if (sixteen) {
            page[kMain + 32 + 2 * j] = code[28 - 2 * j];
            page[kMain + 33 + 2 * j] = code[29 - 2 * j];
        } else {
            page[kMain + 32 + 2 * j] = code[29 - 2 * j];
            page[kMain + 33 + 2 * j] = code[28 - 2 * j];
        }
    }
}

}  // namespace nrref
