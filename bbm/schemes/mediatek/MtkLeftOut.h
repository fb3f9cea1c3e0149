// Image data that a MediaTek layout leaves out on purpose (the blocks before
// the file-system area, the gaps between partitions, the list and header
// blocks the scheme reads itself, blocks outside every image): the host's
// program flags say which image blocks are not programmed, and the event
// log names those that carry data, so that no data is dropped without a
// word.
#pragma once
#include <cstdint>

class BadBlockMgr;

namespace mtk {

// One event-log line naming the image blocks below `count` whose program
// flag is clear and which carry data (a byte that is not 0xFF); nothing when
// there are none. Runs once the scheme has set its flags.
void LeftOutDataNote(BadBlockMgr& scheme, uint32_t count);

}  // namespace mtk
