// The remap-table page of the BCM reserved-style scheme worked from its
// rules: big-endian header (signature 0x8192A5A7, consumed reserve blocks,
// next reserve block), the (bad, replacement) pairs, zeros, the spare area
// 0xFF with the 13-bit-field BCH-4 code of each 512-byte sector and nine
// 0xFF bytes at spare 16i + 9, through the codec library's bit-serial
// reference.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/ReedSolomon.h"

namespace rbaref {

struct Table {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // listed below the table block
    uint32_t consumed, next;
};

inline void PutBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

inline std::vector<uint8_t> Page(const Table& x, uint32_t mainBytes = 2048,
                                 uint32_t spareBytes = 64) {
    std::vector<uint8_t> pg(mainBytes + spareBytes, 0x00);
    PutBE32(&pg[0], 0x8192A5A7u);
    PutBE32(&pg[4], x.consumed);
    PutBE32(&pg[8], x.next);
    for (size_t j = 0; j < x.pairs.size(); ++j) {
        PutBE32(&pg[12 + 8 * j], x.pairs[j].first);
        PutBE32(&pg[16 + 8 * j], x.pairs[j].second);
    }
    std::fill(pg.begin() + mainBytes, pg.end(), 0xFF);
    size_t count = 0;
    const ecc::BchSpec spec = ecc::BchNamedCodes(&count)[size_t(ecc::BchCodeId::kRba4Bcm)].spec;
    for (uint32_t i = 0; i < mainBytes / 512; ++i) {
        std::vector<uint8_t> msg(pg.begin() + 512 * i, pg.begin() + 512 * (i + 1));
        msg.insert(msg.end(), 9, 0xFF);
        EXPECT_TRUE(
            ecc::BchReferenceEncode(spec, msg.data(), msg.size(), &pg[mainBytes + 16 * i + 9]));
    }
    return pg;
}

// The little-endian table (signature 0x8192A5A6) spread over the 528-byte
// chunks of a 2048 + 64-byte page: 512 table bytes, six 0xFF, the 10-byte
// Reed-Solomon code.
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> ChunkedPage(uint32_t consumed, uint32_t next,
                                        const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::vector<uint8_t> t(2048, 0x00);
    PutLE32(&t[0], 0x8192A5A6u);
    PutLE32(&t[4], consumed);
    PutLE32(&t[8], next);
    for (size_t j = 0; j < pairs.size(); ++j) {
        PutLE32(&t[12 + 8 * j], pairs[j].first);
        PutLE32(&t[16 + 8 * j], pairs[j].second);
    }
    std::vector<uint8_t> raw(2112, 0xFF);
    for (uint32_t i = 0; i < 4; ++i) {
        std::copy(t.begin() + 512 * i, t.begin() + 512 * (i + 1), raw.begin() + 528 * i);
        ecc::Calculate_ECC(&raw[528 * i], &raw[528 * i + 512]);
    }
    return raw;
}

}  // namespace rbaref
