// What the scheme-level tests of the relocation-table schemes share around
// the scheme fixture: the image's own page, the table page a socket gets,
// and the 16-bit form of this device.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/SchemeFixture.h"

namespace nrref {

inline std::vector<uint8_t> ImagePage(const testsupport::SchemeFixture& fx, uint32_t block,
                                      uint32_t page) {
    std::vector<uint8_t> out(fx.geometry.PageBytes());
    for (size_t i = 0; i < out.size(); ++i) out[i] = fx.ImageByte(fx.PageOffset(block, page) + i);
    return out;
}

// The last page of block 0 as the scheme hands it to socket entry s.
inline std::vector<uint8_t> TablePageOf(testsupport::SchemeFixture& fx, int s) {
    fx.WindowBlocks(0, 1);
    const testsupport::PageData d = fx.PageGet(0, fx.geometry.pages_per_blk - 1);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint8_t* p = d.ForSocket(s);
    return std::vector<uint8_t>(p, p + fx.geometry.PageBytes());
}

// The same page bytes on a 16-bit bus: 1024 + 32 words.
inline void SixteenBit(testsupport::SchemeFixture& fx) {
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
}

}  // namespace nrref
