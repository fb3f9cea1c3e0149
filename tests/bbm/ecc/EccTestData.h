// Sectors the code tests share.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace ecctest {

inline const char kFox[] = "The quick brown fox jumps over the lazy dog";

// A zeroed buffer of n bytes with the given bytes set.
inline std::vector<uint8_t> Bytes(size_t n,
                                  std::initializer_list<std::pair<size_t, uint8_t>> set = {}) {
    std::vector<uint8_t> v(n, 0);
    for (auto& [i, b] : set) v.at(i) = b;
    return v;
}

inline std::vector<uint8_t> Filled(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

// n bytes of `fill` with the given bytes set.
inline std::vector<uint8_t> With(size_t n, uint8_t fill,
                                 std::initializer_list<std::pair<size_t, uint8_t>> set) {
    std::vector<uint8_t> v(n, fill);
    for (auto& [i, b] : set) v.at(i) = b;
    return v;
}

// The fox sentence followed by zeros up to n bytes.
inline std::vector<uint8_t> Fox(size_t n) {
    std::vector<uint8_t> v(n, 0);
    std::memcpy(v.data(), kFox, sizeof(kFox) - 1);
    return v;
}

inline std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

inline int Popcount(uint32_t v) { return __builtin_popcount(v); }

}  // namespace ecctest
