// The raw page of the i.MX6 BCH engine with the 4-bit code, as the boot ROM
// reads a page the engine did not write itself.
//
// The raw page is a stream of 4-bit nibbles, the low nibble of each byte
// first: chunk 0 (the 10 metadata bytes and main bytes 0..511, 1044
// nibbles), its 13 parity nibbles (52 bits of BCH over GF(2^13), t = 4),
// then for each further 512-byte chunk its 1024 nibbles and 13 parity
// nibbles, then 0xFF to the end of the page. The first spare byte (raw
// offset D, where the device's bad-block mark is read) falls inside the last
// chunk; it must read 0xFF on a good block, so the two nibbles that would
// land there (the high nibble of main byte M and the low nibble of main byte
// M + 1) go into metadata byte 0 instead, and the last chunk's parity is
// computed with those two nibbles set to 1111.
#pragma once
#include <cstdint>

namespace imx6bch4 {

// The work buffers of a page build hold this many bytes each.
constexpr uint32_t kWorkBytes = 8192;
// Parity nibbles of one chunk.
constexpr uint32_t kParityNibbles = 13;

// Where the nibble stream ends, in bytes (10 + 518.5 chunks, rounded up).
uint32_t StreamBytes(uint32_t mainBytes);
// Whether a page of mainBytes main bytes and pageBytes bytes in all can be
// built: an even number of 512-byte chunks, the stream inside the page and
// the page inside the work buffers.
bool GeometryFits(uint32_t mainBytes, uint32_t pageBytes);
// Whether the marker offset M lies in the last chunk, with M + 1 too.
bool MarkerOffsetFits(uint32_t mainBytes, uint32_t markerOffset);

// The raw page of pageBytes bytes from the composed page src (metadata in
// bytes 0..9, main area in bytes 10..mainBytes + 9); raw and src must not
// overlap. The geometry and marker offset must fit (checked above).
void RawPageBuild(const uint8_t* src, uint8_t* raw, uint32_t mainBytes, uint32_t pageBytes,
                  uint32_t markerOffset);

}  // namespace imx6bch4
