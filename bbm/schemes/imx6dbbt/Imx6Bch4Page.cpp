/*
 * Builds the raw page as one run of nibbles. The two Fits functions state the conditions that
 * RawPageBuild relies on without testing them. Since each chunk adds 13 parity nibbles, every
 * second chunk starts in the middle of a byte, and NibbleStream hides that shift.
 */
#include "bbm/schemes/imx6dbbt/Imx6Bch4Page.h"

#include <cstring>

#include "bbm/ecc/BchImx.h"

namespace imx6bch4 {

namespace {

constexpr uint32_t kChunk = 512;
constexpr uint32_t kMeta = 10;

// Writes nibbles into a byte buffer, low nibble first.
class NibbleStream {
public:
    explicit NibbleStream(uint8_t* out) : out_(out) {}
    // Replaces one half of the current byte and keeps the other, so the output needs no clearing
    // beforehand.
    void Put(uint8_t nibble) {
        uint8_t& b = out_[pos_ / 2];
        if (pos_ % 2 == 0)
            b = uint8_t((b & 0xF0) | (nibble & 0x0F));
        else
            b = uint8_t((b & 0x0F) | (nibble << 4));
        ++pos_;
    }
    void Bytes(const uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            Put(p[i] & 0x0F);
            Put(uint8_t(p[i] >> 4));
        }
    }
    // The 52 parity bits: bytes 0..5 and the low nibble of byte 6.
    void Parity(const uint8_t* ecc) {
        Bytes(ecc, 6);
        Put(ecc[6] & 0x0F);
    }
    uint32_t Nibbles() const { return pos_; }

private:
    uint8_t* out_;
    uint32_t pos_ = 0;
};

}  // namespace

// For 2048 main bytes: 20 + 4 * 1037 = 4168 nibbles, or 2084 bytes, which fits a 2112-byte page.
uint32_t StreamBytes(uint32_t mainBytes) {
    const uint32_t n = mainBytes / kChunk;
    const uint32_t nibbles = 2 * kMeta + n * (2 * kChunk + kParityNibbles);
    return (nibbles + 1) / 2;
}

// An even chunk count puts the last chunk's data half a byte out of step, which is why the mark
// byte spans two main bytes. Chunk 0 has no mark handling, hence at least two chunks.
bool GeometryFits(uint32_t mainBytes, uint32_t pageBytes) {
    const uint32_t n = mainBytes / kChunk;
    return n >= 2 && n % 2 == 0 && mainBytes % kChunk == 0 && pageBytes <= kWorkBytes &&
           StreamBytes(mainBytes) <= pageBytes && mainBytes < pageBytes;
}

bool MarkerOffsetFits(uint32_t mainBytes, uint32_t markerOffset) {
    // The first test keeps mainBytes - kChunk from wrapping.
    return mainBytes >= kChunk && markerOffset >= mainBytes - kChunk &&
           markerOffset + 2 <= mainBytes;
}

void RawPageBuild(const uint8_t* src, uint8_t* raw, uint32_t mainBytes, uint32_t pageBytes,
                  uint32_t markerOffset) {
    const uint32_t n = mainBytes / kChunk;
    const uint8_t* main = src + kMeta;
    const uint32_t m = markerOffset;
    uint8_t chunk[kMeta + kChunk];
    uint8_t ecc[8];
    NibbleStream out(raw);

    // Chunk 0 with the exchange byte in place of metadata byte 0.
    std::memcpy(chunk, src, kMeta + kChunk);
    // With main[m] = 0x5A and main[m + 1] = 0xC3 this is 0x35. The metadata byte 0 passed in src
    // is lost.
    chunk[0] = uint8_t((main[m + 1] & 0x0F) << 4 | main[m] >> 4);
    CalcBCH4ECC7(int(8 * (kMeta + kChunk)), chunk, ecc);
    out.Bytes(chunk, kMeta + kChunk);
    out.Parity(ecc);

    for (uint32_t k = 1; k < n; ++k) {
        const uint8_t* data = main + kChunk * k;
        if (k == n - 1) {
            // The parity sees the bad-block-mark position erased.
            std::memcpy(chunk, data, kChunk);
            const uint32_t at = m - kChunk * k;
            chunk[at] = uint8_t(chunk[at] | 0xF0);
            chunk[at + 1] = uint8_t(chunk[at + 1] | 0x0F);
            CalcBCH4ECC7(int(8 * kChunk), chunk, ecc);
        } else {
            CalcBCH4ECC7(int(8 * kChunk), data, ecc);
        }
        // The stream takes the unmasked data; the masked copy serves only the parity.
        out.Bytes(data, kChunk);
        out.Parity(ecc);
    }
    // Erased behind the stream (a half byte included) and at the mark.
    while (out.Nibbles() < 2 * pageBytes) out.Put(0x0F);
    // Has to come after the stream, which has already written data nibbles here.
    raw[mainBytes] = 0xFF;
}

}  // namespace imx6bch4
