// Arithmetic checksums of records and spare areas.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecc {

// Sum, modulo 2^32, of `words` little-endian 32-bit words starting at data
// (the map-sector checksum sums the 127 words before it).
uint32_t Sum32LE(const uint8_t* data, size_t words);

// Sum, modulo 2^16, of `words` little-endian 16-bit words starting at data
// (the spare-area sum of words 0 .. S/2 - 2).
uint16_t Sum16LE(const uint8_t* data, size_t words);

// Sum, modulo 2^32, of the unsigned bytes data[0 .. n-1].
uint32_t SumBytes(const uint8_t* data, size_t n);

// One's complement of SumBytes of data[start .. start+count-1], stored
// lowest byte first in out[0..3] (the boot-block checksum: 508 bytes of 0x00
// give FF FF FF FF, of 0xFF give FB 05 FE FF). Returns the value.
uint32_t ComputeCheckSum_IMX28(const uint8_t* data, uint8_t* out, int start, int count);

// For each of the len / 4 groups g0 g1 g2 g3 (g3 unused) S += (g1 << 16) |
// (g0 << 8) | g2; then while S has bits above bit 15, S = (S & 0xFFFF) |
// (S >> 16) (an OR, not a sum); the result is ~S (its upper half is always
// 0xFFFF). Callers store it lowest byte first.
uint32_t CalculateChecksumI4(const uint8_t* data, uint32_t len);

}  // namespace ecc
