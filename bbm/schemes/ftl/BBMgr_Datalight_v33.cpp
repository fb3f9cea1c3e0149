#include "bbm/schemes/ftl/BBMgr_Datalight_v33.h"

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Datalight FlashFX Pro 3.3", "BBMgr_Datalight_v33", 206,
                   BBMgrDatalight_v33::Construct);

BBMgrDatalight_v33::BBMgrDatalight_v33(uint32_t dev_blocks, uint32_t img_blocks,
                                       uint32_t pages_per_blk, uint32_t blk_bad_max,
                                       uint32_t page_size, uint32_t spare_size,
                                       FlashProgAPI* flashapi_p, uint8_t data_width,
                                       uint32_t die_avail_start, uint32_t die_data_start,
                                       uint32_t die_avail_end, uint32_t die_data_end,
                                       uint32_t dev_avail_size, uint32_t bbmark_offset)
    : FlashFxHeaderFrame(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                         flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                         die_data_end, dev_avail_size, bbmark_offset) {}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v33>(params);
}

BBMgrDatalight_v33::~BBMgrDatalight_v33() { dbgprintf("BBMgrDatalight_v33: dtor\n"); }
