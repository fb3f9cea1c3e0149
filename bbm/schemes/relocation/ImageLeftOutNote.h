// ImageLeftOutNote: names in the event log the image pages that carry data
// but that a layout leaves off the device on purpose (a table block in the
// place of an image block, a list page in the place of an image page, a
// reserve that the image also covers), so that data no socket receives is
// never dropped without a word. Pages all 0xFF, and pages past the image's
// end, carry nothing and are not named.
//
//   ImageLeftOutNote(*this, 0, 0, 15, 15, "it holds each socket's bad-block list");
//   -> "Image block 0 page 15 carries data the layout does not program: it
//       holds each socket's bad-block list"
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/DataLeftOut.h"

// Looks at pages firstPage..lastPage of image blocks firstBlock..lastBlock
// and posts one line naming those that hold data (as runs); nothing when
// none does.
inline void ImageLeftOutNote(BadBlockMgr& bbm, uint32_t firstBlock, uint32_t lastBlock,
                             uint32_t firstPage, uint32_t lastPage, const char* why) {
    const uint32_t pages = bbm.m_pages_per_blk;
    if (bbm.m_page_sz_bytes == 0 || pages == 0 || firstPage > lastPage || lastPage >= pages) return;
    std::vector<uint32_t> named;
    for (uint32_t b = firstBlock; b <= lastBlock && b >= firstBlock; ++b) {
        if (ImagePagesHoldData(bbm, b, firstPage, lastPage)) named.push_back(b);
        if (b == lastBlock) break;
    }
    if (named.empty()) return;
    std::string pagesText;
    if (firstPage != 0 || lastPage != pages - 1)
        pagesText = firstPage == lastPage
                        ? " page " + std::to_string(firstPage)
                        : " pages " + std::to_string(firstPage) + "-" + std::to_string(lastPage);
    const bool one = named.size() == 1;
    const std::string text = std::string(one ? "Image block " : "Image blocks ") +
                             NumberRuns(named, 120) + pagesText + (one ? " carries" : " carry") +
                             " data the layout does not program: " + why;
    bbm.m_flashprogapi_p->EvtLogPost(BadBlockMgr::TextFormat("%s", text.c_str()).c_str());
}
