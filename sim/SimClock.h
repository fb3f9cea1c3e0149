// The one simulated clock of the stand-in platform, in nanoseconds.
//
// Host waits, OS delays, every bus cycle and every device busy period advance
// it; the system's microsecond clock reads it. A job's simulated duration is
// therefore what the run would take on the board.
#pragma once
#include <cstdint>

namespace sim {

class Clock {
public:
    static uint64_t NowNs() { return now_ns_; }
    static uint64_t NowUs() { return NowNs() / 1000; }
    static void AdvanceNs(uint64_t ns) { now_ns_ += ns; }
    static void AdvanceUs(uint64_t us) { AdvanceNs(us * 1000); }
    // Back to 0 (a new job); the offset makes the 32-bit microsecond clock
    // start elsewhere, so that a test can put a wrap close.
    static void Reset(uint64_t startUs = 0);

private:
    static inline uint64_t now_ns_ = 0;
};

}  // namespace sim
