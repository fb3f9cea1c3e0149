/*
 * Clears the program flag of blocks that lie outside the partitions' data. GapFlagsApply walks the
 * partitions from last to first, measures the gap in front of each and checks the layout as it
 * goes, leaving the clearing to FlagsClear, which cuts ranges to the device. A refusal comes back
 * as text, and flags cleared before it stay cleared.
 */
#include "bbm/schemes/wbbt/PartitionGaps.h"

#include <cstdio>
#include <utility>

namespace partgaps {

namespace {
constexpr uint32_t kNotUsed = 0xFFFFFFFFu;
}

void FlagsClear(FlashProgAPI* host, uint32_t devBlocks, int64_t from, int64_t to) {
    if (from > to) std::swap(from, to);
    if (from < 0) from = 0;
    if (to > int64_t(devBlocks) - 1) to = int64_t(devBlocks) - 1;
    // A range wholly off the device runs no step. The signed counter can pass below 0, which ends
    // the loop when from is 0.
    for (int64_t b = to; b >= from; --b) host->BlockFlagSet(1, uint32_t(b), 0);
}

std::string GapFlagsApply(FlashProgAPI* host, uint32_t devBlocks, uint32_t count,
                          const uint32_t* start, const uint32_t* length, uint32_t* gap,
                          const char* prefix) {
    const int64_t n = devBlocks;
    auto used = [start](uint32_t i) { return start[i] != kNotUsed; };
    // The 64-bit sum keeps Start plus length from wrapping round.
    auto dataEnd = [start, length](uint32_t i) { return int64_t(start[i]) + int64_t(length[i]); };
    char text[160];
    for (int i = int(count) - 1; i >= 0; --i) {
        const uint32_t u = uint32_t(i);
        gap[u] = 0;
        if (!used(u)) {
            if (i > 0 && used(u - 1)) {
                // The tail is stored on the unused entry after the last one in use: on 1,024
                // blocks, data in 0 to 99 gives a gap of 924 and clears 100 to 1023.
                const int64_t g = n - dataEnd(u - 1);
                if (g > 0) {
                    gap[u] = uint32_t(g);
                    FlagsClear(host, devBlocks, n - 1, n - g);
                }
            }
            host->BlockFlagsUpdate();
            continue;
        }
        const int64_t first = start[u];
        // With the last entry in use, no unused one stands for the tail, so it is cleared here and
        // not stored in gap.
        if (u == count - 1 && dataEnd(u) < n) FlagsClear(host, devBlocks, n - 1, dataEnd(u));
        int64_t g = first;
        if (i > 0) {
            if (!used(u - 1)) {
                std::snprintf(
                    text, sizeof text,
                    "Unexpected setting for BB: %s Partition %u Start (a partition in use "
                    "follows partition %u, which is not)",
                    prefix, unsigned(u + 1), unsigned(u));
                return text;
            }
            g = first - dataEnd(u - 1);
            if (g < 0) {
                std::snprintf(
                    text, sizeof text,
                    "Unexpected setting for BB: %s Partition %u Start %u (before the end of "
                    "the data of partition %u)",
                    prefix, unsigned(u + 1), unsigned(first), unsigned(u));
                return text;
            }
        }
        gap[u] = uint32_t(g);
        if (g > 0) FlagsClear(host, devBlocks, first - 1, first - g);
        host->BlockFlagsUpdate();
    }
    return "";
}

}  // namespace partgaps
