// The block-0 pages of "Skip With Block0 BBT" worked out for the tests from
// the layout rules: raw pages of 12 metadata bytes and 512-byte chunks each
// followed by 13 parity bytes (BCH over GF(2^13), t = 8, bit 0 of each byte
// first both ways, chunk 0 coded with the metadata), the table in the main
// data: the count at main bytes 24..27, then one byte per block (0xA5 bad).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bbm/ecc/Bch.h"

namespace block0ref {

using Page = std::vector<uint8_t>;

inline void Bch8(const uint8_t* msg, size_t len, uint8_t* out) {
    const ecc::BchSpec spec{13, 0x201B, 8, int(len), ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst};
    ASSERT_TRUE(ecc::BchReferenceEncode(spec, msg, len, out));
}

// Table page `page` built on the image's raw page for a socket with these
// bad blocks.
inline Page TablePage(Page raw, uint32_t page, const std::vector<uint32_t>& bad,
                      uint32_t devBlocks = 2048, uint32_t mainBytes = 2048) {
    std::vector<uint8_t> map(devBlocks, 0xFF);
    for (uint32_t b : bad) map.at(b) = 0xA5;
    // Main byte j of the page sits at raw byte 12 + 525 (j / 512) + j % 512.
    auto mainAt = [](uint32_t j) { return 12 + 525 * (j / 512) + j % 512; };
    if (page == 0) {
        for (uint32_t i = 0; i < 4; ++i) raw[mainAt(24 + i)] = uint8_t(bad.size() >> (8 * i));
        for (uint32_t i = 0; i < std::min(mainBytes - 28, devBlocks); ++i)
            raw[mainAt(28 + i)] = map[i];
    } else {
        const uint32_t first = page * mainBytes - 28;
        for (uint32_t i = 0; i < std::min(mainBytes, devBlocks - first); ++i)
            raw[mainAt(i)] = map[first + i];
    }
    for (uint32_t k = 0; k < mainBytes / 512; ++k) {
        if (k == 0)
            Bch8(raw.data(), 524, raw.data() + 524);
        else
            Bch8(raw.data() + 12 + 525 * k, 512, raw.data() + 524 + 525 * k);
    }
    return raw;
}

}  // namespace block0ref
