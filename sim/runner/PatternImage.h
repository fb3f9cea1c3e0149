// The pattern image: an image whose every page says where it belongs, so a
// block or page that lands in the wrong place shows in a read-back or a dump.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sim {
namespace runner {

// The most blocks a pattern image may have: the device's.
constexpr uint32_t kPatternImageMaxBlocks = 2048;

// blocks blocks in the host's page+spare layout. Each page's main area opens
// with its tag: "BLK" and the block number (16 bits, high byte first),
// "PG" and the page number, then ~block (16 bits) and ~page; the rest of the
// main area is a pseudo-random pattern seeded by block and page (never
// all 0xFF). Every spare byte is 0xFF.
std::vector<uint8_t> PatternImage(uint32_t blocks);
// The same with the given blocks erased (every byte 0xFF), for a layout that
// leaves them out.
std::vector<uint8_t> PatternImage(uint32_t blocks, const std::set<uint32_t>& erased);

// "a-b,c,d-e" (inclusive, ascending or not) as block numbers below blocks;
// std::invalid_argument naming the fault otherwise.
std::set<uint32_t> BlockListParse(const std::string& text, uint32_t blocks);

// Writes PatternImage(blocks, erased) to path; std::runtime_error when it
// cannot.
void WritePatternImage(uint32_t blocks, const std::string& path,
                       const std::set<uint32_t>& erased = {});

}  // namespace runner
}  // namespace sim
