// BBMgrDatalight_v33_BCM5892 ("FlashFX Pro 3.3 with BCM5892"): the 3.3
// layout whose header pages carry in their spare area the spare tag, the
// complemented 3-byte code of each 512-byte sector of the main area (from
// spare byte m_usEccStoreFrom on) and the 2-byte code of the tag area right
// after them.
#pragma once
#include <cstdint>

#include "bbm/schemes/ftl/BBMgr_Datalight_v33.h"

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                               uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                               FlashProgAPI* flashapi_p, uint8_t data_width,
                               uint32_t die_avail_start, uint32_t die_data_start,
                               uint32_t die_avail_end, uint32_t die_data_end,
                               uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v33_BCM5892() override;

    void Initialize() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

    uint16_t m_usEccStoreFrom;  // spare byte of the first sector code

protected:
    void GeometryCheck() override;
};
