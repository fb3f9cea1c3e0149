// Image data that a layout leaves out on purpose is named in the event log:
// a partition's gap, the blocks behind a partition's data, a socket's bad
// block that an in-place layout leaves unwritten. A job never drops a block
// that carries data without a word (a block that only one socket's bad
// blocks leave without a place fails that socket instead).
//
//   DataLeftOutPost(*this, 0, NumBlocksProgGet(),
//                   [&](uint32_t b) { return FindPartition(b) == kNone; },
//                   "outside every partition's data");
//   -> "Image data left out: blocks 8-11,20-23 (outside every partition's data)\n"
//
// Only blocks that carry data (BadBlockMgr::ImageBlockHasData) are named;
// erased blocks need no place.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class BadBlockMgr;

// Names the image blocks of [first, end) that `leftOut` selects and that
// carry data, as runs, in one event-log line; `socket` is the socket entry
// (0..3) whose device leaves them out, or -1 for every socket. Nothing is
// posted when no such block carries data. Answers the blocks named.
std::vector<uint32_t> DataLeftOutPost(BadBlockMgr& scheme, uint32_t first, uint32_t end,
                                      const std::function<bool(uint32_t)>& leftOut,
                                      const std::string& why, int socket = -1);

// The same for single pages: names, in one line, the pages of image block
// `block` among `pages` that carry data ("block 0 pages 2-5").
std::vector<uint32_t> DataPagesLeftOutPost(BadBlockMgr& scheme, uint32_t block,
                                           const std::vector<uint32_t>& pages,
                                           const std::string& why);

// Runs of ascending numbers as text: {8, 9, 10, 20} -> "8-10,20".
std::string NumberRuns(const std::vector<uint32_t>& numbers);
