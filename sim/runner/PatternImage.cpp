#include "sim/runner/PatternImage.h"

#include <algorithm>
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

std::vector<uint8_t> PatternImage(uint32_t blocks, const std::set<uint32_t>& erased) {
    std::vector<uint8_t> img = PatternImage(blocks);
    const size_t blockBytes = size_t(kPagesPerBlock) * (kMainBytes + kSpareBytes);
    for (uint32_t b : erased) {
        if (b < blocks)
            std::fill(img.begin() + b * blockBytes, img.begin() + (b + 1) * blockBytes, 0xFF);
    }
    return img;
}

std::set<uint32_t> BlockListParse(const std::string& text, uint32_t blocks) {
    std::set<uint32_t> out;
    auto number = [&](const std::string& s) {
        if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("'" + text + "' is not a list of blocks like 6-11,17");
        const uint32_t v = uint32_t(std::stoul(s));
        if (v >= blocks)
            throw std::invalid_argument("block " + s + " of '" + text + "' is past the image's " +
                                        std::to_string(blocks) + " blocks");
        return v;
    };
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t dash = item.find('-');
        const uint32_t lo = number(item.substr(0, dash));
        const uint32_t hi = dash == std::string::npos ? lo : number(item.substr(dash + 1));
        for (uint32_t b = std::min(lo, hi); b <= std::max(lo, hi); ++b) out.insert(b);
        at = comma + 1;
    }
    return out;
}

void WritePatternImage(uint32_t blocks, const std::string& path,
                       const std::set<uint32_t>& erased) {
    const std::vector<uint8_t> img = PatternImage(blocks, erased);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace runner
}  // namespace sim
