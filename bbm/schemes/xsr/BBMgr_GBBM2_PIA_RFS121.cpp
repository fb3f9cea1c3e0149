#include "bbm/schemes/xsr/BBMgr_GBBM2_PIA_RFS121.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/xsr/XsrRecords.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121", 77,
                   BBMgr_GBBM2_PIA_RFS121::Construct);

namespace {
const char kFile[] = "BBMgr_GBBM2_PIA_RFS121";
}  // namespace

BBMgr_GBBM2_PIA_RFS121::BBMgr_GBBM2_PIA_RFS121(uint32_t dev_blocks, uint32_t img_blocks,
                                               uint32_t pages_per_blk, uint32_t blk_bad_max,
                                               uint32_t page_size, uint32_t spare_size,
                                               FlashProgAPI* flashapi_p, uint8_t data_width,
                                               uint32_t die_avail_start, uint32_t die_data_start,
                                               uint32_t die_avail_end, uint32_t die_data_end,
                                               uint32_t dev_avail_size, uint32_t bbmark_offset)
    : Gbbm22Frame(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset,
                  Texts{.fileName = kFile, .dtorText = "BBMgr_GBBM2_PIA_RFS121: dtor\n"}) {
    dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
}

BadBlockMgr* BBMgr_GBBM2_PIA_RFS121::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM2_PIA_RFS121>(params, 0);
}

void BBMgr_GBBM2_PIA_RFS121::GetECC(const uint8_t* data, uint8_t* ecc) { ecc::GetECC4(data, ecc); }

void BBMgr_GBBM2_PIA_RFS121::SettingsBeforeAreas() {
    m_partInfo.InitializePartInfo(*this, gbbm::XsrPartInfo::kOpenEnded, kFile);
    m_partInfo.m_partition_num = xsr::CountWithLeadRecord(m_partInfo);
    dbgprintf("m_partition_num = %d\n", int(m_partInfo.m_partition_num));
}

void BBMgr_GBBM2_PIA_RFS121::RecordsBuild() {
    xsr::RecordsBuild(*this, m_partInfo, BlockMainBytes(), kFile);
}

void BBMgr_GBBM2_PIA_RFS121::PagesClear(uint32_t s) {
    BBMgr_GBBM2::PagesClear(s);
    std::memset(m_pPartInfoBuf[s], 0xFF, m_dwPageBytes);
}

void BBMgr_GBBM2_PIA_RFS121::MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) {
    switch (kind) {
        case gbbm::PCB_PAGE_UPCB:
            gbbm::ControlRecordWrite(page, gbbm::kUpcbSignature, m_second_UPCB_blk[s]);
            break;
        case gbbm::PCB_PAGE_LPCB:
            gbbm::ControlRecordWrite(page, gbbm::kLpcbSignature, m_first_LPCB_blk[s]);
            break;
        case gbbm::PCB_PAGE_PARTINFO:
            m_partInfo.PartInfoPageWrite(page, m_dwPageBytes, m_partInfo.m_partition_num);
            break;
        default: BBMgr_GBBM2::MainAreaCompose(kind, s, page);  // the one-sector maps
    }
}

void BBMgr_GBBM2_PIA_RFS121::SpareAreaCompose(uint8_t kind, uint8_t* page) {
    CodedSpareWrite(kind, page, 4);
}

void BBMgr_GBBM2_PIA_RFS121::SectorCodeGet(const uint8_t* sector, uint8_t* code) const {
    GetECC(sector, code);
}

bool BBMgr_GBBM2_PIA_RFS121::LargeSlotsGet(uint32_t k, uint32_t page, uint32_t s,
                                           Slot slots[2]) const {
    (void)s;
    // The map page's sectors 2 and 3: 0xFF with its header.
    return ControlAndMapSlots(
        k, page, Slot{.form = kSlotHeader, .kind = 0, .sector = 0, .chunkKind = 0}, slots);
}
