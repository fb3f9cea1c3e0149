// The HiFFS block-map sector: the 512 bytes at the start of a map page that
// tell the file system, for every block of its reserved area, whether the
// block holds a map copy, is bad, is free or replaces which bad block.
//
//   0..3     0E C7 B3 5D
//   4..7     a 32-bit word (little-endian) the layout gives
//   8..11    a second 32-bit word (little-endian)
//   12..491  120 entries of 4 bytes (little-endian 32-bit values); entries
//            past the reserved area FF FF FF FF
//   492..507 0
//   508..511 the sum, modulo 2^32, of the 127 little-endian words before it
#pragma once
#include <cstdint>

namespace hiffs {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kEntriesPerSector = 120;
constexpr uint8_t kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};

// Entry values of a reserved block; any other value below 2^24 is the
// number of the bad block the reserved block replaces.
constexpr uint32_t kEntryFree = 0x00FFFFFF;
constexpr uint32_t kEntryMap = 0x00FFFFFC;
constexpr uint32_t kEntryBad = 0x00FFFFF9;
constexpr uint32_t kEntryNone = 0xFFFFFFFF;  // no reserved block behind the entry

// Writes the whole sector: the two words, entries[0 .. count) (at most 120
// of them are used) and FF FF FF FF after them, the zero bytes and the sum.
void MapSectorWrite(uint8_t* sector, uint32_t word4, uint32_t word8, const uint32_t* entries,
                    uint32_t count);

}  // namespace hiffs
