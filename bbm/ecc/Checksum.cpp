// Arithmetic checksums of records and spare areas.
#include "bbm/ecc/Checksum.h"

#include "alg/include/BigEndian.h"

namespace ecc {

uint32_t Sum32LE(const uint8_t* d, size_t words) {
    uint32_t s = 0;
    for (size_t i = 0; i < words; ++i) s += GetLE32(d + 4 * i);
    return s;
}

uint16_t Sum16LE(const uint8_t* d, size_t words) {
    uint32_t s = 0;
    for (size_t i = 0; i < words; ++i) s += GetLE16(d + 2 * i);
    // Cutting to 16 bits at the end is exact, since a wrap of the 32-bit sum does not touch its
    // low half.
    return static_cast<uint16_t>(s);
}

uint32_t SumBytes(const uint8_t* d, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += d[i];
    return s;
}

uint32_t ComputeCheckSum_IMX28(const uint8_t* data, uint8_t* out, int start, int count) {
    // A zero or negative count sums nothing, and out still receives FF FF FF FF.
    const uint32_t v = ~SumBytes(data + start, count > 0 ? static_cast<size_t>(count) : 0);
    PutLE32(out, v);
    return v;
}

uint32_t CalculateChecksumI4(const uint8_t* d, uint32_t len) {
    uint32_t s = 0;
    // A tail shorter than four bytes is left out. The group 01 02 03 04 gives 0x020103, folds to
    // 0x0103 | 0x02 = 0x0103 and returns 0xFFFFFEFC.
    for (uint32_t i = 0; i + 4 <= len; i += 4)
        s += (uint32_t(d[i + 1]) << 16) | (uint32_t(d[i]) << 8) | d[i + 2];
    while (s > 0xFFFFu) s = (s & 0xFFFFu) | (s >> 16);
    return ~s;
}

}  // namespace ecc
