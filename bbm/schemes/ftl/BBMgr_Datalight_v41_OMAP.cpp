#include <cstdio>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/ftl/BBMgr_Datalight_v41.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("FlashFX Pro 4.1 with OMAP", "BBMgr_Datalight_v41_OMAP", 212,
                   BBMgrDatalight_v41_OMAP::Construct);

namespace {
const char kFile[] = "BBMgr_Datalight_v41_OMAP";
}  // namespace

BBMgrDatalight_v41_OMAP::BBMgrDatalight_v41_OMAP(uint32_t dev_blocks, uint32_t img_blocks,
                                                 uint32_t pages_per_blk, uint32_t blk_bad_max,
                                                 uint32_t page_size, uint32_t spare_size,
                                                 FlashProgAPI* flashapi_p, uint8_t data_width,
                                                 uint32_t die_avail_start, uint32_t die_data_start,
                                                 uint32_t die_avail_end, uint32_t die_data_end,
                                                 uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BBMgrDatalight_v3(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                        flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                        die_data_end, dev_avail_size, bbmark_offset),
      m_usEccStoreFrom(0),
      m_dwOmapEccBlocks(0) {
    dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
}

BadBlockMgr* BBMgrDatalight_v41_OMAP::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v41_OMAP>(params);
}

BBMgrDatalight_v41_OMAP::~BBMgrDatalight_v41_OMAP() {
    dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n");
}

void BBMgrDatalight_v41_OMAP::Initialize() {
    dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    Datalight30Initialize(kFile);
    uint32_t v = 0;
    m_dwOmapEccBlocks = 4;
    if (m_flashprogapi_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_dwOmapEccBlocks = int32_t(v);
    m_usEccStoreFrom = 2;
    char text[112];
    if (m_flashprogapi_p->SFValueGet("ECC store from", &v)) {
        const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(m_mainarea_sz_bytes >> 9) * 3;
        if (int64_t(v) < limit) {
            m_usEccStoreFrom = uint16_t(v);
        } else {
            std::snprintf(
                text, sizeof text,
                "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n", int(v),
                int(limit - 1));
            m_flashprogapi_p->EvtLogPost(text);
        }
    }
    std::snprintf(text, sizeof text,
                  "OMAP ECC result store from #%d byte of spare area, 0 based.\n",
                  int(m_usEccStoreFrom));
    m_flashprogapi_p->EvtLogPost(text);
}

void BBMgrDatalight_v41_OMAP::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                          uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, info);
    if (blk < m_dwBMPLogBlock || page != 0) return;
    mode = DATA_MODE_PER_SKT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = m_pBMPBuf[s][blk - m_dwBMPLogBlock];
        data[s] = buf;
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        if (m_spare_sz_bytes > 3) buf[m_mainarea_sz_bytes + 3] = 0x00;
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
    }
}
