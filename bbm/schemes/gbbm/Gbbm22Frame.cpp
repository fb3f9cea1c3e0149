#include "bbm/schemes/gbbm/Gbbm22Frame.h"

#include <cstring>

#include "alg/include/ResultCodes.h"
#include "lm/LM_Phapi.h"

Gbbm22Frame::Gbbm22Frame(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                         FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                         uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                         uint32_t dev_avail_size, uint32_t bbmark_offset, const Texts& texts)
    : BBMgr_GBBM2(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset, texts, kSpecialBlocks),
      m_first_RBA_blk{},
      m_second_RBA_blk{},
      m_first_LPCB_blk{},
      m_second_LPCB_blk{},
      m_first_UPCB_blk{},
      m_second_UPCB_blk{} {}

int Gbbm22Frame::CalculateReplacementBlks() {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t up[4];
        uint32_t down[2];
        ReplacementsAssign(s, up, 4, down, 2, LockedAreaFirst());
        m_first_RBA_blk[s] = up[0];
        m_second_RBA_blk[s] = up[1];
        m_first_UPCB_blk[s] = up[2];
        m_second_UPCB_blk[s] = up[3];
        m_first_LPCB_blk[s] = down[0];
        m_second_LPCB_blk[s] = down[1];
        dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", int(s),
                  int(m_first_UPCB_blk[s]), int(s), int(m_first_LPCB_blk[s]));
    }
    return 0;
}

uint32_t Gbbm22Frame::SpecialBlockGet(uint32_t s, uint32_t k) const {
    switch (k) {
        case 0: return m_first_RBA_blk[s];
        case 1: return m_second_RBA_blk[s];
        case 2: return m_first_UPCB_blk[s];
        case 3: return m_second_UPCB_blk[s];
        case 4: return m_first_LPCB_blk[s];
        default: return m_second_LPCB_blk[s];
    }
}

uint32_t Gbbm22Frame::MapSectors(uint32_t want) const {
    const uint32_t fit = m_page_size * m_dev_word_size / gbbm::kSectorBytes;
    return fit < want ? fit : want;
}

void Gbbm22Frame::WideSmallSpareWrite(uint8_t* spare) const {
    std::memset(spare, 0xFF, m_spare_size * m_dev_word_size);
    spare[5] = 0xFE;
    spare[21] = 0xFE;
}

void Gbbm22Frame::CodedSpareWrite(uint8_t smallKind, uint8_t* page, uint32_t codeBytes) {
    uint8_t* spare = page + m_page_size * m_dev_word_size;
    switch (m_page_size) {
        case 512:
            if (m_dev_word_size == 2)
                WideSmallSpareWrite(spare);
            else
                SetSpareAreaValues(page, spare, smallKind);
            break;
        case 1024:
        case 2048:
            gbbm::LargePageSpareWrite(spare);
            SectorCodeGet(page, spare + 8);
            std::memset(spare + 8 + codeBytes, 0xFF, 8 - codeBytes);
            break;
        default: PageSizeRefuse(__LINE__);
    }
}

bool Gbbm22Frame::SmallKindGet(uint32_t k, uint32_t page, uint8_t& kind) const {
    const bool wide = m_dev_word_size == 2;
    if (k == 2) {
        if (wide) {
            if (page == 0)
                kind = gbbm::PCB_PAGE_UPCB;
            else if (page == 2 || page == 3)
                kind = gbbm::PCB_PAGE_UBMP;
            else
                return false;
        } else {
            if (page < 2)
                kind = gbbm::PCB_PAGE_UPCB;
            else if (page >= 4)
                kind = gbbm::PCB_PAGE_UBMP;
            else
                return false;
        }
        return true;
    }
    if (k == 4) {
        if (wide) {
            if (page == 0)
                kind = gbbm::PCB_PAGE_LPCB;
            else if (page == 1)
                kind = gbbm::PCB_PAGE_PARTINFO;
            else if (page == 2 || page == 3)
                kind = gbbm::PCB_PAGE_LBMP;
            else
                return false;
        } else {
            if (page < 2)
                kind = gbbm::PCB_PAGE_LPCB;
            else if (page < 4)
                kind = gbbm::PCB_PAGE_PARTINFO;
            else
                kind = gbbm::PCB_PAGE_LBMP;
        }
        return true;
    }
    return false;
}

void Gbbm22Frame::SpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                 uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    (void)info;
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", int(k));
    if (m_page_size == 512) {
        if (k < 2) {
            mode = DATA_MODE_SHARED;
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBlankPage;
            return;
        }
        uint8_t kind = 0;
        if (!SmallKindGet(k, page, kind)) {
            BlankPagesGive(mode, data);
            return;
        }
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* src = KindBufGet(kind, s);
            if (m_dev_word_size == 1) {
                data[s] = src;
                continue;
            }
            // 1024 main bytes: the first sector twice, then the first 32
            // spare bytes.
            uint8_t* out = m_pComposeBuf[s];
            std::memset(out, 0xFF, m_dwPageBytes);
            std::memcpy(out, src, gbbm::kSectorBytes);
            std::memcpy(out + gbbm::kSectorBytes, src, gbbm::kSectorBytes);
            std::memcpy(out + 2 * gbbm::kSectorBytes, src + 2 * gbbm::kSectorBytes, 32);
            data[s] = out;
        }
        return;
    }
    const bool assembled = (m_page_size == 1024 && m_dev_word_size == 2) ||
                           (m_page_size == 2048 && m_dev_word_size == 1);
    if (!assembled || !AssemblyFits()) {
        // 1024 words of an 8-bit bus and 2048 words of a 16-bit bus do not
        // match the assembly's fixed 2048-byte offsets.
        if (m_page_size == 1024 || m_page_size == 2048)
            Error(host_error::kAlgInternal, __LINE__, "Under development.");
        PageSizeRefuse(__LINE__);
    }
    if (k < 2) {
        mode = DATA_MODE_SHARED;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBlankPage;
        return;
    }
    constexpr uint32_t kSec = gbbm::kSectorBytes;
    constexpr uint32_t kMain = 4 * kSec;
    constexpr uint32_t kChunk = 16;
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        Slot slots[2];
        if (!LargeSlotsGet(k, page, s, slots)) {
            data[s] = m_pBlankPage;
            continue;
        }
        uint8_t* out = m_pComposeBuf[s];
        std::memset(out, 0xFF, m_dwPageBytes);
        for (uint32_t pair = 0; pair < 2; ++pair) {
            const Slot& slot = slots[pair];
            if (slot.form == kSlotBlank) continue;
            const uint8_t* src = KindBufGet(slot.kind, s);
            const uint8_t* chunk = KindBufGet(slot.chunkKind, s) + kMain;
            for (uint32_t i = 2 * pair; i < 2 * pair + 2; ++i) {
                uint8_t* sector = out + i * kSec;
                if (slot.form == kSlotSector)
                    std::memcpy(sector, src + slot.sector * kSec, kSec);
                else
                    std::memcpy(sector, src, 4);
                uint8_t* c = out + kMain + i * kChunk;
                std::memcpy(c, chunk, kChunk);
                ChunkCodePut(c, sector);
            }
        }
        data[s] = out;
    }
}

bool Gbbm22Frame::ControlAndMapSlots(uint32_t k, uint32_t page, const Slot& mapSecond,
                                     Slot slots[2]) {
    using namespace gbbm;
    if ((k != 2 && k != 4) || page > 1) return false;
    const uint8_t control = k == 2 ? uint8_t(PCB_PAGE_UPCB) : uint8_t(PCB_PAGE_LPCB);
    const uint8_t map = k == 2 ? uint8_t(PCB_PAGE_UBMP) : uint8_t(PCB_PAGE_LBMP);
    if (page == 0) {
        slots[0] = Slot{.form = kSlotSector, .kind = control, .sector = 0, .chunkKind = control};
        if (k == 2)
            slots[1] = Slot{.form = kSlotBlank, .kind = 0, .sector = 0, .chunkKind = 0};
        else
            slots[1] = Slot{.form = kSlotSector,
                            .kind = PCB_PAGE_PARTINFO,
                            .sector = 0,
                            .chunkKind = PCB_PAGE_PARTINFO};
        return true;
    }
    slots[0] = Slot{.form = kSlotSector, .kind = map, .sector = 0, .chunkKind = map};
    slots[1] = mapSecond;
    if (mapSecond.form == kSlotHeader) slots[1].kind = slots[1].chunkKind = map;
    return true;
}
