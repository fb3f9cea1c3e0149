#include "sim/SimClock.h"

#include "lm/OsApi.h"

namespace sim {
void Clock::Reset(uint64_t startUs) { now_ns_ = startUs * 1000; }

}  // namespace sim

uint32_t system_clock_us() { return static_cast<uint32_t>(sim::Clock::NowUs()); }
