// BBMgr_None: logical block n goes to physical block n in every socket; no
// bad-block check at all.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    // After the base constructor: "Bad Block Marker Offset" 1 sets mark
    // offset 48 on pages of 2048 main-area words and is refused on others.
    BBMgr_None(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
               uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
               FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
               uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
               uint32_t dev_avail_size, uint32_t bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // The smaller of m_dev_blocks and m_img_blocks.
    uint32_t NumBlocksProgGet() override;
    // m_img_blocks.
    uint32_t NumBlocksReadGet() override;
    // 0 without any check.
    int BadBlocksReadNotify() override;
    ~BBMgr_None() override;
};
