// "Skip End Free Pages": the skip placement, but in the last logical block the
// host wants programmed, the run of pages at the end of the block whose main
// area is all 0xFF in the image is neither programmed nor verified.
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
constexpr uint32_t kNone = 0xFFFFFFFFu;
}

class BBMgr_SkipEndFreePages : public BBMgr_Skip {
public:
    BBMgr_SkipEndFreePages(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                           uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                           FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                           uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                           uint32_t dev_avail_size, uint32_t bbmark_offset)
        : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                     flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                     die_data_end, dev_avail_size, bbmark_offset),
          m_lastprogblk(kNone),
          m_lastprogpage(kNone) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_SkipEndFreePages>(params, 0);
    }

    void Initialize() override {
        m_lastprogblk = kNone;
        m_lastprogpage = kNone;
        BBMgr_Skip::Initialize();
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        // One test per request until the last block to program is known.
        if (m_lastprogblk == kNone && IsLastProgBlk(blk)) {
            m_lastprogblk = blk;
            m_lastprogpage = GetLastProgPage(blk, page, mode, data, info);
            dbgprintf("m_lastprogblk = %X, m_lastprogpage = %X\n", m_lastprogblk, m_lastprogpage);
        }
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        if (blk >= m_lastprogblk && page > m_lastprogpage)
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    }

    ~BBMgr_SkipEndFreePages() override { dbgprintf("BBMgr_SkipEndFreePages: dtor\n"); }

    // True when the block's program flag is clear, or when no later block of
    // the device has its program flag set.
    virtual bool IsLastProgBlk(uint32_t blk) {
        if (m_flashprogapi_p->BlockFlagGet(1, blk) == 0) return true;
        for (uint64_t b = uint64_t(blk) + 1; b < m_dev_blocks; ++b)
            if (m_flashprogapi_p->BlockFlagGet(1, uint32_t(b)) != 0) return false;
        return true;
    }

    // The last page of the block before its trailing run of free pages;
    // 0xFFFFFFFF when the last page holds data or when every page is free.
    virtual uint32_t GetLastProgPage(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
        if (m_pages_per_blk == 0) return kNone;
        // The first page of the trailing free run, found from the end.
        uint32_t first = m_pages_per_blk;
        while (first > 0 && IsPageFree(blk, first - 1, mode, data, info)) --first;
        if (first == m_pages_per_blk) return kNone;  // the last page holds data
        return first - 1;                            // 0xFFFFFFFF when all are free
    }

    // True when the page's main area is all 0xFF in the image (spare bytes are
    // not examined).
    virtual bool IsPageFree(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                            uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        const uint8_t* p = data[0];
        for (uint32_t i = 0; i < m_mainarea_sz_bytes; ++i)
            if (p[i] != 0xFF) return false;
        return true;
    }

    uint32_t m_lastprogblk;
    uint32_t m_lastprogpage;
};

BB_SCHEME_REGISTER("Skip End Free Pages", "BBMgr_Skip_EndFreePages", 341,
                   BBMgr_SkipEndFreePages::Construct);
