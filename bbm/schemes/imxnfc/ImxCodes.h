// The codes of the i.MX boot control pages, as calls of the codec library.
//
// Boot ROM pages carry the controller's BCH-8 code: a binary BCH code over
// GF(2^13) (x^13 + x^4 + x^3 + x + 1) correcting 8 bit errors, 13 parity
// bytes per chunk, the message fed from bit 0 of its first byte and the
// parity stored the same way (bit 0 of byte 0 is the highest parity bit).
// The firmware configuration block carries a Hamming (13,8) parity byte for
// each of its bytes and a one's-complement byte-sum checksum.
#pragma once
#include <cstdint>

namespace imxcodes {

constexpr uint32_t kBch8EccBytes = 13;

// The 13 BCH-8 parity bytes of a chunk: len 522 (the first chunk of a page,
// with the 10 metadata bytes before its data) or 512.
void Bch8Chunk(const uint8_t* msg, uint32_t len, uint8_t ecc[kBch8EccBytes]);

// The Hamming (13,8) parity of one byte (bits 0..4; bits 5..7 zero).
uint8_t FcbParity(uint8_t d);

// One's complement of the sum of the unsigned bytes data[start .. start+count-1],
// lowest byte first in out[0..3].
uint32_t CheckSum(const uint8_t* data, uint8_t* out, int start, int count);

}  // namespace imxcodes
