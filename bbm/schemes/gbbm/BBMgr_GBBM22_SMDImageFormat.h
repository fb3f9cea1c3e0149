// BBMgr_GBBM22_SMDImageFormat ("GBBM v2.2 for SMD Image Format"): the GBBM
// 2.2 layout (gbbm/Gbbm22Frame.h) with seven pages per socket: the UPCB page
// and its copy for the second UPCB, the EPIA record, the partition record
// (counted list, "NumOfPartEntry"), the LPCB page and the two block maps of
// up to four 512-byte sectors (508 entries; more than 254 listed bad blocks
// fail the socket). The 28 page buffers lie in the host's work space.
//
// Logical L and L + 1 are blank, L + 2 carries the UPCB, the EPIA record
// and the unlocked map, L + 3 the UPCB copy, the EPIA record and the
// unlocked map, L + 4 the LPCB, the partition record and the locked map,
// L + 5 is blank. On pages of 2048 main bytes every chunk beside a sector
// carries, in bytes 8-10, the complemented 3-byte code of that sector.
#pragma once
#include "bbm/schemes/gbbm/Gbbm22Frame.h"

namespace gbbm {
// The kinds GBBM v2.2 adds to the five of the core.
constexpr uint8_t PCB_PAGE_UPCB_COPY = 5;
constexpr uint8_t PCB_PAGE_EPIA = 6;
}  // namespace gbbm

class BBMgr_GBBM22_SMDImageFormat : public Gbbm22Frame {
public:
    BBMgr_GBBM22_SMDImageFormat(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                                FlashProgAPI* flashapi_p, uint8_t data_width,
                                uint32_t die_avail_start, uint32_t die_data_start,
                                uint32_t die_avail_end, uint32_t die_data_end,
                                uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Bytes of host work space the page buffers take.
    uint32_t WorkSpaceNeed() const;

    gbbm::EpiaRecord m_epia;
    uint8_t* m_pUPCBCopyBuf[MAX_SOCKET_NUM];
    uint8_t* m_pEPIABuf[MAX_SOCKET_NUM];

protected:
    BBMgr_GBBM22_SMDImageFormat(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                                FlashProgAPI* flashapi_p, uint8_t data_width,
                                uint32_t die_avail_start, uint32_t die_data_start,
                                uint32_t die_avail_end, uint32_t die_data_end,
                                uint32_t dev_avail_size, uint32_t bbmark_offset,
                                const Texts& texts);

    void SettingsBeforeAreas() override;
    void PageBuffersSet() override;
    bool OsSettingsRead() const override { return false; }
    void SettingsAfterAreas() override;
    void RecordsBuild() override;
    void PagesClear(uint32_t s) override;
    uint32_t MapEntriesMax() const override { return 2 * gbbm::kMapEntriesPerSector; }
    uint8_t PageKinds() const override { return 7; }
    uint8_t* KindBufGet(uint8_t kind, uint32_t s) const override;
    void MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) override;
    void SpareAreaCompose(uint8_t kind, uint8_t* page) override;
    bool LargeSlotsGet(uint32_t k, uint32_t page, uint32_t s, Slot slots[2]) const override;
    void ChunkCodePut(uint8_t* chunk, const uint8_t* sector) const override;

private:
    // The 28 page buffers carved from the work space; error 545 when it is
    // smaller than they need.
    void WorkSpaceCarve();
};
