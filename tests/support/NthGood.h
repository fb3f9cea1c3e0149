// Where the skip placement puts a logical block, computed without the
// schemes: the n-th block that is not bad in the socket.
#pragma once
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace testsupport {

inline bool InBadList(const std::set<uint32_t>& bad, uint32_t b) { return bad.count(b) != 0; }
inline bool InBadList(const std::vector<uint32_t>& bad, uint32_t b) {
    return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// The n-th block (0 = the first) of [from, dev) that is not in bad, or dev
// when there is none (no bound by default).
template <class Bad>
uint32_t NthGood(const Bad& bad, uint32_t n, uint32_t dev = UINT32_MAX, uint32_t from = 0) {
    for (uint32_t b = from; b < dev; ++b) {
        if (InBadList(bad, b)) continue;
        if (n == 0) return b;
        --n;
    }
    return dev;
}

}  // namespace testsupport
