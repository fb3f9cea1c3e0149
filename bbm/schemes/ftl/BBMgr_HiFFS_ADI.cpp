#include "bbm/schemes/ftl/BBMgr_HiFFS_ADI.h"

#include <cstring>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/HiffsSpareEcc.h"
#include "bbm/schemes/ftl/HiffsMap.h"
#include "bbm/schemes/xsr/BBMgr_ADI_XSR.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("ADI With HiFFS System", "BBMgr_HiFFS_ADI", 163, BBMgr_ADI_HiFFS::Construct);

namespace {
const char kFile[] = "BBMgr_HiFFS_ADI";
// The spare bytes a map page writes.
constexpr uint32_t kSpareUsed = 16;
}  // namespace

BBMgr_ADI_HiFFS::BBMgr_ADI_HiFFS(BBM_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
      m_ReservedStartBlk(0),
      m_dwReservedBlocks(0),
      m_dwDataBlocks(0),
      m_dwPageBytes(0),
      m_dwRBAEntries(0),
      m_pRBA{},
      m_pBlankPage(nullptr),
      m_pPageBuf{},
      m_pBootMap{},
      m_pMapBlk{},
      m_dwBootAreaBlocks(kBootAreaBlocks),
      m_dwBootLoaderBlks(0),
      m_dwMapCopies(0) {
    dbgprintf("BBMgr_ADI_HiFFS::ctor\n");
}

BadBlockMgr* BBMgr_ADI_HiFFS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_ADI_HiFFS>(params, 0);
}

BBMgr_ADI_HiFFS::~BBMgr_ADI_HiFFS() {
    dbgprintf("BBMgr_ADI_HiFFS: dtor\n");
    BuffersRelease();
}

void BBMgr_ADI_HiFFS::BuffersRelease() {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        delete[] m_pRBA[s];
        delete[] m_pPageBuf[s];
        delete[] m_pBootMap[s];
        delete[] m_pMapBlk[s];
        m_pRBA[s] = nullptr;
        m_pPageBuf[s] = nullptr;
        m_pBootMap[s] = nullptr;
        m_pMapBlk[s] = nullptr;
    }
    delete[] m_pBlankPage;
    m_pBlankPage = nullptr;
}

// ---- Codes and byte order -----------------------------------------------------------

void BBMgr_ADI_HiFFS::MakeECC(const uint8_t* data, uint8_t* ecc) const {
    ecc::MakeECC(data, ecc, int(m_dev_word_size));
}

void BBMgr_ADI_HiFFS::ECC_SpareGen(const uint8_t* spareFrom2, uint8_t* check) {
    ecc::HiffsSpareEcc(spareFrom2, check);
}

void BBMgr_ADI_HiFFS::SwapEndianBuff(uint8_t* buf, uint32_t len, uint32_t unit) {
    BBMgr_ADI_XSR::SwapEndianBuff(buf, len, unit);
}

void BBMgr_ADI_HiFFS::SetSpareAreaValues(const uint8_t* main, uint8_t* spare) const {
    uint8_t code[3];
    MakeECC(main, code);
    std::memset(spare, 0xFF, 8);
    std::memcpy(spare + 8, code, 3);
    uint8_t check[3];
    ECC_SpareGen(spare + 2, check);
    spare[11] = check[0];
    spare[12] = check[1];
    spare[13] = 0xFF;
    spare[14] = check[2];
    spare[15] = 0xFF;
}

uint32_t BBMgr_ADI_HiFFS::MapPagesPerCopy() const {
    return (m_dwRBAEntries + hiffs::kEntriesPerSector - 1) / hiffs::kEntriesPerSector;
}

// ---- Initialize ---------------------------------------------------------------------

void BBMgr_ADI_HiFFS::Initialize() {
    dbgprintf("BBMgr_ADI_HiFFS::Initialize\n");
    BadBlockMgr::Initialize();
    SFValueGetPrivate(m_hiffs_version_str, &m_dwMapCopies, __LINE__, kFile);
    if (m_dwMapCopies == 0) m_dwMapCopies = 2;
    SFValueGetPrivate(BBMgr_ADI_XSR::m_bootcode_sizeblk_str, &m_dwBootLoaderBlks, __LINE__, kFile);
    m_dwBootAreaBlocks = kBootAreaBlocks;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) m_bad_blk_cnt[s] = 0;
    m_dwPageBytes = (m_page_size + m_spare_size) * m_dev_word_size;
    const uint64_t n = uint64_t(m_blk_bad_max) + m_dwMapCopies;

    // The layout is checked before anything is taken or flagged.
    if (m_img_blocks > m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "Image blks exceed device blks");
    if (n > m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "RBA area exceeds device size.");
    if (m_dwBootLoaderBlks > kBootAreaBlocks) {
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected setting for BB: %s = %u, the boot area has %u blocks",
                              BBMgr_ADI_XSR::m_bootcode_sizeblk_str, unsigned(m_dwBootLoaderBlks),
                              unsigned(kBootAreaBlocks))
                       .c_str());
    }
    // The map copies follow the data blocks, which follow the boot area.
    if (uint64_t(m_img_blocks) < n + kBootAreaBlocks) {
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected setting for BB: %s = %u, an image of %u blocks has no "
                              "room for the boot area and the reserved area of %u blocks",
                              m_hiffs_version_str, unsigned(m_dwMapCopies), unsigned(m_img_blocks),
                              unsigned(n))
                       .c_str());
    }
    if (m_mainarea_sz_bytes < hiffs::kSectorBytes || m_spare_sz_bytes < kSpareUsed) {
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected setting for BB: a page of %u + %u bytes cannot take "
                              "the map page of %u + %u bytes",
                              unsigned(m_mainarea_sz_bytes), unsigned(m_spare_sz_bytes),
                              unsigned(hiffs::kSectorBytes), unsigned(kSpareUsed))
                       .c_str());
    }
    m_dwRBAEntries = uint32_t(n);
    m_dwReservedBlocks = uint32_t(n);
    m_ReservedStartBlk = m_dev_blocks - uint32_t(n);
    m_dwDataBlocks = m_img_blocks - uint32_t(n);

    BuffersRelease();  // a second Initialize may change the sizes
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_pRBA[s] = new uint32_t[m_dwRBAEntries];
        m_pBootMap[s] = new uint32_t[kBootAreaBlocks];
        m_pMapBlk[s] = new uint32_t[m_dwMapCopies];
        m_pPageBuf[s] = new uint8_t[m_dwPageBytes];
        std::memset(m_pRBA[s], 0xFF, size_t(m_dwRBAEntries) * 4);
        std::memset(m_pBootMap[s], 0xFF, size_t(kBootAreaBlocks) * 4);
        std::memset(m_pMapBlk[s], 0xFF, size_t(m_dwMapCopies) * 4);
        std::memset(m_pPageBuf[s], 0xFF, m_dwPageBytes);
    }
    m_pBlankPage = new uint8_t[m_dwPageBytes];
    std::memset(m_pBlankPage, 0xFF, m_dwPageBytes);

    for (uint32_t b = m_dwBootLoaderBlks; b < kBootAreaBlocks; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();
    // The map copies are the logical blocks from m_dwDataBlocks on, in the
    // page requests and in the translation alike.
    std::vector<uint32_t> mapBlocks;
    for (uint32_t b = m_dwDataBlocks; b < m_dwDataBlocks + m_dwMapCopies; ++b) {
        m_flashprogapi_p->BlockFlagSet(1, b, 1);
        m_flashprogapi_p->BlockFlagSet(0, b, 1);
        dbgprintf("%d block of Map Blocks sets enabled for program\n", int(b));
        mapBlocks.push_back(b);
    }
    m_flashprogapi_p->BlockFlagsUpdate();
    // The boot area's padding, and image data where the map copies go, are
    // named.
    ImageLeftOutPost(mapBlocks);
}

// ---- After the scan -----------------------------------------------------------------

bool BBMgr_ADI_HiFFS::SocketFail(uint32_t s, const std::string& text) {
    m_flashprogapi_p->EvtLogPost(text.c_str());
    return m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
}

int BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    int result = 0;
    const uint32_t padding = kBootAreaBlocks - m_dwBootLoaderBlks;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t j = 0;
        for (uint32_t i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_cnt[s]; ++i) {
            const uint32_t b = m_bad_blk_list[s][i].dwBlock;
            if (b >= 1 && b < kBootAreaBlocks) ++j;
        }
        if (j <= padding) continue;
        if (!SocketFail(s, TextFormat("There are too many bad blocks in boot partition on the "
                                      "device need:%d blocks of padding on DUT%d \n",
                                      int(padding), int(SocketNumChange(s + 1)))))
            result = 1;
    }
    if (result != 0) return 1;
    BootLoaderBlockMapGenerate();
    return BMPBufferGenerate();
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate() {
    dbgprintf("BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n");
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        std::memset(m_pBootMap[s], 0xFF, size_t(kBootAreaBlocks) * 4);
    for (uint32_t i = 0; i < kBootAreaBlocks; ++i) {
        uint32_t phys[MAX_SOCKET_NUM];
        BlockNumTranslate_Skip(i, phys, 0);
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) m_pBootMap[s][i] = phys[s];
    }
}

int BBMgr_ADI_HiFFS::BMPBufferGenerate() {
    dbgprintf("BBMgr_ADI_HiFFS::BMPBufferGenerate()\n");
    int result = 0;
    const uint32_t rs = m_ReservedStartBlk;
    const uint32_t limit = m_dev_blocks - m_blk_bad_max;  // walked up to here
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* rba = m_pRBA[s];
        uint32_t* mapBlk = m_pMapBlk[s];
        BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t count = list == nullptr ? 0 : m_bad_blk_cnt[s];
        for (uint32_t j = 0; j < m_dwRBAEntries; ++j) rba[j] = hiffs::kEntryFree;
        // Map blocks: the first good blocks of the reserved area.
        for (uint32_t c = 0; c < m_dwMapCopies; ++c) mapBlk[c] = rs + c;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t b = list[k].dwBlock;
            for (uint32_t c = 0; c < m_dwMapCopies; ++c) {
                if (mapBlk[c] != b) continue;
                rba[b - rs] = hiffs::kEntryBad;
                for (uint32_t m = c; m < m_dwMapCopies; ++m) ++mapBlk[m];
                break;
            }
        }
        for (uint32_t c = 0; c < m_dwMapCopies; ++c) rba[mapBlk[c] - rs] = hiffs::kEntryMap;
        const uint32_t lastMap = mapBlk[m_dwMapCopies - 1];
        // Replacements from the top down, one per bad block from block 8 up,
        // passing over the socket's bad blocks.
        uint32_t bootBad = 0;
        uint32_t skipped = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t b = list[k].dwBlock;
            if (b > limit) break;
            if (b < kBootAreaBlocks) {
                ++bootBad;
                continue;
            }
            int64_t cand = int64_t(m_dev_blocks) - 1 - (k - bootBad) - skipped;
            for (uint32_t i = count; i > 0 && cand > int64_t(lastMap); --i) {
                if (cand != int64_t(list[i - 1].dwBlock)) continue;
                rba[uint32_t(cand) - rs] = hiffs::kEntryBad;
                ++skipped;
                --cand;
            }
            // Only a block below the limit is recorded: its replacement must
            // not reach the map blocks.
            if (b < limit && cand <= int64_t(lastMap)) {
                if (!SocketFail(s, TextFormat("Reserved area too small for the map blocks and "
                                              "the replacements of %d bad blocks on DUT%d \n",
                                              int(count - bootBad), int(SocketNumChange(s + 1)))))
                    result = 1;
                break;
            }
            list[k].dwReplacement = uint32_t(cand);
            if (b < limit) rba[uint32_t(cand) - rs] = b;
        }
    }
    return result;
}

// ---- Placement and pages ------------------------------------------------------------

void BBMgr_ADI_HiFFS::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logical < kBootAreaBlocks) {
            physical[s] = m_pBootMap[s] != nullptr ? m_pBootMap[s][logical] : 0xFFFFFFFFu;
            continue;
        }
        if (logical >= m_dwDataBlocks && logical - m_dwDataBlocks < m_dwMapCopies) {
            physical[s] = m_pMapBlk[s][logical - m_dwDataBlocks];
            dbgprintf("map blk = %d, translated_block_nums = %d\n", int(logical), int(physical[s]));
            continue;
        }
        physical[s] = logical;
        for (uint32_t i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_cnt[s]; ++i) {
            if (m_bad_blk_list[s][i].dwBlock != logical) continue;
            physical[s] = m_bad_blk_list[s][i].dwReplacement;
            dbgprintf("skt : %d bad blk = %d, translated_block_nums = %d\n", int(s), int(logical),
                      int(physical[s]));
            break;
        }
    }
}

uint32_t BBMgr_ADI_HiFFS::NumWordsProgPerPageGet(uint32_t block, uint32_t page) {
    if (m_prog_spare == 0 && block < m_dwDataBlocks) return m_page_size;
    return m_page_size + m_spare_size;
}

void BBMgr_ADI_HiFFS::MapPageCompose(uint32_t s, uint32_t copy, uint32_t page) {
    uint8_t* pg = m_pPageBuf[s];
    std::memset(pg, 0xFF, m_dwPageBytes);
    const uint32_t first = hiffs::kEntriesPerSector * page;
    hiffs::MapSectorWrite(pg, page + copy * MapPagesPerCopy(), page, m_pRBA[s] + first,
                          m_dwRBAEntries - first);
    SetSpareAreaValues(pg, pg + m_mainarea_sz_bytes);
    if (m_dev_word_size == 2 && m_flashprogapi_p->DataFlagGet(8) == 0)
        SwapEndianBuff(pg, m_dwPageBytes, 2);
}

void BBMgr_ADI_HiFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                  uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block < m_dwDataBlocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    const uint32_t copy = block - m_dwDataBlocks;
    if (copy >= m_dwMapCopies)
        ErrorRaise(host_error::kInternalCheck, __LINE__, kFile,
                   "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
    if (uint64_t(hiffs::kEntriesPerSector) * page < m_dwRBAEntries) {
        dbgprintf("map blk = %d, dwSequence = %d\n", int(block),
                  int(page + copy * MapPagesPerCopy()));
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            MapPageCompose(s, copy, page);
            data[s] = m_pPageBuf[s];
        }
        return;
    }
    mode = DATA_MODE_SHARED;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBlankPage;
}
