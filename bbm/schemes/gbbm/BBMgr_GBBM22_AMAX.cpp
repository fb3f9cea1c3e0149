#include "bbm/schemes/gbbm/BBMgr_GBBM22_AMAX.h"

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("AMAX GBBM v2.2", "BBMgr_GBBM22_AMAX", 112, BBMgr_GBBM22_AMAX::Construct);

namespace {
const char kFile[] = "BBMgr_GBBM22_AMAX";
}  // namespace

BBMgr_GBBM22_AMAX::BBMgr_GBBM22_AMAX(uint32_t dev_blocks, uint32_t img_blocks,
                                     uint32_t pages_per_blk, uint32_t blk_bad_max,
                                     uint32_t page_size, uint32_t spare_size,
                                     FlashProgAPI* flashapi_p, uint8_t data_width,
                                     uint32_t die_avail_start, uint32_t die_data_start,
                                     uint32_t die_avail_end, uint32_t die_data_end,
                                     uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BBMgr_GBBM22_SMDImageFormat(
          dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, flashapi_p,
          data_width, die_avail_start, die_data_start, die_avail_end, die_data_end, dev_avail_size,
          bbmark_offset, Texts{.fileName = kFile, .dtorText = "BBMgr_GBBM22_AMAX: dtor\n"}) {
    dbgprintf("BBMgr_GBBM22_AMAX::ctor\n");
}

BadBlockMgr* BBMgr_GBBM22_AMAX::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM22_AMAX>(params, 0);
}

void BBMgr_GBBM22_AMAX::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                    uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        Error(host_error::kOutsideImage, __LINE__, nullptr);
    // Every pass over the image starts here: the pages are rebuilt from the
    // lists as they stand (the result is not passed on; an error ends the
    // request).
    if (block == 0 && page == 0) (void)PCBBufferGenerate();
    BBMgr_GBBM22_SMDImageFormat::PageDataGet(block, page, mode, data, info);
}
