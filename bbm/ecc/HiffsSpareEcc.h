// The check bytes of the spare-area information bytes of a HiFFS map page.
//
// Six bytes (spare bytes 2 to 7 of the page) give three check bytes:
//   check[0], check[1]: the line and column parity code of the six bytes,
//     every bit complemented, as the library's term tables state it
//     (ecc::HammingCode over ecc::BitAddressParity; address bits 0..2 are
//     the bit number, 3..5 the byte index):
//       check[0] = ~odd(5) ~even(5) ~odd(4) ~even(4) ~odd(3) ~even(3) ~odd(2) ~even(2)
//       check[1] = ~odd(1) ~even(1) ~odd(0) ~even(0) 1 1 1 1          (bit 7 first)
//   check[2]: the number of zero bits in the six bytes (0 to 48).
// Six erased bytes (0xFF) give FF FF 00, and so do six bytes of 0x00 in
// the first two bytes (their count is then 48).
#pragma once
#include <cstdint>

namespace ecc {

void HiffsSpareEcc(const uint8_t six[6], uint8_t check[3]);

}  // namespace ecc
