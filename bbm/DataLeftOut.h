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

// The same for a list of image blocks (in any order).
std::vector<uint32_t> DataLeftOutPost(BadBlockMgr& scheme, const std::vector<uint32_t>& blocks,
                                      const std::string& why, int socket = -1);

// The same for single pages: names, in one line, the pages of image block
// `block` among `pages` that carry data ("block 0 pages 2-5").
std::vector<uint32_t> DataPagesLeftOutPost(BadBlockMgr& scheme, uint32_t block,
                                           const std::vector<uint32_t>& pages,
                                           const std::string& why);

// The layout's own form of the same line: the image blocks of [0, end) that
// `leftOut` selects and that carry data ("Image blocks 8-15 carry data that
// the layout leaves out (not programmed)", or "... leaves out on Skt3" for
// one socket entry). Answers the blocks named.
std::vector<uint32_t> LayoutLeftOutPost(BadBlockMgr& scheme, uint32_t end,
                                        const std::function<bool(uint32_t)>& leftOut,
                                        int socket = -1);

// The same for a list of image blocks (in any order).
std::vector<uint32_t> LayoutLeftOutPost(BadBlockMgr& scheme, const std::vector<uint32_t>& blocks,
                                        int socket = -1);

// True when one of pages firstPage..lastPage of image block `block` carries
// data (a byte that is not 0xFF; bytes inside the image that the host cannot
// hand out count as data). Pages past the image's end carry none.
bool ImagePagesHoldData(BadBlockMgr& scheme, uint32_t block, uint32_t firstPage, uint32_t lastPage);

// Runs of ascending numbers as text: {8, 9, 10, 20} -> "8-10,20". With
// maxChars, a longer text is cut after a whole run and the count follows
// ("8-10,20,... (40 in all)").
std::string NumberRuns(const std::vector<uint32_t>& numbers, size_t maxChars = 0);
