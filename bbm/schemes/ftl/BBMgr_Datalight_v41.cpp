#include "bbm/schemes/ftl/BBMgr_Datalight_v41.h"

#include <cstdio>
#include <cstdlib>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Datalight FlashFX Pro 4.1", "BBMgr_Datalight_v41", 210,
                   BBMgrDatalight_v41::Construct);

namespace {
const char kFile[] = "BBMgr_Datalight_v41";
}  // namespace

BBMgrDatalight_v41::BBMgrDatalight_v41(uint32_t dev_blocks, uint32_t img_blocks,
                                       uint32_t pages_per_blk, uint32_t blk_bad_max,
                                       uint32_t page_size, uint32_t spare_size,
                                       FlashProgAPI* flashapi_p, uint8_t data_width,
                                       uint32_t die_avail_start, uint32_t die_data_start,
                                       uint32_t die_avail_end, uint32_t die_data_end,
                                       uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BBMgrDatalight_v3(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                        flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                        die_data_end, dev_avail_size, bbmark_offset),
      m_usEcc1Offset(0),
      m_usEcc2Offset(0),
      m_usBlockStatusPos(0),
      m_bHardwareEcc(0),
      m_bHeaderEcc(1) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
}

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v41>(params);
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

void BBMgrDatalight_v41::Initialize() {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    Datalight30Initialize(kFile);
    FlashProgAPI* h = m_flashprogapi_p;
    m_usEcc1Offset = 12;
    m_usEcc2Offset = 8;
    uint32_t v = 0;
    if (h->SFValueGet("ECC1 store from", &v) && uint64_t(v) + 3 <= m_spare_sz_bytes)
        m_usEcc1Offset = uint16_t(v);
    if (h->SFValueGet("ECC2 store from", &v) && uint64_t(v) + 3 <= m_spare_sz_bytes)
        m_usEcc2Offset = uint16_t(v);
    m_usBlockStatusPos = uint16_t(m_usEcc2Offset - 1);
    if (h->SFValueGet("Hardware ECC", &v) && v == 1) {
        m_bHardwareEcc = 1;
        m_usBlockStatusPos = 3;
    }
    if (h->SFValueGet("Block Status Position", &v)) m_usBlockStatusPos = uint16_t(v);
    char text[112];
    if (m_bHardwareEcc) {
        h->EvtLogPost("HW ECC will be used for the header.");
    } else {
        std::snprintf(text, sizeof text,
                      "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.",
                      int(m_usEcc1Offset), int(m_usEcc2Offset));
        h->EvtLogPost(text);
    }
    if (m_usBlockStatusPos < m_spare_sz_bytes) {
        std::snprintf(
            text, sizeof text,
            "Block Status is stored at #%dth byte of spare area, 0 based. will be updated",
            int(m_usBlockStatusPos));
        h->EvtLogPost(text);
    }
    if (h->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_bHeaderEcc = 0;
}

void BBMgrDatalight_v41::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, info);
    if (blk < m_dwBMPLogBlock || page != 0) return;
    const uint64_t bmp_copy = uint64_t(blk) - m_dwBMPLogBlock;
    if (!(bmp_copy < 2))
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                    "assert failed: bmp_copy<2 && bmp_copy>=0");
    mode = DATA_MODE_PER_SKT;
    const uint32_t span = uint32_t(std::abs(int(m_usEcc1Offset) - int(m_usEcc2Offset)));
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = m_pBMPBuf[s][bmp_copy];
        data[s] = buf;
        if (m_bHeaderEcc != 1) continue;
        // The status byte goes into the buffer as it stands (before any
        // exchange of the bytes of a 16-bit bus).
        if (m_usBlockStatusPos < m_spare_sz_bytes)
            buf[m_mainarea_sz_bytes + m_usBlockStatusPos] = 0x0F;
        if (m_bHardwareEcc != 0) continue;
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        uint8_t* spare = buf + m_mainarea_sz_bytes;
        for (uint32_t j = 0; 512 * j < m_mainarea_sz_bytes; ++j) {
            if (3 * j + 3 > span) break;
            uint8_t code[3];
            ecc::DclEcc3Bytes(buf + 512 * j, code);
            if (m_usEcc1Offset + 3 * j + 3 <= m_spare_sz_bytes)
                for (int k = 0; k < 3; ++k) spare[m_usEcc1Offset + 3 * j + k] = code[k];
            if (m_usEcc2Offset + 3 * j + 3 <= m_spare_sz_bytes)
                for (int k = 0; k < 3; ++k) spare[m_usEcc2Offset + 3 * j + k] = code[k];
        }
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
    }
}
