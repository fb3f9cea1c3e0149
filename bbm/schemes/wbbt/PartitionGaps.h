// The gap rule of the partition schemes that program only their
// partitions' data: every block before the first partition's Start,
// between one partition's data and the next one's Start, and after the last
// partition's data gets program flag 0 (kind 1), the partitions taken from
// the last to the first, the host's flags taken over after each. The rule
// needs the partitions in use to be partitions 1 to K, each starting at or
// after the end of its predecessor's data.
#pragma once
#include <cstdint>
#include <string>

#include "alg/include/ProgAPI.h"

namespace partgaps {

// Applies the rule to `count` partitions (Start 0xFFFFFFFF: not in use;
// `length` the blocks of data) on a device of devBlocks blocks and stores
// each partition's gap. Answers "" or, for a layout the rule cannot take,
// the text of the refusal (settings named "<prefix> Partition <n> Start");
// nothing is flagged for the partitions below the refused one.
std::string GapFlagsApply(FlashProgAPI* host, uint32_t devBlocks, uint32_t count,
                          const uint32_t* start, const uint32_t* length, uint32_t* gap,
                          const char* prefix);

// Program flag 0 for the device blocks from .. to (inclusive, in either
// order), those on the device only.
void FlagsClear(FlashProgAPI* host, uint32_t devBlocks, int64_t from, int64_t to);

}  // namespace partgaps
