// BBMgr_GBBM2_PIA_RFS121 ("Samsung GBBM2.2 For PIA File"): the GBBM 2.2
// layout (gbbm/Gbbm22Frame.h) with five pages per socket: the UPCB page,
// the LPCB page (naming its own block), the partition record (open-ended
// list, units by "Partition Table Format start size", one record more than
// the partitions read that start above block 0) and block maps of one
// sector. Logical L + 2 carries the UPCB and the unlocked map, L + 4 the
// LPCB, the partition record and the locked map; the other special blocks
// are blank. Verify and read cover the special blocks too.
//
// On 1024- and 2048-word pages the spare bytes carry, in bytes 8-11, the
// 4-byte code of the page's first sector, and the special pages are
// assembled from sectors with those chunks unchanged.
#pragma once
#include "bbm/schemes/gbbm/Gbbm22Frame.h"

class BBMgr_GBBM2_PIA_RFS121 : public Gbbm22Frame {
public:
    BBMgr_GBBM2_PIA_RFS121(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                           uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                           FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                           uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                           uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    uint32_t NumBlocksReadGet() override { return m_dwLogicalBlocks + kSpecialBlocks; }

    // The 4-byte code of 512 bytes.
    static void GetECC(const uint8_t* data, uint8_t* ecc);

protected:
    void SettingsBeforeAreas() override;
    bool OsSettingsRead() const override { return false; }
    void RecordsBuild() override;
    void PagesClear(uint32_t s) override;
    void MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) override;
    void SpareAreaCompose(uint8_t kind, uint8_t* page) override;
    void SectorCodeGet(const uint8_t* sector, uint8_t* code) const override;
    bool LargeSlotsGet(uint32_t k, uint32_t page, uint32_t s, Slot slots[2]) const override;
};
