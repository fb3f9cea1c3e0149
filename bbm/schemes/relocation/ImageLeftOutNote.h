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

// Looks at pages firstPage..lastPage of image blocks firstBlock..lastBlock
// and posts one line naming those that hold data (runs of blocks, at most
// eight named); nothing when none does.
inline void ImageLeftOutNote(BadBlockMgr& bbm, uint32_t firstBlock, uint32_t lastBlock,
                             uint32_t firstPage, uint32_t lastPage, const char* why) {
    const uint64_t image = bbm.ImageBytesGet();
    const uint32_t pageBytes = bbm.m_page_sz_bytes;
    const uint32_t pages = bbm.m_pages_per_blk;
    if (pageBytes == 0 || pages == 0 || firstPage > lastPage || lastPage >= pages) return;
    std::vector<uint8_t> page(pageBytes);
    auto holdsData = [&](uint32_t b) {
        for (uint32_t p = firstPage; p <= lastPage; ++p) {
            const uint64_t at = (uint64_t(b) * pages + p) * pageBytes;
            if (at >= image || at > 0xFFFFFFFFu) return false;
            uint8_t* into = page.data();
            const uint32_t n = bbm.m_flashprogapi_p->ImageBufGet(uint32_t(at), &into, pageBytes);
            for (uint32_t i = 0; i < n && i < pageBytes; ++i)
                if (page[i] != 0xFF) return true;
        }
        return false;
    };
    std::string runs;
    uint32_t named = 0, runsCount = 0;
    for (uint32_t b = firstBlock; b <= lastBlock && b >= firstBlock; ++b) {
        if (!holdsData(b)) continue;
        uint32_t e = b;
        while (e < lastBlock && holdsData(e + 1)) ++e;
        if (runsCount == 8) {
            runs += ", ...";
            named += 2;
            break;
        }
        if (!runs.empty()) runs += ", ";
        runs += std::to_string(b);
        if (e != b) runs += "-" + std::to_string(e);
        named += e - b + 1;
        ++runsCount;
        b = e;
        if (b == lastBlock) break;
    }
    if (named == 0) return;
    std::string pagesText;
    if (firstPage != 0 || lastPage != pages - 1)
        pagesText = firstPage == lastPage
                        ? " page " + std::to_string(firstPage)
                        : " pages " + std::to_string(firstPage) + "-" + std::to_string(lastPage);
    const std::string text = std::string(named == 1 ? "Image block " : "Image blocks ") + runs +
                             pagesText + (named == 1 ? " carries" : " carry") +
                             " data the layout does not program: " + why;
    bbm.m_flashprogapi_p->EvtLogPost(BadBlockMgr::TextFormat("%s", text.c_str()).c_str());
}
