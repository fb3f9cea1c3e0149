// StdNand free-page skipping: pages of the image that hold nothing but 0xFF
// may be left unprogrammed ("Skip Free Pages"), or only the run of such
// pages at the end of a block ("Skip Last Free Space").
//
// The analysis runs block by block from the program walks, on the data the
// scheme composes, and is kept for the whole job: the maps filled while the
// first device is programmed serve every later device, whose walk starts
// again below the analysis mark.
#include <cstring>

#include "alg/stdnand.h"

namespace {
bool AllErased(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}
}  // namespace

int StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t blk) {
    if (m_FreePageMark > blk) {
        // Analysed during an earlier pass over the image: the entries stand.
        ++m_FreePageMark;
        return 1;
    }
    m_FreePageMark = blk;
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return 1;
    // The maps cover the image blocks only; blocks beyond are programmed
    // page by page as the scheme composes them.
    if (blk >= m_ImgBlocks || !m_pPageFreeStatus || !m_pBlockLastFreeSpaceBgnPage) return 1;

    const uint32_t bytesPerWord = m_DataWidth / 8u;
    for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
        const uint32_t words = PageWordsGet(blk, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        PageDataOfJob(blk, p, mode, data, info);
        // Per-socket pages, and pages without data, are never free.
        if (mode != BadBlockMgr::DATA_MODE_SHARED || !data[0]) continue;
        if (!AllErased(data[0], words * bytesPerWord)) continue;
        const uint64_t i = uint64_t(blk) * m_PagesPerBlk + p;
        m_pPageFreeStatus[i / 8] = static_cast<uint8_t>(m_pPageFreeStatus[i / 8] | (1u << (i % 8)));
    }
    if (m_bSkipLastFreeSpace) {
        for (uint32_t p = m_PagesPerBlk; p-- > 0;) {
            const uint64_t i = uint64_t(blk) * m_PagesPerBlk + p;
            if (!(m_pPageFreeStatus[i / 8] & (1u << (i % 8)))) break;
            m_pBlockLastFreeSpaceBgnPage[blk] = static_cast<uint16_t>(p);
        }
    }
    return 1;
}

bool StdNand::PageSkippedAsFree(uint32_t blk, uint32_t page) const {
    if (blk >= m_ImgBlocks) return false;
    if (m_bSkipFreePages && m_pPageFreeStatus) {
        const uint64_t i = uint64_t(blk) * m_PagesPerBlk + page;
        if (m_pPageFreeStatus[i / 8] & (1u << (i % 8))) return true;
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage)
        return page >= m_pBlockLastFreeSpaceBgnPage[blk];
    return false;
}
