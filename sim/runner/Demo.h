// The built-in demonstration job: generated data on four sockets with
// different factory bad blocks under "Skip Bad Blocks".
#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

#include "sim/runner/Job.h"

namespace sim {
namespace runner {

class JobRun;

constexpr uint32_t kDemoImageBlocks = 24;
constexpr uint32_t kDemoScheme = 1;  // "Skip Bad Blocks"

// The generated image: every page's main bytes a pattern of its block and
// page, spare bytes erased.
std::vector<uint8_t> DemoImage(uint32_t blocks);
Job DemoJob();
// The short summary per socket: result, bad blocks found, where the image
// went, its read-back; the host memory left and the host's faults; the
// simulated time.
void DemoSummary(JobRun& run, std::ostream& out);

}  // namespace runner
}  // namespace sim
