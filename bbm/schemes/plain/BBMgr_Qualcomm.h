// BBMgr_Qualcomm: behaves exactly as BBMgr_Skip; the common base of the
// partition schemes and of many schemes of other families.
#pragma once
#include "bbm/schemes/skip/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    BBMgr_Qualcomm(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                   uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                   FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                   uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                   uint32_t dev_avail_size, uint32_t bbmark_offset)
        : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                     flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                     die_data_end, dev_avail_size, bbmark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Does nothing (as the base).
    void NewImageDataNotify() override;
    ~BBMgr_Qualcomm() override;
};
