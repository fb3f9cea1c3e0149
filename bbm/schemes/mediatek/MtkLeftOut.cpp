#include "bbm/schemes/mediatek/MtkLeftOut.h"

#include <string>

#include "bbm/BadBlockMgr.h"

namespace mtk {

void LeftOutDataNote(BadBlockMgr& scheme, uint32_t count) {
    FlashProgAPI* host = scheme.m_flashprogapi_p;
    const uint32_t end = count < scheme.m_img_blocks ? count : scheme.m_img_blocks;
    std::string list;
    bool cut = false;
    for (uint32_t b = 0; b < end && !cut;) {
        if (host->BlockFlagGet(1, b) != 0 || !scheme.BadBlockMgr::ImageBlockHasData(b)) {
            ++b;
            continue;
        }
        uint32_t last = b;
        while (last + 1 < end && host->BlockFlagGet(1, last + 1) == 0 &&
               scheme.BadBlockMgr::ImageBlockHasData(last + 1))
            ++last;
        std::string item = std::to_string(b);
        if (last > b) item += ".." + std::to_string(last);
        if (list.size() + item.size() > 160) {
            list += ", ...";
            cut = true;
        } else {
            list += (list.empty() ? "" : ", ") + item;
        }
        b = last + 1;
    }
    if (list.empty()) return;
    const std::string text = "Image blocks " + list + " carry data this layout does not program\n";
    host->EvtLogPost(text.c_str());
}

}  // namespace mtk
