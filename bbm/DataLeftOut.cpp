/*
 * Finds the image blocks or pages that a layout skips although they carry data, and posts each
 * such set as one event-log line. Each posting function first collects numbers, through a Selected
 * overload for blocks or ImagePagesHoldData for pages, then hands them to a text builder.
 * NumberRuns folds the numbers into runs, which needs them ascending and free of duplicates to
 * give the shortest text. An empty set posts nothing, and the collected numbers go back to the
 * caller either way. The functions keep no state of their own; image access and the log are
 * reached through the BadBlockMgr passed in.
 */
#include "bbm/DataLeftOut.h"

#include <algorithm>

#include "bbm/BadBlockMgr.h"

namespace {

// An event-log line stays short: the runs are cut after this many
// characters and the count of all the blocks follows.
constexpr size_t kRunsShown = 120;

// Expects a non-empty list. For {8, 9, 10}, socket -1 and why "gap" the result is "Image data left
// out: blocks 8-10 (gap)" with a newline; a single number gives "block 8".
std::string Line(const char* what, const std::vector<uint32_t>& named, int socket,
                 const std::string& why) {
    std::string text = "Image data left out";
    if (socket >= 0)
        text += " on Skt" + std::to_string(BadBlockMgr::SocketNumChange(uint32_t(socket) + 1));
    text += std::string(": ") + what + (named.size() == 1 ? " " : "s ") +
            NumberRuns(named, kRunsShown) + " (" + why + ")\n";
    return text;
}

// The predicate runs first, so the image is asked only about blocks it selects. Counting up from
// first keeps the result ascending, as NumberRuns needs.
std::vector<uint32_t> Selected(BadBlockMgr& scheme, uint32_t first, uint32_t end,
                               const std::function<bool(uint32_t)>& leftOut) {
    std::vector<uint32_t> named;
    for (uint32_t b = first; b < end; ++b)
        if (leftOut(b) && scheme.ImageBlockHasData(b)) named.push_back(b);
    return named;
}

// The blocks of a list that carry data, ascending and each once.
std::vector<uint32_t> Selected(BadBlockMgr& scheme, std::vector<uint32_t> blocks) {
    // Sorting must come before std::unique, which removes only adjacent equals. A duplicate left
    // in would also split a run, since NumberRuns joins a number only to its successor.
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    std::vector<uint32_t> named;
    for (uint32_t b : blocks)
        if (scheme.ImageBlockHasData(b)) named.push_back(b);
    return named;
}

void DataLine(BadBlockMgr& scheme, const std::vector<uint32_t>& named, int socket,
              const std::string& why) {
    if (!named.empty())
        scheme.m_flashprogapi_p->EvtLogPost(Line("block", named, socket, why).c_str());
}

void LayoutLine(BadBlockMgr& scheme, const std::vector<uint32_t>& named, int socket) {
    if (named.empty()) return;
    std::string text = "Image blocks " + NumberRuns(named, kRunsShown + 40) +
                       " carry data that the layout leaves out";
    if (socket >= 0)
        text += " on Skt" + std::to_string(BadBlockMgr::SocketNumChange(uint32_t(socket) + 1));
    else
        text += " (not programmed)";
    scheme.m_flashprogapi_p->EvtLogPost((text + "\n").c_str());
}

}  // namespace

std::string NumberRuns(const std::vector<uint32_t>& numbers, size_t maxChars) {
    std::string text;
    for (size_t i = 0; i < numbers.size();) {
        // j ends on the last number of the run starting at i: for {8, 9, 10, 20} it stops at index
        // 2, giving "8-10", and the next run starts at index 3.
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        std::string run = std::to_string(numbers[i]);
        if (j > i) run += "-" + std::to_string(numbers[j]);
        // The 1 is the comma. The first run is put in whatever its length, and the count is of
        // numbers, not runs; this suffix comes on top of maxChars.
        if (maxChars != 0 && !text.empty() && text.size() + 1 + run.size() > maxChars)
            return text + ",... (" + std::to_string(numbers.size()) + " in all)";
        if (!text.empty()) text += ",";
        text += run;
        i = j + 1;
    }
    return text;
}

std::vector<uint32_t> DataLeftOutPost(BadBlockMgr& scheme, uint32_t first, uint32_t end,
                                      const std::function<bool(uint32_t)>& leftOut,
                                      const std::string& why, int socket) {
    const std::vector<uint32_t> named = Selected(scheme, first, end, leftOut);
    DataLine(scheme, named, socket, why);
    return named;
}

std::vector<uint32_t> DataLeftOutPost(BadBlockMgr& scheme, const std::vector<uint32_t>& blocks,
                                      const std::string& why, int socket) {
    const std::vector<uint32_t> named = Selected(scheme, blocks);
    DataLine(scheme, named, socket, why);
    return named;
}

std::vector<uint32_t> LayoutLeftOutPost(BadBlockMgr& scheme, uint32_t end,
                                        const std::function<bool(uint32_t)>& leftOut, int socket) {
    const std::vector<uint32_t> named = Selected(scheme, 0, end, leftOut);
    LayoutLine(scheme, named, socket);
    return named;
}

std::vector<uint32_t> LayoutLeftOutPost(BadBlockMgr& scheme, const std::vector<uint32_t>& blocks,
                                        int socket) {
    const std::vector<uint32_t> named = Selected(scheme, blocks);
    LayoutLine(scheme, named, socket);
    return named;
}

bool ImagePagesHoldData(BadBlockMgr& scheme, uint32_t block, uint32_t firstPage,
                        uint32_t lastPage) {
    const uint64_t image = scheme.ImageBytesGet();
    const uint32_t size = scheme.m_page_sz_bytes;
    std::vector<uint8_t> page(size);
    for (uint32_t p = firstPage; p <= lastPage && p < scheme.m_pages_per_blk; ++p) {
        // Widened before multiplying, so a large block number does not wrap in 32 bits ahead of
        // the comparison with the image size.
        const uint64_t at = (uint64_t(block) * scheme.m_pages_per_blk + p) * size;
        if (at >= image || at > 0xFFFFFFFFu) return false;
        uint8_t* into = page.data();
        const uint32_t n = scheme.m_flashprogapi_p->ImageBufGet(uint32_t(at), &into, size);
        // The address is inside the image here, so a page that yields no bytes is reported as data
        // rather than passed over as erased.
        if (n == 0) return true;
        // Only the n bytes delivered are judged, so a short last page is not misread from the rest
        // of the buffer; the second bound keeps the index inside it.
        for (uint32_t i = 0; i < n && i < size; ++i)
            if (page[i] != 0xFF) return true;
    }
    return false;
}

std::vector<uint32_t> DataPagesLeftOutPost(BadBlockMgr& scheme, uint32_t block,
                                           const std::vector<uint32_t>& pages,
                                           const std::string& why) {
    // The caller's page order is kept, unlike the block lists, so pages join into runs only where
    // the caller lists them ascending.
    std::vector<uint32_t> named;
    for (uint32_t p : pages)
        if (p < scheme.m_pages_per_blk && ImagePagesHoldData(scheme, block, p, p))
            named.push_back(p);
    if (!named.empty()) {
        std::string text = Line("page", named, -1, why);
        // The first ": " is the one Line writes before the noun, so "Image data left out: pages
        // 2-5" becomes "Image data left out: block 0 pages 2-5".
        text.insert(text.find(": ") + 2, "block " + std::to_string(block) + " ");
        scheme.m_flashprogapi_p->EvtLogPost(text.c_str());
    }
    return named;
}
