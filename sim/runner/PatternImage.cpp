#include "sim/runner/PatternImage.h"

#include <fstream>
#include <stdexcept>

namespace sim {
namespace runner {

namespace {

constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kTagBytes = 11;

void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

std::vector<uint8_t> PatternImage(uint32_t blocks) {
    if (blocks > kPatternImageMaxBlocks) {
        throw std::invalid_argument("a pattern image has at most " +
                                    std::to_string(kPatternImageMaxBlocks) + " blocks");
    }
    const uint32_t pageBytes = kMainBytes + kSpareBytes;
    std::vector<uint8_t> img(size_t(blocks) * kPagesPerBlock * pageBytes, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
            uint8_t* d = &img[(size_t(b) * kPagesPerBlock + p) * pageBytes];
            const uint16_t block = static_cast<uint16_t>(b);
            const uint8_t page = static_cast<uint8_t>(p);
            d[0] = 'B';
            d[1] = 'L';
            d[2] = 'K';
            PutBE16(d + 3, block);
            d[5] = 'P';
            d[6] = 'G';
            d[7] = page;
            PutBE16(d + 8, static_cast<uint16_t>(~block));
            d[10] = static_cast<uint8_t>(~page);
            uint32_t x = (b << 16) ^ (p << 8) ^ 0x3C6EF372u;
            for (uint32_t i = kTagBytes; i < kMainBytes; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                d[i] = static_cast<uint8_t>(x);
            }
        }
    }
    return img;
}

void WritePatternImage(uint32_t blocks, const std::string& path) {
    const std::vector<uint8_t> img = PatternImage(blocks);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace runner
}  // namespace sim
