#include <algorithm>
#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/ftl/UbiImage.h"
#include "lm/LM_Phapi.h"

namespace {
const BBMgr_UbiImage::Config kConfig = {
    .className = "BBMgr_IP8855E_MICRON_UBI",
    .file = "BBMgr_IP8850E_MICRON_UBI",
    .dtorText = "BBMgr_HUMAXUBI: dtor\n",
    .templateStride = ubi::kFixedPageBytes,
    .erasedBlocksTakeHeader = true,  // erased UBI image blocks take the header
    .blankCut = false,
    .deselectedHeaderBlocks =
        2,  // blocks 0 and 1 deselected; block 0 is selected again for the boot page
    .tailDeselect = false,  // blocks after the blank ranges keep the host's selection
};
constexpr uint32_t kSector = 512;
constexpr uint32_t kCheckBytes = 13;
constexpr uint32_t kCheckAt = 12;  // spare bytes 0..11 stay 0xFF
constexpr uint32_t kPagesPerBlock = 64;

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

BBMgr_IP8855E_MICRON_UBI::BBMgr_IP8855E_MICRON_UBI(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_UbiImage(BBM_SCHEME_CTOR_ARGS, kConfig),
      m_pPageBuf{},
      m_stBootHeader{},
      m_dwBootBlock(0) {}

BadBlockMgr* BBMgr_IP8855E_MICRON_UBI::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_IP8855E_MICRON_UBI>(params, 0);
}

BBMgr_IP8855E_MICRON_UBI::~BBMgr_IP8855E_MICRON_UBI() {
    for (uint8_t*& p : m_pPageBuf) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
}

void BBMgr_IP8855E_MICRON_UBI::GeometryCheck() {
    // The layout's buffers and image stride are those of 2112-byte pages,
    // 64 to a block.
    if (PageBytes() != ubi::kFixedPageBytes || m_pages_per_blk != kPagesPerBlock ||
        m_mainarea_sz_bytes != 2048) {
        char text[128];
        std::snprintf(
            text, sizeof text,
            "Unexpected geometry for BB: pages of %u bytes, %u to a block (only 2048 + 64 "
            "bytes, 64 to a block)",
            unsigned(PageBytes()), unsigned(m_pages_per_blk));
        Error553(__LINE__, text);
    }
    m_dwBootBlock = 0;
}

void BBMgr_IP8855E_MICRON_UBI::HeaderChecked() {
    // Block 0 takes the boot page; a UBI partition's data there would be
    // programmed over it (a plain partition's first block is never selected).
    for (uint32_t i = 0; i < ubi::kMaxEntries; ++i) {
        if (!UbiWithData(i) || m_stPartEntry[i].PStart != m_dwBootBlock) continue;
        char text[96];
        std::snprintf(text, sizeof text,
                      "Image Error: UBI partition %u starts on the boot block %u.", unsigned(i),
                      unsigned(m_dwBootBlock));
        Error553(__LINE__, text);
    }
}

void BBMgr_IP8855E_MICRON_UBI::CalculateSpareData(const uint8_t* main, uint8_t* spare) const {
    uint8_t sector[kSector];
    for (uint32_t i = 0; kSector * i < m_mainarea_sz_bytes; ++i) {
        std::memcpy(sector, main + kSector * i, kSector);
        std::reverse(sector, sector + kSector);
        CalculateECC_IP8855E(sector, spare + kCheckAt + kCheckBytes * i);
    }
}

void BBMgr_IP8855E_MICRON_UBI::EcPagesBuild() {
    for (uint32_t i = 0; i < ubi::kMaxEntries; ++i) {
        if (IsUBIFS[i] != 1) {
            dbgprintf("UBIFSNONE[%d]\n", int(i));
            continue;
        }
        const uint64_t at =
            (uint64_t(m_stPartEntry[i].LStart) + 1) * ubi::kFixedBlockBytes + ubi::kImgSeqOffset;
        uint8_t seq[4];
        ImageRead(at, seq, 4, true);
        dbgprintf("UBI[%d]'s img_seq = %02X%02X%02X%02X\n", int(i), seq[0], seq[1], seq[2], seq[3]);
        if (m_pECPage[i] != nullptr) continue;
        uint8_t* page = PageTake(ubi::kFixedPageBytes);
        m_pECPage[i] = page;
        ubi::EcHeaderCompose(page, seq);
        CalculateSpareData(page, page + m_mainarea_sz_bytes);
        if (m_dev_word_size == 2) SwapEndianBuff(page, ubi::kFixedPageBytes);
    }
}

void BBMgr_IP8855E_MICRON_UBI::SelectionDone() {
    m_flashprogapi_p->BlockFlagSet(1, m_dwBootBlock, 1);
    m_flashprogapi_p->BlockFlagsUpdate();
    for (uint8_t*& p : m_pPageBuf)
        if (p == nullptr) p = PageTake(ubi::kFixedPageBytes);
}

void BBMgr_IP8855E_MICRON_UBI::MapBefore(uint32_t s) {
    uint8_t* page = m_pPageBuf[s];
    std::memset(page, 0xFF, ubi::kFixedPageBytes);
    uint8_t* h = m_stBootHeader[s];
    static const uint8_t kHead[24] = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E,
                                      0x0F, 0x0E, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00,
                                      0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
    std::memset(h, 0xFF, kBootHeaderBytes);
    std::memcpy(h, kHead, sizeof kHead);
    // The first pages of entries 1 and 2 on this socket: their physical
    // start moved up by the socket's bad blocks below it (an entry the
    // header does not use counts from block 0).
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t start = m_stPartEntry[1 + k].PStart;
        uint32_t below = 0;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            if (m_bad_blk_list[s][i].dwBlock < start) ++below;
        PutLE32(h + 24 + 4 * k, kPagesPerBlock * (start + below));
    }
    static const uint8_t kTail[4] = {0x00, 0x04, 0x00, 0x00};
    std::memcpy(h + 48, kTail, 4);
    std::memcpy(page, h, kBootHeaderBytes);
    CalculateSpareData(page, page + m_mainarea_sz_bytes);
}

void BBMgr_IP8855E_MICRON_UBI::MapAfter(uint32_t s) {
    // The boot page goes to physical block 0 on every socket.
    m_dwBlockMap[s][m_dwBootBlock] = 0;
}

void BBMgr_IP8855E_MICRON_UBI::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                           uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (blk != m_dwBootBlock) {
        BBMgr_UbiImage::PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (page == 0) {
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            data[s] = m_pPageBuf[s];
            dbgprintf("zero block : block_num == %d && page_num == %d on Skt = %d\n", int(blk),
                      int(page), int(s));
        }
        return;
    }
    mode = DATA_MODE_SHARED;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
}

BB_SCHEME_REGISTER("HUMAX IP8855E Ubi Style", "BBMgr_IP8850E_MICRON_UBI", 253,
                   BBMgr_IP8855E_MICRON_UBI::Construct);
