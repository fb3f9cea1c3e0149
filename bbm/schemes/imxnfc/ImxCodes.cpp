#include "bbm/schemes/imxnfc/ImxCodes.h"

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/Checksum.h"
#include "bbm/ecc/Hamming.h"

namespace imxcodes {

namespace {

// The controller's code over a chunk of `bytes` message bytes: GF(2^13),
// t = 8, fed and packed from bit 0 of each byte.
const ecc::BchCode& Bch8(int bytes) {
    static const ecc::BchCode first(
        ecc::BchSpec{13, 0x201B, 8, 522, ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst});
    static const ecc::BchCode other(
        ecc::BchSpec{13, 0x201B, 8, 512, ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst});
    return bytes == 522 ? first : other;
}

}  // namespace

void Bch8Chunk(const uint8_t* msg, uint32_t len, uint8_t ecc[kBch8EccBytes]) {
    Bch8(len == 522 ? 522 : 512).Encode(msg, ecc);
}

uint8_t FcbParity(uint8_t d) { return ecc::Parity13_8(d); }

uint32_t CheckSum(const uint8_t* data, uint8_t* out, int start, int count) {
    return ecc::ComputeCheckSum_IMX28(data, out, start, count);
}

}  // namespace imxcodes
