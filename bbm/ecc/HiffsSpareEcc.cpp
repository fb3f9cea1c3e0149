/*
 * Computes three check bytes over six bytes: the parity code fills the first two through its term
 * table, and a bit count fills the third.
 */
#include "bbm/ecc/HiffsSpareEcc.h"

#include "bbm/ecc/Hamming.h"

namespace ecc {

namespace {

constexpr HTerm kTerms[16] = {HNot(HOdd(5)), HNot(HEven(5)), HNot(HOdd(4)), HNot(HEven(4)),
                              HNot(HOdd(3)), HNot(HEven(3)), HNot(HOdd(2)), HNot(HEven(2)),
                              HNot(HOdd(1)), HNot(HEven(1)), HNot(HOdd(0)), HNot(HEven(0)),
                              HOne,          HOne,           HOne,          HOne};
constexpr HammingCode kCode(kTerms, 2);

}  // namespace

void HiffsSpareEcc(const uint8_t six[6], uint8_t check[3]) {
    kCode.Pack(BitAddressParity(six, 6), BitParity{}, check);
    uint32_t ones = 0;
    for (int i = 0; i < 6; ++i) ones += uint32_t(__builtin_popcount(six[i]));
    // Six bytes hold 48 bits, so taking away the set ones leaves 0 to 48.
    check[2] = uint8_t(48 - ones);
}

}  // namespace ecc
