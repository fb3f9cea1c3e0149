#include "bbm/schemes/ftl/BBMgr_Datalight_v33_BCM5892.h"

#include <cstdio>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("FlashFX Pro 3.3 with BCM5892", "BBMgr_Datalight_v33_BCM5892", 208,
                   BBMgrDatalight_v33_BCM5892::Construct);

namespace {
const char kFile[] = "BBMgr_Datalight_v33_BCM5892";
}  // namespace

BBMgrDatalight_v33_BCM5892::BBMgrDatalight_v33_BCM5892(
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
    uint32_t page_size, uint32_t spare_size, FlashProgAPI* flashapi_p, uint8_t data_width,
    uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
    uint32_t die_data_end, uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BBMgrDatalight_v33(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                         flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                         die_data_end, dev_avail_size, bbmark_offset),
      m_usEccStoreFrom(0) {
    m_pszFile = kFile;
    dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
}

BadBlockMgr* BBMgrDatalight_v33_BCM5892::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v33_BCM5892>(params);
}

BBMgrDatalight_v33_BCM5892::~BBMgrDatalight_v33_BCM5892() {
    dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n");
}

void BBMgrDatalight_v33_BCM5892::GeometryCheck() {
    if (m_mainarea_sz_bytes != 512 && m_mainarea_sz_bytes != 2048)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "Page size note supported yet!\n");
    // The default place holds the sector codes and the tag code.
    const uint32_t from = m_mainarea_sz_bytes == 512 ? 8 : 32;
    if (from + (m_mainarea_sz_bytes >> 9) * 3 + 2 > m_spare_sz_bytes)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "The spare area cannot hold the sector codes and the tag code");
    // The tag code follows the sector codes: the last place below the limit
    // of "ECC store from" would put its second byte past the spare area.
    // Refused before the layout takes over any flag.
    uint32_t v = 0;
    const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(m_mainarea_sz_bytes >> 9) * 3;
    if (m_flashprogapi_p->SFValueGet("ECC store from", &v) && int64_t(v) == limit - 1) {
        char text[112];
        std::snprintf(
            text, sizeof text,
            "Unexpected setting for BB: ECC store from %u leaves no room for the tag code",
            unsigned(v));
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    }
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
    dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    BBMgrDatalight_v33::Initialize();
    m_usEccStoreFrom = m_mainarea_sz_bytes == 512 ? 8 : 32;
    uint32_t v = 0;
    if (m_flashprogapi_p->SFValueGet("ECC store from", &v)) {
        const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(m_mainarea_sz_bytes >> 9) * 3;
        char text[128];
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
    char text[80];
    std::snprintf(text, sizeof text, "ECC result store from #%d byte of spare area, 0 based.\n",
                  int(m_usEccStoreFrom));
    m_flashprogapi_p->EvtLogPost(text);
}

void BBMgrDatalight_v33_BCM5892::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                             uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, info);
    if (!IsHeaderPage(blk, page)) return;
    const uint32_t main = m_mainarea_sz_bytes;
    const uint32_t tagBytes = main == 512 ? 8 : 32;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = data[s];
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        uint8_t* spare = buf + main;
        if (!flashfx::SpareTagWrite(spare, main))
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "Page size note supported yet!\n");
        flashfx::SectorEccsWrite(buf, main, spare, m_usEccStoreFrom);
        flashfx::TagEccGet(spare, tagBytes, spare + m_usEccStoreFrom + (main >> 9) * 3);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
    }
}
