// The i.MX51 NFC BCH parity worked out bit by bit from the code's rules for
// the tests: the generator given as its coefficient text (x^0 first), the
// data fed as 16-bit little-endian words from bit 15 down with every bit
// inverted, the remainder inverted, then 0xFF (t = 8) or 0xFFF (t = 4)
// below it and the value stored as 16-bit little-endian words, the most
// significant word first.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace mx51ref {

inline const char* Generator(int t) {
    return t == 8 ? "110001001101111100100011101000111000001011100001110010000011000011011110000001"
                    "110010100010011111101010001"
                  : "11010101011000011101010111000010000011000100101000101";
}

// The parity bytes (14 for t = 8, 8 for t = 4) of n data bytes.
inline std::vector<uint8_t> Parity(const uint8_t* data, size_t n, int t) {
    const int r = 13 * t;
    const char* g = Generator(t);
    std::vector<int> reg(size_t(r), 0);
    for (size_t i = 0; i + 1 < n; i += 2) {
        const uint32_t w = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8;
        for (int b = 15; b >= 0; --b) {
            const int bit = int(((w >> b) & 1u) ^ 1u);
            const int fb = bit ^ reg[size_t(r - 1)];
            for (int j = r - 1; j > 0; --j) reg[size_t(j)] = reg[size_t(j - 1)];
            reg[0] = 0;
            if (fb)
                for (int j = 0; j < r; ++j) reg[size_t(j)] ^= g[j] - '0';
        }
    }
    const int low = t == 8 ? 8 : 12;
    const int bits = r + low;
    std::vector<int> v(size_t(bits), 1);
    for (int j = 0; j < r; ++j) v[size_t(j + low)] = reg[size_t(j)] ^ 1;
    std::vector<uint8_t> out;
    for (int m = bits / 16 - 1; m >= 0; --m) {
        for (int half = 0; half < 2; ++half) {
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b)
                byte = uint8_t(byte | v[size_t(16 * m + 8 * half + b)] << b);
            out.push_back(byte);
        }
    }
    return out;
}

}  // namespace mx51ref
