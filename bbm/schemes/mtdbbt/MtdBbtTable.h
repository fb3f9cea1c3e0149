// The Linux MTD bad-block table as the table schemes write it: two bits per
// block, block b in byte b / 4 at bits 2 (b mod 4) and 2 (b mod 4) + 1
// (bit 0 the least significant); 11 = good, 00 = bad. The main table carries
// the signature "Bbt0", the mirror "1tbB", each followed by the version byte.
// Where a scheme puts signature, version and codes in the page is its own.
#pragma once
#include <cstdint>

namespace mtdbbt {

constexpr uint8_t kMainSignature[4] = {0x42, 0x62, 0x74, 0x30};    // "Bbt0"
constexpr uint8_t kMirrorSignature[4] = {0x31, 0x74, 0x62, 0x42};  // "1tbB"
constexpr uint8_t kVersion = 1;

// Bytes of the table of a device of `blocks` blocks (block b in byte b / 4).
constexpr uint32_t TableBytes(uint32_t blocks) { return blocks / 4 + (blocks % 4 != 0 ? 1 : 0); }

// The mask that clears the two bits of block b in its byte.
constexpr uint8_t BadMask(uint32_t block) { return uint8_t(~(0x03u << (2 * (block % 4)))); }

// Writes block b as bad into the table; answers the byte index.
inline uint32_t MarkBad(uint8_t* table, uint32_t block) {
    const uint32_t at = block / 4;
    table[at] = uint8_t(table[at] & BadMask(block));
    return at;
}

// The signature of the main table (main) or of the mirror.
inline const uint8_t* Signature(bool main) { return main ? kMainSignature : kMirrorSignature; }

}  // namespace mtdbbt
