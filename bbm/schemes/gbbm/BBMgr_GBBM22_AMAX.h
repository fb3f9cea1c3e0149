// BBMgr_GBBM22_AMAX ("AMAX GBBM v2.2"): the layout of "GBBM v2.2 for SMD
// Image Format" (BBMgr_GBBM22_SMDImageFormat.h), with every control page
// rebuilt whenever page 0 of logical block 0 is asked for, at the start of
// every pass over the image.
#pragma once
#include "bbm/schemes/gbbm/BBMgr_GBBM22_SMDImageFormat.h"

class BBMgr_GBBM22_AMAX : public BBMgr_GBBM22_SMDImageFormat {
public:
    BBMgr_GBBM22_AMAX(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                      uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                      FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                      uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                      uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
};
