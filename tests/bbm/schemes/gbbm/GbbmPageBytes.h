// The bytes the GBBM and XSR schemes hand out for their control pages, copied
// from the scheme fixture, and the bytes those pages should hold, built from
// the page layout: page-control and block-map sectors (gbbm/GbbmPages.h), the
// partition record (gbbm/XsrPartInfo.h) and the spare bytes of a 512-byte
// page on an 8-bit bus.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "tests/support/SchemeFixture.h"

namespace gbbm_test {

using ByteVec = std::vector<uint8_t>;

inline ByteVec Bytes(const uint8_t* p, size_t n) { return ByteVec(p, p + n); }

inline void PutLe16(ByteVec& v, size_t at, uint32_t x) {
    v.at(at) = uint8_t(x);
    v.at(at + 1) = uint8_t(x >> 8);
}

inline void PutLe32(ByteVec& v, size_t at, uint32_t x) {
    for (size_t i = 0; i < 4; ++i) v.at(at + i) = uint8_t(x >> (8 * i));
}

// Bytes [from, from + n) of page `page` of logical block `block` as socket
// entry s gets it, copied: a scheme builds the next page in the same buffer.
inline ByteVec PageBytes(testsupport::SchemeFixture& fx, uint32_t block, uint32_t page, int s,
                         size_t from, size_t n) {
    const uint8_t* p = fx.PageGet(block, page).ForSocket(s);
    if (p == nullptr) return {};
    return Bytes(p + from, n);
}

// A 512-byte sector with a page-control record: the 8-character signature,
// 1 and the block (16 bits each), eight 0x00 bytes, then 0xFF.
inline ByteVec ControlSector(const char* signature, uint32_t block) {
    ByteVec s(512, 0xFF);
    for (size_t i = 0; i < 8; ++i) s[i] = uint8_t(signature[i]);
    PutLe16(s, 8, 1);
    PutLe16(s, 10, block);
    for (size_t i = 12; i < 20; ++i) s[i] = 0x00;
    return s;
}

// A 512-byte block-map sector: the header, then per entry the bad block
// and its replacement less the RBA start (16 bits each), then 0xFF.
inline ByteVec MapSector(const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                         const ByteVec& header = {0xFE, 0xFC, 0x01, 0x00}) {
    ByteVec s(512, 0xFF);
    std::copy(header.begin(), header.end(), s.begin());
    size_t at = 4;
    for (const auto& [block, offset] : entries) {
        PutLe16(s, at, block);
        PutLe16(s, at + 2, offset);
        at += 4;
    }
    return s;
}

struct PartRecord {
    uint32_t id, attribute, start, length;
};

// A 512-byte partition-record sector: the 8-byte signature, the version and
// the count (32 bits each), the records, then `fill` to the sector's end.
inline ByteVec PartitionSector(const ByteVec& signature, uint32_t version, uint32_t count,
                               const std::vector<PartRecord>& records, uint8_t fill) {
    ByteVec s(512, fill);
    std::copy(signature.begin(), signature.end(), s.begin());
    PutLe32(s, 8, version);
    PutLe32(s, 12, count);
    size_t at = 16;
    for (const PartRecord& r : records) {
        PutLe32(s, at, r.id);
        PutLe32(s, at + 4, r.attribute);
        PutLe32(s, at + 8, r.start);
        PutLe32(s, at + 12, r.length);
        at += 16;
    }
    return s;
}

inline const ByteVec kXsrParti = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};

// The 16 spare bytes of a 512-byte page on an 8-bit bus beside `main`: the
// three-byte page address (none in the locked map's form), FE FF FF, the
// not-inverted code of the 512 main bytes, 00 00, then 0xFF.
inline ByteVec SmallSpare(const ByteVec& main, std::optional<uint32_t> address) {
    ByteVec s;
    if (address) s = {uint8_t(*address), uint8_t(*address >> 8), uint8_t(*address >> 16)};
    EccGen3(main.data(), false);
    s.insert(s.end(), {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00, 0x00});
    s.resize(16, 0xFF);
    return s;
}

// main followed by spare.
inline ByteVec Page(ByteVec main, const ByteVec& spare) {
    main.insert(main.end(), spare.begin(), spare.end());
    return main;
}

}  // namespace gbbm_test
