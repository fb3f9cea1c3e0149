#include "bbm/schemes/xsr/BBMgr_ADI_XSR.h"

#include <algorithm>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/xsr/XsrRecords.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("XSR with ADI solution", "..\\BBMgr_ADI_XSR.cpp", 172, BBMgr_ADI_XSR::Construct);

namespace {
const char kFile[] = "BBMgr_ADI_XSR";
constexpr uint32_t kPartiVersion = 0x00010000;
}  // namespace

BBMgr_ADI_XSR::BBMgr_ADI_XSR(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                             uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                             FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                             uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                             uint32_t dev_avail_size, uint32_t bbmark_offset)
    : Gbbm22Frame(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset,
                  Texts{.fileName = kFile, .dtorText = "BBMgr_ADI_XSR: dtor\n"}),
      m_dwBootLoaderBlks(0),
      m_dwUnlockedAreaValue(0),
      m_pEmptyBMPBuf(nullptr) {}

BadBlockMgr* BBMgr_ADI_XSR::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_ADI_XSR>(params, 0);
}

BBMgr_ADI_XSR::~BBMgr_ADI_XSR() { delete[] m_pEmptyBMPBuf; }

void BBMgr_ADI_XSR::GetECC(const uint8_t* data, uint8_t* ecc) const {
    ecc::GetECC3(data, ecc, int(m_dev_word_size));
}

void BBMgr_ADI_XSR::SwapEndianBuff(uint8_t* buf, uint32_t len, uint32_t unit) {
    if (unit != 2 && unit != 4) return;
    for (uint32_t i = 0; i + unit <= len; i += unit) std::reverse(buf + i, buf + i + unit);
}

// ---- Initialize -----------------------------------------------------------------------

void BBMgr_ADI_XSR::Initialize() {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    m_partInfo.InitializePartInfo(*this, gbbm::XsrPartInfo::kOpenEnded, kFile);
    m_partInfo.m_partition_num = m_partInfo.m_partitions_read;
    dbgprintf("m_partition_num = %d\n", int(m_partInfo.m_partition_num));
    SFValueGetPrivate(m_unlocked_startblk_str, &m_dwUnlockedAreaValue, __LINE__, kFile);
    uint32_t rba = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rba, __LINE__, kFile);
    BadBlockMaxFromRba(rba);
    BadBlockMgr::Initialize();
    BuffersAllocate();
    if (m_pEmptyBMPBuf == nullptr) m_pEmptyBMPBuf = new uint8_t[m_dwPageBytes];
    std::memset(m_pEmptyBMPBuf, 0xFF, m_dwPageBytes);
    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, kFile);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, kFile);
    SFValueGetPrivate(m_bootcode_sizeblk_str, &m_dwBootLoaderBlks, __LINE__, kFile);
    LogPost(Format("m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
                   int(m_usRBAStartNo), int(m_usRBABlkAmount), int(m_dwBootLoaderBlks)));
    m_UnlockedAreaStartBlk = m_dwUnlockedAreaValue;
    LogPost(Format("m_UnlockedAreaStartBlk=%d", int(m_UnlockedAreaStartBlk)));
    m_dwLogicalBlocks = m_img_blocks - m_usRBABlkAmount;
    AdiLayoutCheck(rba);
    for (uint32_t b = m_dwBootLoaderBlks; b < kBootBlocks; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
    for (uint32_t b = m_usRBAStartNo; b < m_usRBAStartNo + kSpecialBlocks; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 1);
    for (uint32_t b = m_usRBAStartNo + kSpecialBlocks; b < m_dev_blocks; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();
    ImageLeftOutPost();
}

void BBMgr_ADI_XSR::AdiLayoutCheck(uint32_t rbaFirstRead) {
    const uint64_t rbaEnd = uint64_t(m_usRBAStartNo) + m_usRBABlkAmount;
    if (rbaFirstRead != m_usRBABlkAmount)
        Error(host_error::kSetting, __LINE__, "RBA block number does not match");
    if (m_img_blocks > m_dev_blocks)
        Error(host_error::kSetting, __LINE__, "Image blks exceed device blks");
    if (rbaEnd > m_dev_blocks)
        Error(host_error::kSetting, __LINE__, "RBA area exceeds device size.");
    if (m_UnlockedAreaStartBlk < kBootBlocks)
        Error(host_error::kSetting, __LINE__, "Start of second partition is below UBA start");
    if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        Error(host_error::kSetting, __LINE__, "Start of second partition overlaps with RBA area");
    if (m_dwBootLoaderBlks >= kBootBlocks)
        Error(host_error::kSetting, __LINE__, "bootloader block size overlaps with XSR area");
    // The page requests count the special blocks from L, the translation
    // from the RBA start: both are one numbering only when the image ends
    // at the RBA's end.
    if (uint64_t(m_img_blocks) != rbaEnd) {
        Error(host_error::kSetting, __LINE__,
              Format("Unexpected setting for BB: %s = %u, the image of %u blocks must end at the "
                     "end of the RBA area",
                     m_spec_func_RBA_start, unsigned(m_usRBAStartNo), unsigned(m_img_blocks))
                  .c_str());
    }
}

// ---- Placement ------------------------------------------------------------------------

void BBMgr_ADI_XSR::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (logical >= NumBlocksProgGet()) Error(host_error::kOutsideImage, __LINE__, nullptr);
    if (logical >= m_usRBAStartNo && logical - m_usRBAStartNo >= kSpecialBlocks)
        Error(host_error::kOutsideImage, __LINE__, nullptr);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t count = list == nullptr ? 0 : m_bad_blk_cnt[s];
        if (logical < kBootBlocks) {
            // Skip the listed bad blocks from 1 up to the block reached, again
            // over the blocks the skip added, until none is added.
            uint64_t phys = logical;
            uint64_t lo = 0;
            for (;;) {
                uint32_t k = 0;
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t x = list[i].dwBlock;
                    if (x != 0 && x >= lo && x <= phys) ++k;
                }
                lo = phys + 1;
                phys += k;
                if (k == 0) break;
            }
            physical[s] = uint32_t(phys);
            continue;
        }
        if (logical >= m_usRBAStartNo) {
            physical[s] = SpecialBlockGet(s, logical - m_usRBAStartNo);
            continue;
        }
        physical[s] = ReplacedBlock(s, logical);
    }
}

int BBMgr_ADI_XSR::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    int result = 0;
    const uint32_t padding = kBootBlocks - m_dwBootLoaderBlks;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t j = 0;
        for (uint32_t i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_cnt[s]; ++i)
            if (m_bad_blk_list[s][i].dwBlock < kBootBlocks) ++j;
        if (j <= padding) continue;
        // The text names the blocks of padding the socket's bad blocks need.
        LogPost(
            Format("There are too many bad blocks in BootLoader Area on the device need:%d "
                   "blocks of padding on DUT%d \n",
                   int(j), int(SocketNumChange(s + 1))));
        if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) {
            result = 1;
        }
    }
    if (result != 0) return 1;
    return PCBBufferGenerate();
}

// ---- Pages ----------------------------------------------------------------------------

void BBMgr_ADI_XSR::RecordsBuild() {
    xsr::RecordsBuild(*this, m_partInfo, BlockMainBytes(), kFile);
}

void BBMgr_ADI_XSR::PagesClear(uint32_t s) {
    BBMgr_GBBM2::PagesClear(s);
    std::memset(m_pPartInfoBuf[s], 0xFF, m_dwPageBytes);
}

uint8_t* BBMgr_ADI_XSR::KindBufGet(uint8_t kind, uint32_t s) const {
    return kind == gbbm::PCB_PAGE_EMPTY_BMP ? m_pEmptyBMPBuf : PcbBuf(kind, s);
}

void BBMgr_ADI_XSR::MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) {
    switch (kind) {
        case gbbm::PCB_PAGE_UPCB:
            gbbm::ControlRecordWrite(page, gbbm::kUpcbSignature, m_second_UPCB_blk[s]);
            break;
        case gbbm::PCB_PAGE_LPCB:
            gbbm::ControlRecordWrite(page, gbbm::kLpcbSignature, m_second_LPCB_blk[s]);
            break;
        case gbbm::PCB_PAGE_PARTINFO: {
            gbbm::XsrPartiFormat format;
            format.version = kPartiVersion;
            m_partInfo.PartInfoPageWrite(page, m_dwPageBytes, m_partInfo.m_partition_num, format);
            break;
        }
        case gbbm::PCB_PAGE_UBMP:
            gbbm::BlockMapWrite(page, m_bad_blk_list[s], m_bad_blk_cnt[s],
                                {.first = m_UnlockedAreaStartBlk, .end = m_usRBAStartNo},
                                m_usRBAStartNo, 1);
            break;
        case gbbm::PCB_PAGE_LBMP:
            gbbm::BlockMapWrite(page, m_bad_blk_list[s], m_bad_blk_cnt[s],
                                {.first = kBootBlocks, .end = m_UnlockedAreaStartBlk},
                                m_usRBAStartNo, 1);
            break;
        case gbbm::PCB_PAGE_EMPTY_BMP: std::memcpy(page, gbbm::kMapHeader, 4); break;
        default: break;
    }
}

void BBMgr_ADI_XSR::SpareAreaCompose(uint8_t kind, uint8_t* page) {
    // The map without entries takes the locked map's form (no page address).
    CodedSpareWrite(kind == gbbm::PCB_PAGE_EMPTY_BMP ? uint8_t(gbbm::PCB_PAGE_LBMP) : kind, page,
                    3);
}

void BBMgr_ADI_XSR::SectorCodeGet(const uint8_t* sector, uint8_t* code) const {
    GetECC(sector, code);
}

bool BBMgr_ADI_XSR::LargeSlotsGet(uint32_t k, uint32_t page, uint32_t s, Slot slots[2]) const {
    (void)s;
    // The map page's sectors 2 and 3: the map without entries.
    const Slot empty = Slot{.form = kSlotSector,
                            .kind = gbbm::PCB_PAGE_EMPTY_BMP,
                            .sector = 0,
                            .chunkKind = gbbm::PCB_PAGE_EMPTY_BMP};
    return ControlAndMapSlots(k, page, empty, slots);
}
