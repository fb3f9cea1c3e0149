#include "sim/SimClock.h"

#include "lm/OsApi.h"

namespace sim {
namespace {
uint64_t g_now_ns = 0;
}

uint64_t Clock::NowNs() { return g_now_ns; }
void Clock::AdvanceNs(uint64_t ns) { g_now_ns += ns; }
void Clock::Reset(uint64_t startUs) { g_now_ns = startUs * 1000; }

}  // namespace sim

uint32_t system_clock_us() { return static_cast<uint32_t>(sim::Clock::NowUs()); }
