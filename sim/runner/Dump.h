// The blocks the socket dumps of an output folder hold, and how report.json
// names them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {
namespace runner {

// One run of blocks, first to last.
struct DumpRun {
    uint32_t first = 0;
    uint32_t last = 0;
};

// The blocks the socket dumps hold: the plain range first..last, or (runs
// given) the runs one after another, ascending; first and last are then
// the first run's first block and the last run's last one.
struct DumpRange {
    bool any = false;  // false: nothing to dump (no block written anywhere)
    uint32_t first = 0;
    uint32_t last = 0;
    std::vector<DumpRun> runs;
};

// The dump that a report.json text names (any false: none).
// std::runtime_error when its dump entry cannot be read.
DumpRange DumpFromReport(const std::string& reportJson);

}  // namespace runner
}  // namespace sim
