#include "bbm/schemes/gbbm/BBMgr_GBBM22_SMDImageFormat.h"

#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBMgr_ECC.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("GBBM v2.2 for SMD Image Format", "BBMgr_GBBM22_SMDImageFormat", 95,
                   BBMgr_GBBM22_SMDImageFormat::Construct);

namespace {
const char kFile[] = "BBMgr_GBBM22_SMDImageFormat";
constexpr uint32_t kWorkSpacePages = 28;  // seven kinds, four sockets
}  // namespace

BBMgr_GBBM22_SMDImageFormat::BBMgr_GBBM22_SMDImageFormat(
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
    uint32_t page_size, uint32_t spare_size, FlashProgAPI* flashapi_p, uint8_t data_width,
    uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
    uint32_t die_data_end, uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BBMgr_GBBM22_SMDImageFormat(
          dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, flashapi_p,
          data_width, die_avail_start, die_data_start, die_avail_end, die_data_end, dev_avail_size,
          bbmark_offset,
          Texts{.fileName = kFile, .dtorText = "BBMgr_GBBM22_SMDImageFormat: dtor\n"}) {
    dbgprintf("BBMgr_GBBM22_SMDImageFormat::ctor\n");
}

BBMgr_GBBM22_SMDImageFormat::BBMgr_GBBM22_SMDImageFormat(
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
    uint32_t page_size, uint32_t spare_size, FlashProgAPI* flashapi_p, uint8_t data_width,
    uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
    uint32_t die_data_end, uint32_t dev_avail_size, uint32_t bbmark_offset, const Texts& texts)
    : Gbbm22Frame(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset, texts),
      m_pUPCBCopyBuf{},
      m_pEPIABuf{} {}

BadBlockMgr* BBMgr_GBBM22_SMDImageFormat::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM22_SMDImageFormat>(params, 0);
}

uint32_t BBMgr_GBBM22_SMDImageFormat::WorkSpaceNeed() const {
    return kWorkSpacePages * m_dev_word_size * (m_page_size + m_spare_size);
}

void BBMgr_GBBM22_SMDImageFormat::SettingsBeforeAreas() {
    m_partInfo.InitializePartInfo(*this, gbbm::XsrPartInfo::kCounted, FileName());
}

void BBMgr_GBBM22_SMDImageFormat::PageBuffersSet() {
    WorkSpaceCarve();
    BuffersAllocate(false);
}

void BBMgr_GBBM22_SMDImageFormat::SettingsAfterAreas() { m_epia.Read(*this, FileName()); }

void BBMgr_GBBM22_SMDImageFormat::WorkSpaceCarve() {
    void* space = nullptr;
    const uint32_t size = m_flashprogapi_p->WorkSpaceGet(&space);
    if (space == nullptr || size < WorkSpaceNeed())
        Error(host_error::kWorkSpaceTooSmall, __LINE__,
              "Work Space not large enough, check Database !!!");
    const uint32_t pageBytes = m_dev_word_size * (m_page_size + m_spare_size);
    uint8_t* at = static_cast<uint8_t*>(space);
    uint8_t** kinds[] = {m_pUPCBBuf, m_pPartInfoBuf, m_pUBMPBuf,    m_pLBMPBuf,
                         m_pLPCBBuf, m_pEPIABuf,     m_pUPCBCopyBuf};
    for (uint8_t** kind : kinds) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s, at += pageBytes) {
            kind[s] = at;
            std::memset(at, 0xFF, pageBytes);
        }
    }
}

uint8_t* BBMgr_GBBM22_SMDImageFormat::KindBufGet(uint8_t kind, uint32_t s) const {
    if (kind == gbbm::PCB_PAGE_UPCB_COPY) return m_pUPCBCopyBuf[s];
    if (kind == gbbm::PCB_PAGE_EPIA) return m_pEPIABuf[s];
    return PcbBuf(kind, s);
}

void BBMgr_GBBM22_SMDImageFormat::RecordsBuild() { m_partInfo.PartEntriesBuild(); }

void BBMgr_GBBM22_SMDImageFormat::PagesClear(uint32_t s) {
    BBMgr_GBBM2::PagesClear(s);
    std::memset(m_pPartInfoBuf[s], 0xFF, m_dwPageBytes);
    std::memset(m_pEPIABuf[s], 0xFF, m_dwPageBytes);
}

void BBMgr_GBBM22_SMDImageFormat::MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) {
    const uint32_t sectors = MapSectors(4);
    switch (kind) {
        case gbbm::PCB_PAGE_UPCB:
            gbbm::ControlRecordWrite(page, gbbm::kUpcbSignature, m_second_UPCB_blk[s]);
            break;
        case gbbm::PCB_PAGE_UPCB_COPY:
            gbbm::ControlRecordWrite(page, gbbm::kUpcbSignature, m_first_UPCB_blk[s]);
            break;
        case gbbm::PCB_PAGE_LPCB:
            gbbm::ControlRecordWrite(page, gbbm::kLpcbSignature, m_second_LPCB_blk[s]);
            break;
        case gbbm::PCB_PAGE_UBMP:
            gbbm::BlockMapWrite(page, m_bad_blk_list[s], m_bad_blk_cnt[s],
                                {.first = m_UnlockedAreaStartBlk, .end = m_usRBAStartNo},
                                m_usRBAStartNo, sectors);
            break;
        case gbbm::PCB_PAGE_LBMP:
            gbbm::BlockMapWrite(page, m_bad_blk_list[s], m_bad_blk_cnt[s],
                                {.first = 0, .end = m_UnlockedAreaStartBlk}, m_usRBAStartNo,
                                sectors);
            break;
        case gbbm::PCB_PAGE_PARTINFO:
            m_partInfo.PartInfoPageWrite(page, m_dwPageBytes, m_partInfo.m_partition_num);
            break;
        case gbbm::PCB_PAGE_EPIA: m_epia.PageWrite(page, m_dwPageBytes); break;
        default: break;
    }
}

void BBMgr_GBBM22_SMDImageFormat::SpareAreaCompose(uint8_t kind, uint8_t* page) {
    uint8_t* spare = page + m_page_size * m_dev_word_size;
    switch (m_page_size) {
        case 512:
            if (m_dev_word_size == 2) {
                WideSmallSpareWrite(spare);
            } else if (kind == gbbm::PCB_PAGE_UPCB_COPY || kind == gbbm::PCB_PAGE_EPIA) {
                // The form without a page address, as the locked map's.
                gbbm::SmallPageSpareWrite(page, spare, gbbm::PCB_PAGE_LBMP, 0);
            } else {
                SetSpareAreaValues(page, spare, kind);
            }
            break;
        case 1024:
        case 2048: SetSpareAreaValuesLargeDW(page, spare, kind); break;
        default: PageSizeRefuse(__LINE__);
    }
}

bool BBMgr_GBBM22_SMDImageFormat::LargeSlotsGet(uint32_t k, uint32_t page, uint32_t s,
                                                Slot slots[2]) const {
    using namespace gbbm;
    if (k == 5 || page > 2) return false;
    const bool wide = m_page_size == 1024;  // 16-bit bus, no EPIA or copy placed
    if (wide && (k == 3 || page == 2)) return false;
    const uint8_t map = k == 4 ? uint8_t(PCB_PAGE_LBMP) : uint8_t(PCB_PAGE_UBMP);
    if (page == 0) {
        if (k == 4) {
            slots[0] = Slot{.form = kSlotSector,
                            .kind = PCB_PAGE_LPCB,
                            .sector = 0,
                            .chunkKind = PCB_PAGE_LPCB};
            slots[1] = Slot{.form = kSlotSector,
                            .kind = PCB_PAGE_PARTINFO,
                            .sector = 0,
                            .chunkKind = PCB_PAGE_PARTINFO};
            return true;
        }
        const uint8_t upcb = k == 3 ? PCB_PAGE_UPCB_COPY : uint8_t(PCB_PAGE_UPCB);
        slots[0] = Slot{.form = kSlotSector, .kind = upcb, .sector = 0, .chunkKind = PCB_PAGE_UPCB};
        if (wide)
            slots[1] = Slot{.form = kSlotBlank, .kind = 0, .sector = 0, .chunkKind = 0};
        else
            slots[1] = Slot{.form = kSlotSector,
                            .kind = PCB_PAGE_EPIA,
                            .sector = 0,
                            .chunkKind = PCB_PAGE_UPCB};
        return true;
    }
    // Page 2 carries sectors 2 and 3 of a map only on a socket whose list
    // did not fit two sectors (such a socket has been failed).
    if (page == 2 && m_bad_blk_cnt[s] <= MapEntriesMax()) return false;
    const uint8_t first = page == 1 ? 0 : 2;
    slots[0] = Slot{.form = kSlotSector, .kind = map, .sector = first, .chunkKind = map};
    slots[1] =
        Slot{.form = kSlotSector, .kind = map, .sector = uint8_t(first + 1), .chunkKind = map};
    return true;
}

void BBMgr_GBBM22_SMDImageFormat::ChunkCodePut(uint8_t* chunk, const uint8_t* sector) const {
    EccGen_S(sector, chunk + 8);
}
