#include "sim/SimClock.h"

#include "lm/OsApi.h"

namespace sim {
void Clock::Reset(uint64_t startUs) { Set(startUs * 1000); }

void Clock::CycleNsSet(uint64_t ns) {
    const uint64_t now = NowNs();
    cycleNs_ = ns;
    Set(now);
}

}  // namespace sim

uint32_t system_clock_us() { return static_cast<uint32_t>(sim::Clock::NowUs()); }
