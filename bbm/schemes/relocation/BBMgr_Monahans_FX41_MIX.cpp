#include "bbm/schemes/relocation/BBMgr_Monahans_FX41_MIX.h"

#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBInnerScheme.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char kFile[] = "BBMgr_Monahans_FX41_MIX";
constexpr int kMonahansId = 108;
constexpr int kFx41Id = 210;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
// Spare bytes 0..7 of page 0 of both block-map blocks.
const uint8_t kBmpSpare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
}  // namespace

BB_SCHEME_REGISTER("Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX", 236,
                   BBMgr_Monahans_FX41_MIX::Construct);

BBMgr_Monahans_FX41_MIX::BBMgr_Monahans_FX41_MIX(BBM_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
      m_pMonahansBBM(nullptr),
      m_pFX41BBM(nullptr),
      m_dwMonahansBlocks(0),
      m_dwReservedBlocks(0) {}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Monahans_FX41_MIX>(params, 0);
}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, int id) {
    return BBInnerSchemeConstruct(params, id, kFile);
}

BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() {
    dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
    // Built 108 first, then 210: given back the other way round.
    if (m_pFX41BBM != nullptr) m_pFX41BBM->DeleteObj();
    m_pFX41BBM = nullptr;
    if (m_pMonahansBBM != nullptr) m_pMonahansBBM->DeleteObj();
    m_pMonahansBBM = nullptr;
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
    dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n",
              int(m_dev_word_size));
    BadBlockMgr::Initialize();
    FlashProgAPI* h = m_flashprogapi_p;
    if (m_mainarea_sz_bytes != 2048)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "Only 2048 page devices supportted by this BBM now");
    m_dwMonahansBlocks = 6;
    h->SFValueGet("MONFX41_MIX: Monahans blocks", &m_dwMonahansBlocks);
    m_dwReservedBlocks = m_dwMonahansBlocks - 1;
    h->SFValueGet("MON: Number of Reserved blocks", &m_dwReservedBlocks);
    const uint32_t m = m_dwMonahansBlocks;
    const uint32_t r = m_dwReservedBlocks;
    // The window between the boot area and the pool must hold a block.
    if (uint64_t(m) + r >= m_dev_blocks) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Unexpected setting for BB: MONFX41_MIX: Monahans blocks (%u) and MON: "
                      "Number of Reserved blocks (%u) leave no blocks of the %u-block device",
                      unsigned(m), unsigned(r), unsigned(m_dev_blocks));
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved "
                  "#%d blocks for BB(at the end of the chip)\n",
                  int(m), int(r));
    h->EvtLogPost(text);

    BB_SCHEME_PARAMS p = BBSchemeParamsOf(*this);
    if (m_pMonahansBBM == nullptr) m_pMonahansBBM = Construct(&p, kMonahansId);
    if (m_pFX41BBM == nullptr) {
        p.dev_blocks = m_dev_blocks - (m + r);
        p.img_blocks = m_img_blocks - (m + r);
        m_pFX41BBM = Construct(&p, kFx41Id);
    }
    if (m_pMonahansBBM == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "Monahans not contructed");
    m_pMonahansBBM->Initialize();
    m_pMonahansBBM->NewImageDataNotify();
    if (m_pFX41BBM == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "FX41 not contructed");
    m_pFX41BBM->Initialize();
    m_pFX41BBM->NewImageDataNotify();
    // The inner scheme's two block-map blocks must lie inside the window:
    // a window too small for them would fail only when the job reaches them.
    const uint64_t mapEnd = uint64_t(m) + m_pFX41BBM->NumBlocksProgGet();
    if (m_pFX41BBM->NumBlocksProgGet() < 2 || mapEnd > m_dev_blocks - r) {
        std::snprintf(text, sizeof text,
                      "Unexpected setting for BB: MONFX41_MIX: Monahans blocks (%u) and MON: "
                      "Number of Reserved blocks (%u) leave no room for the block-map blocks",
                      unsigned(m), unsigned(r));
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    }
    // The inner schemes registered themselves; the algorithm's scheme is this one.
    LM_Phapi::RegisterAPI(this);
    const uint32_t e = BlockMapBlock();
    h->BlockFlagSet(1, e, 1);
    h->BlockFlagSet(1, e + 1, 1);
    h->BlockFlagsUpdate();
}

uint32_t BBMgr_Monahans_FX41_MIX::BlockMapBlock() {
    return m_dwMonahansBlocks + m_pFX41BBM->NumBlocksProgGet() - 2;
}

uint32_t BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
    uint64_t n = uint64_t(m_pFX41BBM->NumBlocksProgGet()) + m_dwMonahansBlocks;
    if (n > m_dev_blocks) n = m_dev_blocks;
    if (n > m_img_blocks) n = m_img_blocks;
    return uint32_t(n);
}

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(uint32_t b, uint32_t physical[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = b;
    const uint32_t m = m_dwMonahansBlocks;
    if (b < m) {
        m_pMonahansBBM->BlockNumTranslate(b, physical);
        return;
    }
    if (b >= m_dev_blocks - m_dwReservedBlocks)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "BlockNumTranslate() blk over range!");
    m_pFX41BBM->BlockNumTranslate(b - m, physical);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A socket without a block in the window keeps none on the device.
        const uint64_t p = uint64_t(physical[s]) + m;
        physical[s] = (physical[s] == kNoBlock || p >= m_dev_blocks) ? kNoBlock : uint32_t(p);
    }
    if (b >= BlockMapBlock())
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", int(b),
                  int(physical[0]));
}

void BBMgr_Monahans_FX41_MIX::PageDataGet(uint32_t b, uint32_t page, DATA_MODE_E& mode,
                                          uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (b >= NumBlocksProgGet() || page >= m_pages_per_blk)
        ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(b, page, mode, data, info);
    if (b < BlockMapBlock() || page != 0) {
        m_pMonahansBBM->PageDataGet(b, page, mode, data, info);
        return;
    }
    if (b >= m_dev_blocks - m_dwReservedBlocks)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "PageDataGet() block_num over range!");
    m_pFX41BBM->PageDataGet(b - m_dwMonahansBlocks, 0, mode, data, info);
    // Only the inner scheme's own page buffers take the bytes: never the
    // host's image, never a socket without a page.
    if (mode != DATA_MODE_PER_SKT) return;
    const uint8_t* imageFirst = info.beg_data_p;
    const uint8_t* imageLast = info.end_data_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = data[s];
        if (buf == nullptr) continue;
        if (imageFirst != nullptr && buf >= imageFirst && buf <= imageLast) continue;
        std::memcpy(buf + m_mainarea_sz_bytes, kBmpSpare, sizeof kBmpSpare);
    }
}

void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    m_pMonahansBBM->NewDevicesNotify();
    m_pFX41BBM->NewDevicesNotify();
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(uint16_t socketMask, uint32_t b) {
    int result = BadBlockMgr::ReportBadBlock(socketMask, b);
    if (result != 0) return result;
    result = m_pMonahansBBM->ReportBadBlock(socketMask, b);
    if (b >= m_dwMonahansBlocks && b < m_dev_blocks - m_dwReservedBlocks)
        result = m_pFX41BBM->ReportBadBlock(socketMask, b - m_dwMonahansBlocks);
    return result;
}

int BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    result = m_pMonahansBBM->BadBlocksReadNotify();
    if (result != 0) return result;
    return m_pFX41BBM->BadBlocksReadNotify();
}
