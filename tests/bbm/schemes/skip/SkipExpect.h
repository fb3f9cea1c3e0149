// What the skip placement gives, computed independently of the schemes: the
// (logical)-th block of the device that is not bad in the socket.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "tests/support/NthGood.h"

namespace skipexpect {

using testsupport::NthGood;

// NthGood for logical blocks 0 .. count - 1.
inline std::vector<uint32_t> Placement(const std::set<uint32_t>& bad, uint32_t count,
                                       uint32_t dev) {
    std::vector<uint32_t> out;
    for (uint32_t l = 0; l < count; ++l) out.push_back(NthGood(bad, l, dev));
    return out;
}

}  // namespace skipexpect
