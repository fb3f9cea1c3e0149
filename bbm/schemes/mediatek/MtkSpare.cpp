#include "bbm/schemes/mediatek/MtkSpare.h"

#include "alg/include/BigEndian.h"
#include "bbm/ecc/Checksum.h"
#include "bbm/ecc/Hamming.h"

namespace mtk {

void SetSpareAreaValues(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, bool fsPage,
                        uint32_t value, SpareFamily family, bool writeValue) {
    if (mainBytes == kLargePageMain) {
        if (!fsPage) {
            for (uint32_t i = 0; i < 4; ++i) ecc::GetECCVal(main + 512 * i, spare + 44 + 4 * i);
        } else if (family == SpareFamily::Classic) {
            PutLE32(spare + 4, value);
            ecc::GetECCVal(main, spare + 8);
            ecc::GetECCVal(main + 512, spare + 24);
        } else {
            if (writeValue) PutLE32(spare + 4, value);
            for (uint32_t i = 0; i < 4; ++i) ecc::GetECCVal(main + 512 * i, spare + 8 + 16 * i);
        }
    } else if (!fsPage) {
        ecc::GetECCVal(main, spare + 8);
    } else {
        ecc::GetECCVal(main, spare);
        if (family == SpareFamily::Classic || writeValue) PutLE32(spare + 12, value);
    }
    if (fsPage) return;
    // The sum of the spare words in front of it, once the codes are in place.
    const uint32_t s = SpareLayoutBytes(mainBytes);
    PutLE16(spare + s - 2, ecc::Sum16LE(spare, s / 2 - 1));
}

void SetSpareAreaValues_Ver2(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, bool fsPage,
                             SpareFamily family) {
    const bool large = mainBytes == kLargePageMain;
    uint32_t sectors = large ? 4u : 1u;
    if (large && fsPage && family == SpareFamily::Classic) sectors = 2;
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint32_t d = large ? 8 + 16 * i : 8;
        ecc::make_ecc_256_ECC2(spare + d, main + 512 * i);
        ecc::make_ecc_256_ECC2(spare + d + 3, main + 512 * i + 256);
        if (fsPage) ecc::make_ecc_8_ECC2(spare + d + 6, spare + d - 8);
    }
}

}  // namespace mtk
