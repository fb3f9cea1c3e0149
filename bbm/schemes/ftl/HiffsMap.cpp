#include "bbm/schemes/ftl/HiffsMap.h"

#include <cstring>

#include "bbm/ecc/Checksum.h"

namespace hiffs {

namespace {

void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

void MapSectorWrite(uint8_t* sector, uint32_t word4, uint32_t word8, const uint32_t* entries,
                    uint32_t count) {
    std::memcpy(sector, kSignature, 4);
    PutLE32(sector + 4, word4);
    PutLE32(sector + 8, word8);
    for (uint32_t j = 0; j < kEntriesPerSector; ++j)
        PutLE32(sector + 12 + 4 * j, j < count ? entries[j] : kEntryNone);
    std::memset(sector + 12 + 4 * kEntriesPerSector, 0, 16);
    PutLE32(sector + 508, ecc::Sum32LE(sector, 127));
}

}  // namespace hiffs
