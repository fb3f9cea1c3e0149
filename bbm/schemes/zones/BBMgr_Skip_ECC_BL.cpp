// "Skip ECC BL" (id 261): the sixteen-partition skip layout plus one page per
// socket for the boot loader. Page 0 of logical block 0 carries, in its main
// bytes 8 to 39, the low 8 bits of the physical blocks that logical blocks 1
// to 32 received on that device, so the loader finds its next blocks without
// a bad-block table; the page's spare area holds the SmartMedia ECC of each
// 256-byte chunk of its main area (spare bytes 4j, 4j + 1, 4j + 2 for chunk
// j, byte 4j + 3 and the rest of the spare area 0xFF). Every other page is
// the image's.
#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"
#include "lm/LM_Phapi.h"

namespace {

const QmpVariant kVariant = ZoneVariant({
    .className = "BBMgr_Skip_ECC_BL",
    .fileName = "BBMgr_Skip_ECC_BL",
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .markList = false,
});

// Boot-map bytes: logical blocks 1 to 33, the last byte unused.
constexpr uint32_t kBootMapBytes = 34;
// The bytes of the map the page carries, and where.
constexpr uint32_t kBootMapInPage = 32;
constexpr uint32_t kBootMapOffset = 8;
// 256-byte chunks of the main area that get a code.
constexpr uint32_t kChunks = 8;
constexpr uint32_t kChunkBytes = 256;

class BBMgr_Skip_ECC_BL : public BBMgr_ZoneMPF {
public:
    BBMgr_Skip_ECC_BL(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_ZoneMPF(BBM_SCHEME_CTOR_ARGS, variant), m_bootMap{}, m_pageBuf{} {}
    ~BBMgr_Skip_ECC_BL() override {
        for (uint8_t*& b : m_bootMap) HostBufferGive(b);
        for (uint8_t*& b : m_pageBuf) HostBufferGive(b);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_Skip_ECC_BL>(params, kVariant);
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

    // A later job's scan (with "bad block detection" set): the boot page's
    // first code byte lies where the factory mark is looked for. The scan
    // reads the mark pages of block 0 (0, 1 and the last) of every socket; a
    // page 0 whose spare area carries the codes of its main area, with no
    // mark on the other two, is the boot page a job wrote, and its byte is
    // no mark. The scheme keeps no table: the NAND algorithm adds every other
    // factory mark of the devices.
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        m_bootPageSockets = 0;
        return 1;
    }
    int BB_TableGetNumPages() override { return int(kBootMarkPages); }
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override;
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override;
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override { return badBlockInfo != nullptr; }
    uint8_t BB_OwnPagesMask(uint32_t block) override { return block == 0 ? m_bootPageSockets : 0; }

    uint8_t* m_bootMap[MAX_SOCKET_NUM];
    uint8_t* m_pageBuf[MAX_SOCKET_NUM];

protected:
    // The page's geometry, checked before any flag is set.
    void PartitionExtrasRead() override;

private:
    // Whether the page (main and spare bytes) carries the codes of its main
    // area as the boot page does.
    bool IsBootPage(const uint8_t* page) const;
    // The byte at the device's mark position (the first spare byte; the
    // scheme keeps the NAND algorithm's mark offset).
    uint8_t MarkByte(const uint8_t* page) const { return page[m_mainarea_sz_bytes]; }

    uint32_t m_chunks = 0;  // chunks of the main area that carry a code
    // Bit s: socket entry s holds a boot page in block 0 (the scan's finding).
    uint8_t m_bootPageSockets = 0;
    static constexpr uint32_t kBootMarkPages = 3;
};

bool BBMgr_Skip_ECC_BL::IsBootPage(const uint8_t* page) const {
    const uint8_t* spare = page + m_mainarea_sz_bytes;
    for (uint32_t j = 0; j < m_chunks; ++j) {
        uint8_t code[3];
        ecc::SmartMediaEcc21(page + kChunkBytes * j, code);
        if (spare[4 * j] != code[1] || spare[4 * j + 1] != code[0] || spare[4 * j + 2] != code[2] ||
            spare[4 * j + 3] != 0xFF)
            return false;
    }
    for (uint32_t i = 4 * m_chunks; i < m_spare_sz_bytes; ++i)
        if (spare[i] != 0xFF) return false;
    return true;
}

int BBMgr_Skip_ECC_BL::BB_TableQueryPage(int pageIndex, int& block, int& page) {
    block = 0;
    page = pageIndex == 0 ? 0 : pageIndex == 1 ? 1 : int(m_pages_per_blk) - 1;
    return 1;
}

int BBMgr_Skip_ECC_BL::BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) {
    const unsigned short active = ActiveDUTMaskGet();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint8_t bit = uint8_t(1u << s);
        if (!(active & bit) || data[s] == nullptr || m_pageBuf[s] == nullptr) {
            m_bootPageSockets = uint8_t(m_bootPageSockets & ~bit);
            continue;
        }
        uint8_t* pg = m_pageBuf[s];
        BBTable_Flexmemcpy(pg, reinterpret_cast<uint8_t*>(data[s]), 0, 0);
        if (pageIndex == 0) {
            if (IsBootPage(pg)) m_bootPageSockets = uint8_t(m_bootPageSockets | bit);
        } else if (MarkByte(pg) != 0xFF) {
            // A mark on another mark page: the block is marked bad.
            m_bootPageSockets = uint8_t(m_bootPageSockets & ~bit);
        }
    }
    return 1;
}

void BBMgr_Skip_ECC_BL::PartitionExtrasRead() {
    // The map lies in main bytes 8 to 39 and each code takes four spare
    // bytes: a page too small for them cannot carry the boot page.
    m_chunks = std::min(kChunks, m_mainarea_sz_bytes / kChunkBytes);
    if (m_chunks == 0 || m_spare_sz_bytes < 4 * m_chunks)
        Error553(__LINE__, Format("Unexpected setting for BB: a page of %u main and %u spare bytes "
                                  "cannot carry the boot map and its codes",
                                  unsigned(m_mainarea_sz_bytes), unsigned(m_spare_sz_bytes)));
}

void BBMgr_Skip_ECC_BL::Initialize() {
    BBMgr_QualcommMPF::Initialize();
    ImageLeftOutPost();
    for (uint8_t*& b : m_bootMap)
        if (b == nullptr) b = HostBufferTake(kBootMapBytes, 0xFF);
    for (uint8_t*& b : m_pageBuf)
        if (b == nullptr) b = HostBufferTake(m_page_sz_bytes_2 + 100, 0xFF);
}

int BBMgr_Skip_ECC_BL::BadBlocksReadNotify() {
    const int result = BBMgr_MPFBase::BadBlocksReadNotify();
    // The maps of the last accepted scan, whatever this one answered.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_bootMap[s] == nullptr || m_dwBlockMap[s] == nullptr) continue;
        for (uint32_t i = 0; i + 1 < kBootMapBytes; ++i) {
            const uint32_t logical = i + 1;
            m_bootMap[s][i] =
                logical < m_dev_blocks ? uint8_t(m_dwBlockMap[s][logical] & 0xFF) : uint8_t(0xFF);
        }
    }
    return result;
}

void BBMgr_Skip_ECC_BL::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                    uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (block != 0 || page != 0) return;
    const uint8_t* image = data[0];
    mode = DATA_MODE_PER_SKT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* pg = m_pageBuf[s];
        std::memset(pg, 0xFF, m_page_sz_bytes_2);
        std::memcpy(pg, image, m_mainarea_sz_bytes);
        std::memcpy(pg + kBootMapOffset, m_bootMap[s], kBootMapInPage);
        uint8_t* spare = pg + m_mainarea_sz_bytes;
        for (uint32_t j = 0; j < m_chunks; ++j) {
            uint8_t code[3];
            ecc::SmartMediaEcc21(pg + kChunkBytes * j, code);
            spare[4 * j] = code[1];
            spare[4 * j + 1] = code[0];
            spare[4 * j + 2] = code[2];
        }
        data[s] = pg;
    }
}

}  // namespace

BB_SCHEME_REGISTER("Skip ECC BL", "BBMgr_Skip_ECC_BL", 261, BBMgr_Skip_ECC_BL::Construct);
