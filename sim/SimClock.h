// The one simulated clock of the stand-in platform, in nanoseconds.
//
// Host waits, OS delays, every bus cycle (60 ns unless set) and every device
// busy period advance it; the system's microsecond clock reads it. A job's simulated duration is
// therefore what the run would take on the board.
#pragma once
#include <cstdint>

#include "lm/BusAccess.h"

namespace sim {

class Clock {
public:
    // The bus cycles the access layer counts are added when the clock is
    // read: base_ is the time less the cost of every cycle counted so far
    // (modulo 2^64, so that the sum is exact).
    static uint64_t NowNs() { return base_ + bus::detail::g_cycles * cycleNs_; }
    static uint64_t NowUs() { return NowNs() / 1000; }
    static void AdvanceNs(uint64_t ns) { base_ += ns; }
    static void AdvanceUs(uint64_t us) { AdvanceNs(us * 1000); }
    // Back to 0 (a new job); the offset makes the 32-bit microsecond clock
    // start elsewhere, so that a test can put a wrap close.
    static void Reset(uint64_t startUs = 0);
    // What one bus cycle costs from now on.
    static void CycleNsSet(uint64_t ns);

private:
    static void Set(uint64_t ns) { base_ = ns - bus::detail::g_cycles * cycleNs_; }
    static inline uint64_t base_ = 0;
    static inline uint64_t cycleNs_ = 60;
};

}  // namespace sim
