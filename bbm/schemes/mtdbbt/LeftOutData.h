// Image data that a partition layout leaves out on purpose (a gap between
// two partitions' data, the blocks before the first or after the last) is
// named in the event log, not dropped without a word.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"

namespace leftout {

// Block numbers in ascending order as ranges ("16-31,40"), cut with ",..."
// before maxChars.
inline std::string Ranges(const std::vector<uint32_t>& blocks, size_t maxChars) {
    std::string out;
    size_t i = 0;
    while (i < blocks.size()) {
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        std::string item = std::to_string(blocks[i]);
        if (j > i) item += "-" + std::to_string(blocks[j]);
        if (!out.empty()) item = "," + item;
        if (out.size() + item.size() + 4 > maxChars) return out + ",...";
        out += item;
        i = j + 1;
    }
    return out;
}

// The image blocks below `count` that the layout leaves out (leftOut(b))
// and that carry data, in one event-log line ("Image blocks 16-31 carry
// data that the layout leaves out (not programmed)"); nothing when there are
// none.
template <class LeftOut>
inline void PostIf(BadBlockMgr& scheme, FlashProgAPI* host, uint32_t count, LeftOut leftOut) {
    std::vector<uint32_t> left;
    for (uint32_t b = 0; b < count; ++b)
        if (leftOut(b) && scheme.ImageBlockHasData(b)) left.push_back(b);
    if (left.empty()) return;
    const std::string text =
        BadBlockMgr::TextFormat("Image blocks %s carry data that the layout leaves out (not "
                                "programmed)\n",
                                Ranges(left, 180).c_str());
    host->EvtLogPost(text.c_str());
}

// The same for the blocks whose program flag (kind 1) the layout cleared;
// called once the scheme's flags are updated.
inline void Post(BadBlockMgr& scheme, FlashProgAPI* host, uint32_t count) {
    PostIf(scheme, host, count, [host](uint32_t b) { return host->BlockFlagGet(1, b) == 0; });
}

}  // namespace leftout
