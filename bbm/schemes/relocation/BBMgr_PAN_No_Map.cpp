// "PAN No Map style": the PAN boot area with replacements from its top and
// no table; every listed bad block of a socket counts against the reserve.
#include "bbm/schemes/relocation/BBMgr_PAN_No_Map.h"

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {

// The boot area of each page geometry: main words per page, pages per block,
// blocks of the area, blocks of its reserve.
struct BootArea {
    uint32_t pageWords, pagesPerBlock, blocks, reserve;
};
constexpr BootArea findNumBootBlocks[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

// A map entry of a socket that has no block for it.
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

}  // namespace

BBMgrPAN_NoMapFrame::BBMgrPAN_NoMapFrame(BBM_SCHEME_CTOR_PARAMS, const Variant& variant)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
      m_dwAllowedBad(0),
      m_variant(variant),
      m_dwBootBlocks(0),
      m_dwReserveBlocks(0) {
    const BootArea* area = nullptr;
    for (const BootArea& a : findNumBootBlocks) {
        if (a.pageWords == page_size && a.pagesPerBlock == pages_per_blk) {
            area = &a;
            break;
        }
    }
    if (area == nullptr)
        ErrorRaise(host_error::kOutsideImage, variant.tableErrorLine, variant.file,
                   "Device with these parameters is not found in table");
    m_dwBootBlocks = area->blocks;
    m_dwReserveBlocks = area->reserve;
    m_dwAllowedBad = area->reserve;
    for (auto& map : m_pMap) {
        map.reset(new uint32_t[m_dwBootBlocks]);
        for (uint32_t l = 0; l < m_dwBootBlocks; ++l) map[l] = l;
    }
}

BBMgrPAN_NoMapFrame::~BBMgrPAN_NoMapFrame() {
    dbgprintf("%s", m_variant.dtorLine);
    for (auto& map : m_pMap) map.reset();
}

void BBMgrPAN_NoMapFrame::Initialize() {
    BadBlockMgr::Initialize();
    // The scheme's own settings come before the selection changes.
    m_dwAllowedBad = m_dwReserveBlocks;
    AllowedBadRead();
    for (uint32_t b = m_dwBootBlocks - m_dwReserveBlocks; b < m_dev_blocks; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
}

void BBMgrPAN_NoMapFrame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        physical[s] = logical < m_dwBootBlocks ? m_pMap[s][logical] : logical;
}

uint32_t BBMgrPAN_NoMapFrame::NumBlocksProgGet() {
    const uint32_t usable = m_dwBootBlocks - m_dwReserveBlocks;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

int BBMgrPAN_NoMapFrame::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            if (!m_variant.countInAreaOnly || m_bad_blk_list[s][i].dwBlock < m_dwBootBlocks)
                ++count;
        const bool failed = count > m_dwAllowedBad;
        if (failed) {
            m_flashprogapi_p->EvtLogPost(
                TextFormat(m_variant.tooManyText, int(SocketNumChange(uint32_t(s) + 1)), int(count))
                    .c_str());
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0)
                result = 1;
        }
        if (SocketMapBuild(s, failed) != 0) result = 1;
    }
    return result;
}

int BBMgrPAN_NoMapFrame::SocketMapBuild(int s, bool failed) {
    int result = 0;
    const uint32_t n = m_bad_blk_cnt[s];
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t usable = m_dwBootBlocks - m_dwReserveBlocks;
    uint32_t* map = m_pMap[s].get();
    for (uint32_t l = 0; l < m_dwBootBlocks; ++l) map[l] = l;
    for (uint32_t e = 0; e < n; ++e) {
        const uint32_t l = list[e].dwBlock;
        if (l >= usable) continue;
        // Signed and wide: the candidate may pass below block 0.
        int64_t c = int64_t(m_dwBootBlocks) - 1 - int64_t(e);
        for (uint32_t f = n; f-- > 0;) {
            const uint32_t b = list[f].dwBlock;
            if (b < m_dwBootBlocks && int64_t(b) >= c) --c;
        }
        if (c < int64_t(usable)) {
            // The socket's reserve has run out: it keeps no block there and
            // fails alone (once), the others go on.
            map[l] = kNoBlock;
            if (!failed) {
                failed = true;
                if (SocketFail(uint32_t(s), "Too many bad blocks in Device")) result = 1;
            }
            continue;
        }
        map[l] = uint32_t(c);
    }
    return result;
}

namespace {

const BBMgrPAN_NoMapFrame::Variant kNoMap = {
    .file = "BBMgr_PAN_No_Map",
    .dtorLine = "BBMgrPAN_No_Map: dtor\n",
    .tooManyText = "Too many bad blocks in SKT%d (%d bad blks)",
    .countInAreaOnly = false,
    .tableErrorLine = 158,
};

}  // namespace

class BBMgrPAN_No_Map : public BBMgrPAN_NoMapFrame {
public:
    explicit BBMgrPAN_No_Map(BBM_SCHEME_CTOR_PARAMS)
        : BBMgrPAN_NoMapFrame(BBM_SCHEME_CTOR_ARGS, kNoMap) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrPAN_No_Map>(params, 0);
    }
};

BB_SCHEME_REGISTER("PAN No Map style", "BBMgr_PAN_No_Map", 127, BBMgrPAN_No_Map::Construct);
