// The area settings of the GBBM2 layouts on the scheme fixture.
#pragma once
#include <cstdint>

#include "tests/support/SchemeFixture.h"

namespace gbbm_test {

struct Areas {
    uint32_t uba = 0;
    uint32_t unlocked = 1000;
    uint32_t rbaStart = 2000;
    uint32_t rbaSize = 48;
};

inline void AreasSet(testsupport::SchemeFixture& fx, const Areas& a) {
    fx.Set("Unlocked area: Start block", a.unlocked);
    fx.Set("RBA area: Start block", a.rbaStart);
    fx.Set("RBA area: Number of blocks", a.rbaSize);
    fx.Set("UBA area: Start block", a.uba);
    fx.Set("OS: Start block", 0);
    fx.Set("OS: Number of blocks", 0);
}

}  // namespace gbbm_test
