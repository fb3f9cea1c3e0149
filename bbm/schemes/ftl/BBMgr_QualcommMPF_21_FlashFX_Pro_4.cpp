#include "bbm/schemes/ftl/BBMgr_QualcommMPF_21_FlashFX_Pro_4.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alg/include/ResultCodes.h"
#include "bbm/BBInnerScheme.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char kFile[] = "BBMgr_QualcommMPF_21_FlashFX_Pro_4";
constexpr int kQmp21Id = 115;
constexpr int kFx41Id = 210;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
// Spare bytes 0..7 of page 0 of both block-map blocks.
const uint8_t kBmpSpare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
}  // namespace

BBMgr_QualcommMPF_21_FX4::BBMgr_QualcommMPF_21_FX4(
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
    uint32_t page_size, uint32_t spare_size, FlashProgAPI* flashapi_p, uint8_t data_width,
    uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
    uint32_t die_data_end, uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset),
      m_pQMP21BBMgr(nullptr),
      m_pFX41BBMgr(nullptr),
      m_FXstartBlock(0),
      m_data_offset(0),
      m_data_offset_blks(0) {}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF_21_FX4>(params, 0);
}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params, int id) {
    return BBInnerSchemeConstruct(params, id, kFile);
}

BBMgr_QualcommMPF_21_FX4::~BBMgr_QualcommMPF_21_FX4() {
    dbgprintf("BBMgr_QualcommMPF_21_FX4: dtor\n");
    // The aligned buffer gives back its most recent block first: the inner
    // schemes go in reverse order of creation.
    if (m_pFX41BBMgr != nullptr) m_pFX41BBMgr->DeleteObj();
    m_pFX41BBMgr = nullptr;
    if (m_pQMP21BBMgr != nullptr) m_pQMP21BBMgr->DeleteObj();
    m_pQMP21BBMgr = nullptr;
}

void BBMgr_QualcommMPF_21_FX4::Initialize() {
    dbgprintf("BBMgr_QualcommMPF_21_FX4::Initialize () m_dev_word_size = #%dByte\n",
              int(m_dev_word_size));
    BadBlockMgr::Initialize();
    FlashProgAPI* h = m_flashprogapi_p;
    if (m_mainarea_sz_bytes != 2048)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "Only 2048 page devices supportted by this BBM now");
    uint32_t n = 0;
    SFValueGetPrivate("QMP Max Partitions", &n, __LINE__, kFile);
    if (n == 0)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "Image Error: Number of Partitions set to 0.");
    char name[48];
    std::snprintf(name, sizeof name, "QMP Partition %u Start", unsigned(n - 1));
    SFValueGetPrivate(name, &m_FXstartBlock, __LINE__, kFile);
    SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, kFile);
    m_data_offset_blks = uint32_t(uint64_t(m_data_offset) /
                                  (uint64_t(m_pages_per_blk) * (m_page_size + m_spare_size)));
    // The FlashFX region is a device of its own from that block on: it must
    // start inside the device and the image.
    if (m_FXstartBlock >= m_dev_blocks || m_FXstartBlock >= m_img_blocks) {
        char text[224];
        std::snprintf(
            text, sizeof text,
            "Unexpected setting for BB: %s %u leaves no FlashFX region in the %u-block image "
            "of the %u-block device",
            name, unsigned(m_FXstartBlock), unsigned(m_img_blocks), unsigned(m_dev_blocks));
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    }
    char text[48];
    std::snprintf(text, sizeof text, "m_FXstartBlock= #%d \n", int(m_FXstartBlock));
    h->EvtLogPost(text);
    dbgprintf("m_dev_blocks= %d\n", int(m_dev_blocks));

    BB_SCHEME_PARAMS p = BBSchemeParamsOf(*this);
    if (m_pQMP21BBMgr == nullptr) m_pQMP21BBMgr = Construct(&p, kQmp21Id);
    if (m_pFX41BBMgr == nullptr) {
        m_fxHost.Attach(h, m_FXstartBlock);
        p.dev_blocks = m_dev_blocks - m_FXstartBlock;
        p.img_blocks = m_img_blocks - m_FXstartBlock;
        p.flashapi_p = &m_fxHost;
        m_pFX41BBMgr = Construct(&p, kFx41Id);
    }
    if (m_pQMP21BBMgr == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "QualcommMPF V2.1 not contructed");
    m_pQMP21BBMgr->Initialize();
    m_pQMP21BBMgr->NewImageDataNotify();
    if (m_pFX41BBMgr == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "FX41 not contructed");
    m_pFX41BBMgr->Initialize();
    m_pFX41BBMgr->NewImageDataNotify();
    // The inner schemes registered themselves; the algorithm's scheme is this one.
    LM_Phapi::RegisterAPI(this);
    const uint32_t e = BlockMapBlock();
    h->BlockFlagSet(1, e, 1);
    h->BlockFlagSet(1, e + 1, 1);
    h->BlockFlagsUpdate();
    // The partitions' spare blocks, and image data where the block-map
    // blocks go, are named.
    ImageLeftOutPost({e, e + 1});
}

uint32_t BBMgr_QualcommMPF_21_FX4::BlockMapBlock() {
    return m_pFX41BBMgr->NumBlocksProgGet() + m_FXstartBlock - 2;
}

uint32_t BBMgr_QualcommMPF_21_FX4::NumBlocksProgGet() {
    uint64_t n = uint64_t(m_pFX41BBMgr->NumBlocksProgGet()) + m_FXstartBlock;
    if (n > m_dev_blocks) n = m_dev_blocks;
    if (n > m_img_blocks) n = m_img_blocks;
    return uint32_t(n);
}

void BBMgr_QualcommMPF_21_FX4::BlockNumTranslate(uint32_t b, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = b;
    const uint64_t fxData = uint64_t(m_FXstartBlock) + m_data_offset_blks;
    if (b >= m_dev_blocks && b >= fxData)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "BlockNumTranslate() blk over range!");
    if (b < fxData) {
        m_pQMP21BBMgr->BlockNumTranslate(b, physical);
        return;
    }
    const uint32_t e = BlockMapBlock();
    uint32_t inner;
    if (b < e) {
        inner = uint32_t(b - fxData);
    } else if (b == e || b == e + 1) {
        inner = b - m_FXstartBlock;
    } else {
        return;
    }
    m_pFX41BBMgr->BlockNumTranslate(inner, physical);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A socket without a block there keeps none.
        const uint64_t p = uint64_t(physical[s]) + m_FXstartBlock;
        physical[s] = (physical[s] == kNoBlock || p >= m_dev_blocks) ? kNoBlock : uint32_t(p);
    }
    if (b >= e)
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", int(b),
                  int(physical[0]));
}

void BBMgr_QualcommMPF_21_FX4::PageDataGet(uint32_t b, uint32_t page, DATA_MODE_E& mode,
                                           uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (b >= NumBlocksProgGet() || page >= m_pages_per_blk)
        ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, nullptr);
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(b, page, mode, data, info);
    if (b < BlockMapBlock() || page != 0) {
        m_pQMP21BBMgr->PageDataGet(b, page, mode, data, info);
        return;
    }
    m_pFX41BBMgr->PageDataGet(b - m_FXstartBlock, page, mode, data, info);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        if (data[s] != nullptr)
            std::memcpy(data[s] + m_mainarea_sz_bytes, kBmpSpare, sizeof kBmpSpare);
}

void BBMgr_QualcommMPF_21_FX4::PageDataGetRead(uint32_t b, uint32_t page, uint8_t*& data,
                                               ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_SHARED;
    uint8_t* pages[MAX_SOCKET_NUM] = {};
    BadBlockMgr::PageDataGet(b, page, mode, pages, info);
    data = pages[0];
}

int BBMgr_QualcommMPF_21_FX4::ReportBadBlock(uint16_t socketMask, uint32_t block) {
    BadBlockMgr::ReportBadBlock(socketMask, block);
    if (block < m_FXstartBlock) return m_pQMP21BBMgr->ReportBadBlock(socketMask, block);
    if (block < m_dev_blocks)
        return m_pFX41BBMgr->ReportBadBlock(socketMask, block - m_FXstartBlock);
    return 0;
}

void BBMgr_QualcommMPF_21_FX4::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    m_pQMP21BBMgr->NewDevicesNotify();
    m_pFX41BBMgr->NewDevicesNotify();
}

int BBMgr_QualcommMPF_21_FX4::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) result = m_pQMP21BBMgr->BadBlocksReadNotify();
    if (result == 0) result = m_pFX41BBMgr->BadBlocksReadNotify();
    return result;
}

BB_SCHEME_REGISTER("Qualcomm V2.1 FlashFXPro 4", "BBMgr_QualcommMPF_21_FlashFX_Pro_4", 279,
                   BBMgr_QualcommMPF_21_FX4::Construct);
