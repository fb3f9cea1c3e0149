#include "bbm/schemes/ftl/BBMgr_Datalight_v3.h"

#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Datalight FlashFX Pro 3.0", "BBMgr_Datalight_v3", 76,
                   BBMgrDatalight_v3::Construct);

using namespace flashfx;

namespace {
const char kFile[] = "BBMgr_Datalight_v3";
}  // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(uint32_t dev_blocks, uint32_t img_blocks,
                                     uint32_t pages_per_blk, uint32_t blk_bad_max,
                                     uint32_t page_size, uint32_t spare_size,
                                     FlashProgAPI* flashapi_p, uint8_t data_width,
                                     uint32_t die_avail_start, uint32_t die_data_start,
                                     uint32_t die_avail_end, uint32_t die_data_end,
                                     uint32_t dev_avail_size, uint32_t bbmark_offset)
    : FlashFxBmpFrame(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                      flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                      die_data_end, dev_avail_size, bbmark_offset) {
    m_bMarkList = true;
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v3>(params);
}

BBMgrDatalight_v3::~BBMgrDatalight_v3() { dbgprintf("BBMgrDatalight_v3: dtor\n"); }

void BBMgrDatalight_v3::Initialize() { Datalight30Initialize(kFile); }

uint32_t BBMgrDatalight_v3::DclEccGenerate(const uint8_t* data, unsigned int len) const {
    return ecc::DclEccGenerate(data, len);
}

int BBMgrDatalight_v3::BMPBufferGenerate() {
    const uint32_t n = MapEntries();
    uint32_t* map = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(n * 4));
    if (map == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "Malloc is not successful.");
    int result = 0;
    const BmpHeader h = DeviceHeader();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(map, 0xFF, size_t(n) * 4);
        bool failed = false;
        if (!CountChecks(s, &failed)) result = 1;
        // A failed socket takes no further part: its map is not built, so
        // its replacement search cannot end the operation of the others.
        if (failed) {
            SocketLeftOut(s);
            continue;
        }
        m_bNoPair = false;
        m_dwBMPPhyBlock[s] = BlockMapGenerate(int(s), map, true) - 1;
        if (m_bNoPair) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "No two adjacent free blocks for the block map on DUT%d \n",
                          int(SocketNumChange(s + 1)));
            if (!SocketFail(s, text)) result = 1;
            SocketLeftOut(s);
            continue;
        }
        BmpPagesCompose(s, h, map);
    }
    m_flashprogapi_p->MemFree(map);
    return result;
}

uint32_t BBMgrDatalight_v3::BlockMapGenerate(int socket, uint32_t* map, bool fromTop) {
    const uint32_t s = uint32_t(socket);
    const uint32_t top = m_dev_blocks - 1;
    const uint32_t r = m_blk_bad_max;
    const uint32_t start = m_dev_blocks - r;
    std::memset(map, 0xFF, m_mainarea_sz_bytes - 32);
    BadBlkTable* list = m_bad_blk_list[s];
    for (uint32_t i = m_bad_blk_cnt[s]; i > 0 && list[i - 1].dwBlock >= start; --i) {
        const uint32_t b = list[i - 1].dwBlock;
        map[top - b] = kMapBad;
        char text[64];
        std::snprintf(text, sizeof text, "RBA area bad blocks - Skt:%X Index:%X", unsigned(s),
                      unsigned(top - b));
        m_flashprogapi_p->EvtLogPost(text);
    }
    uint32_t upper = top;
    m_bNoPair = true;
    for (uint32_t i = 0; r >= 2 && i < r - 2; ++i) {
        if (map[i] == kMapFree && map[i + 1] == kMapFree) {
            map[i] = map[i + 1] = kMapBmpBlock;
            upper = top - i;
            m_bNoPair = false;
            break;
        }
    }
    uint32_t c = fromTop ? top : upper - 2;
    for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
        const uint32_t b = list[i].dwBlock;
        if (b >= start) break;
        while (c >= start && map[top - c] != kMapFree) --c;
        if (c < start)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "BlockMapGenerate found too many blocks!\n");
        list[i].dwReplacement = c;
        map[top - c] = kMapReplacement + b;
        --c;
    }
    return upper;
}
