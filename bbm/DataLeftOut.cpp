#include "bbm/DataLeftOut.h"

#include "bbm/BadBlockMgr.h"

namespace {

// An event-log line stays short: the runs are cut after this many
// characters and the count of all the blocks follows.
constexpr size_t kRunsShown = 120;

std::string Line(const char* what, const std::vector<uint32_t>& named, int socket,
                 const std::string& why) {
    std::string runs = NumberRuns(named);
    if (runs.size() > kRunsShown) {
        const size_t cut = runs.rfind(',', kRunsShown);
        runs.resize(cut == std::string::npos ? kRunsShown : cut);
        runs += ",... (" + std::to_string(named.size()) + " in all)";
    }
    std::string text = "Image data left out";
    if (socket >= 0)
        text += " on Skt" + std::to_string(BadBlockMgr::SocketNumChange(uint32_t(socket) + 1));
    text += std::string(": ") + what + (named.size() == 1 ? " " : "s ") + runs + " (" + why + ")\n";
    return text;
}

}  // namespace

std::string NumberRuns(const std::vector<uint32_t>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ",";
        text += std::to_string(numbers[i]);
        if (j > i) text += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

std::vector<uint32_t> DataLeftOutPost(BadBlockMgr& scheme, uint32_t first, uint32_t end,
                                      const std::function<bool(uint32_t)>& leftOut,
                                      const std::string& why, int socket) {
    std::vector<uint32_t> named;
    for (uint32_t b = first; b < end; ++b)
        if (leftOut(b) && scheme.ImageBlockHasData(b)) named.push_back(b);
    if (!named.empty())
        scheme.m_flashprogapi_p->EvtLogPost(Line("block", named, socket, why).c_str());
    return named;
}

std::vector<uint32_t> DataPagesLeftOutPost(BadBlockMgr& scheme, uint32_t block,
                                           const std::vector<uint32_t>& pages,
                                           const std::string& why) {
    std::vector<uint32_t> named;
    const uint64_t image = scheme.ImageBytesGet();
    const uint32_t size = scheme.m_page_sz_bytes;
    std::vector<uint8_t> page(size);
    for (uint32_t p : pages) {
        if (p >= scheme.m_pages_per_blk) continue;
        const uint64_t at = (uint64_t(block) * scheme.m_pages_per_blk + p) * size;
        if (at >= image || at > 0xFFFFFFFFu) continue;
        uint8_t* into = page.data();
        const uint32_t n = scheme.m_flashprogapi_p->ImageBufGet(uint32_t(at), &into, size);
        bool data = n == 0;  // bytes the host cannot hand out count as data
        for (uint32_t i = 0; i < n && i < size && !data; ++i) data = page[i] != 0xFF;
        if (data) named.push_back(p);
    }
    if (!named.empty()) {
        std::string text = Line("page", named, -1, why);
        text.insert(text.find(": ") + 2, "block " + std::to_string(block) + " ");
        scheme.m_flashprogapi_p->EvtLogPost(text.c_str());
    }
    return named;
}
