#include "bbm/schemes/ftl/BBMgr_TD_HIFFS.h"

#include <cstring>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "bbm/schemes/ftl/HiffsMap.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("MTK_MTD_MP", "BBMgr_TD_HIFFS", 214, BBMgr_TD_HIFFS::Construct);

namespace {
const char kFile[] = "BBMgr_TD_HIFFS";
// Bad blocks the 120 entries of the sector could name at all.
constexpr uint32_t kSectorMaxBad = hiffs::kEntriesPerSector;
}  // namespace

BBMgr_TD_HIFFS::BBMgr_TD_HIFFS(BBM_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
      m_Map_LogBlk_1(0),
      m_Map_LogBlk_2(0),
      m_ReservedStartBlk(0),
      m_Map_PhyBlk_1{},
      m_Map_PhyBlk_2{},
      m_pMapBuf1{},
      m_pMapBuf2{} {
    dbgprintf("BBMgr_TD_HIFFS: ctor\n");
}

BadBlockMgr* BBMgr_TD_HIFFS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_TD_HIFFS>(params, 0);
}

BBMgr_TD_HIFFS::~BBMgr_TD_HIFFS() {
    dbgprintf("BBMgr_TD_HIFFS: dtor\n");
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        delete[] m_pMapBuf1[s];
        delete[] m_pMapBuf2[s];
    }
}

void BBMgr_TD_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_TD_HIFFS::Initialize()\n");
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pMapBuf1[s] == nullptr) m_pMapBuf1[s] = new uint8_t[m_page_sz_bytes_2];
        if (m_pMapBuf2[s] == nullptr) m_pMapBuf2[s] = new uint8_t[m_page_sz_bytes_2];
        std::memset(m_pMapBuf1[s], 0xFF, m_page_sz_bytes_2);
        std::memset(m_pMapBuf2[s], 0xFF, m_page_sz_bytes_2);
    }
    // With 119 or 120 the entries of the first replacement blocks would fall
    // past the sector's 120 entries and be lost: such maxima are refused too.
    if (m_blk_bad_max > kMaxBadBlocks) {
        const uint32_t limit = m_blk_bad_max > kSectorMaxBad ? kSectorMaxBad : kMaxBadBlocks;
        m_flashprogapi_p->EvtLogPost(
            TextFormat("ERROR: ONLY %d bad blocks at maximum supported!, but currently "
                       "m_blk_bad_max = #%d\n",
                       int(limit), int(m_blk_bad_max))
                .c_str());
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "Too many bad block allowed");
    }
    if (m_mainarea_sz_bytes < hiffs::kSectorBytes) {
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected setting for BB: a main area of %u bytes cannot take "
                              "the map sector of %u bytes",
                              unsigned(m_mainarea_sz_bytes), unsigned(hiffs::kSectorBytes))
                       .c_str());
    }
    // The two map blocks lie below the image's last m_blk_bad_max blocks.
    if (NumBlocksProgGet() < m_blk_bad_max + 2) {
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected setting for BB: an image of %u blocks has no room for "
                              "the 2 map blocks below its last %u blocks",
                              unsigned(NumBlocksProgGet()), unsigned(m_blk_bad_max))
                       .c_str());
    }
    m_Map_LogBlk_1 = NumBlocksProgGet() - m_blk_bad_max - 1;
    m_Map_LogBlk_2 = m_Map_LogBlk_1 - 1;
    m_flashprogapi_p->EvtLogPost(
        TextFormat("The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' "
                   "and there should be empty in your data file\n",
                   int(m_Map_LogBlk_1), int(m_Map_LogBlk_2))
            .c_str());
    m_ReservedStartBlk = m_dev_blocks - m_blk_bad_max - 2;
    ReservedAreaEmptyCheck();
    m_flashprogapi_p->BlockFlagSet(1, m_Map_LogBlk_1, 1);
    m_flashprogapi_p->BlockFlagSet(1, m_Map_LogBlk_2, 1);
    // Image blocks whose own place is in the reserved area would land on
    // the replacement and map blocks (or on bad blocks): not programmed.
    for (uint32_t b = m_ReservedStartBlk; b < NumBlocksProgGet(); ++b)
        if (b != m_Map_LogBlk_1 && b != m_Map_LogBlk_2) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();
}

void BBMgr_TD_HIFFS::ReservedAreaEmptyCheck() {
    // Image blocks whose own place is in the reserved area (but for the two
    // map blocks) are not programmed: the image leaves them empty, or its
    // data there would be on no device.
    std::vector<uint32_t> data;
    for (uint32_t b = m_ReservedStartBlk; b < NumBlocksProgGet(); ++b)
        if (b != m_Map_LogBlk_1 && b != m_Map_LogBlk_2 && ImageBlockHasData(b)) data.push_back(b);
    if (data.empty()) return;
    ErrorRaise(host_error::kUserDataTooLarge, __LINE__, kFile,
               TextFormat("Image blocks %s carry data, but they lie in the reserved area "
                          "(blocks %u-%u), which the image must leave empty",
                          NumberRuns(data, 120).c_str(), unsigned(m_ReservedStartBlk),
                          unsigned(m_dev_blocks - 1))
                   .c_str());
}

void BBMgr_TD_HIFFS::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        physical[s] = logical;
        for (uint32_t i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_cnt[s]; ++i) {
            if (m_bad_blk_list[s][i].dwBlock == logical) {
                physical[s] = m_bad_blk_list[s][i].dwReplacement;
                break;
            }
        }
    }
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logical == m_Map_LogBlk_1) physical[s] = m_Map_PhyBlk_1[s];
        if (logical == m_Map_LogBlk_2) physical[s] = m_Map_PhyBlk_2[s];
    }
}

void BBMgr_TD_HIFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                 uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page != 0 || (block != m_Map_LogBlk_1 && block != m_Map_LogBlk_2)) return;
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = block == m_Map_LogBlk_1 ? m_pMapBuf1[s] : m_pMapBuf2[s];
}

int BBMgr_TD_HIFFS::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    BlockNumTranslate_Skip(m_ReservedStartBlk + 1, m_Map_PhyBlk_1, m_ReservedStartBlk);
    BlockNumTranslate_Skip(m_ReservedStartBlk, m_Map_PhyBlk_2, m_ReservedStartBlk);
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", unsigned(m_Map_PhyBlk_1[0]),
              unsigned(m_Map_PhyBlk_1[1]), unsigned(m_Map_PhyBlk_1[2]),
              unsigned(m_Map_PhyBlk_1[3]));
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", unsigned(m_Map_PhyBlk_2[0]),
              unsigned(m_Map_PhyBlk_2[1]), unsigned(m_Map_PhyBlk_2[2]),
              unsigned(m_Map_PhyBlk_2[3]));
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) MapSectorsBuild(s);
    return 0;
}

void BBMgr_TD_HIFFS::MapSectorsBuild(uint32_t s) {
    const uint32_t n = m_blk_bad_max + 2;  // at most 120 (Initialize)
    uint32_t entries[hiffs::kEntriesPerSector];
    for (uint32_t j = 0; j < n; ++j) entries[j] = hiffs::kEntryFree;
    entries[m_Map_PhyBlk_1[s] - m_ReservedStartBlk] = hiffs::kEntryMap;
    entries[m_Map_PhyBlk_2[s] - m_ReservedStartBlk] = hiffs::kEntryMap;
    BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t count = list == nullptr ? 0 : m_bad_blk_cnt[s];
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t b = list[k].dwBlock;
        if (b >= m_ReservedStartBlk) {
            list[k].dwReplacement = b;
            entries[b - m_ReservedStartBlk] = hiffs::kEntryBad;
            continue;
        }
        uint32_t r = k == 0 ? m_dev_blocks - 1 : list[k - 1].dwReplacement - 1;
        for (uint32_t i = count; i > 0; --i)
            if (r == list[i - 1].dwBlock) --r;
        // At most m_blk_bad_max listed blocks leave the area enough good
        // blocks above its two map blocks.
        if (r < m_ReservedStartBlk || r - m_ReservedStartBlk >= n)
            ErrorRaise(host_error::kInternalCheck, __LINE__, kFile,
                       "assert failed: replacement inside the reserved area");
        list[k].dwReplacement = r;
        entries[r - m_ReservedStartBlk] = b & 0x00FFFFFFu;
    }
    hiffs::MapSectorWrite(m_pMapBuf2[s], 1, 0, entries, n);
    hiffs::MapSectorWrite(m_pMapBuf1[s], 0, 0, entries, n);
}
