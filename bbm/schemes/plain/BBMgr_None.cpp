// The identity placement: no skipping, no bad-block checks.
#include "bbm/schemes/plain/BBMgr_None.h"

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER_RANKED(BB_SCHEME_RANK_NONE, "None", "BBMgr_None", 0, BBMgr_None::Construct);

BBMgr_None::BBMgr_None(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                       uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                       FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                       uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                       uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset) {
    uint32_t value = 0;
    if (m_flashprogapi_p != nullptr &&
        m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &value) && value == 1) {
        if (m_page_size != 2048)
            ErrorRaise(host_error::kSetting, __LINE__, "BBMgr_None",
                       "Invalid setting for \"BB Marker Offset\"");
        m_bbmark_offset = 48;
    }
}

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_None>(params, 0);
}

void BBMgr_None::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
}

uint32_t BBMgr_None::NumBlocksProgGet() {
    return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

uint32_t BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

int BBMgr_None::BadBlocksReadNotify() { return 0; }

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }
