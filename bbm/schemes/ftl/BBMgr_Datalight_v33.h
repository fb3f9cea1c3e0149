// BBMgrDatalight_v33 ("Datalight FlashFX Pro 3.3"): the FlashFX 3.3 header
// frame with the default maximum m_dev_blocks x 24 / 1024 ("BB: max
// allowed" below the device size replaces it), the header in logical block
// m_img_blocks - 2 on the good block below each socket's highest good block.
#pragma once
#include <cstdint>

#include "bbm/schemes/ftl/FlashFxHeader.h"

class BBMgrDatalight_v33 : public FlashFxHeaderFrame {
public:
    BBMgrDatalight_v33(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                       uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                       FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                       uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                       uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v33() override;
};
