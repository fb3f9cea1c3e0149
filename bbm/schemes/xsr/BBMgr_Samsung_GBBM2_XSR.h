// BBMgr_Samsung_GBBM2_XSR ("Samsung GBBM2 XSR"): the GBBM2 layout
// (gbbm/BBMgr_GBBM2.h) with a partition page in the LPCB block. The page
// starts "PARTI" and three 0x00 bytes, the version 0x00011000, the count
// (one more than the partitions read that start above block 0; open-ended
// list, units by "Partition Table Format start size") and the records;
// the rest of its main area is 0x00. The locked map's header is FE FC 00 00.
//
// Placement by page size:
//   512 words, 8-bit bus: as the core, with the partition page on pages 2
//     and 3 of the LPCB;
//   512 words, 16-bit bus: each page's first sector twice, then its spare
//     bytes: UPCB #1 page 0 the UPCB page, pages 2-3 the unlocked map; LPCB
//     page 0 the LPCB page, 1 the partition page, 2-3 the locked map;
//   1024 words (2048 main bytes on a 16-bit bus): assembled from sectors as
//     the core, the LPCB page with the partition page's first sector and
//     chunk beside it; every chunk carries, in bytes 8-11, the code of the
//     sector it follows with the bytes of its two words exchanged;
//   2048 words (this system's device) and 256 words: error 552.
#pragma once
#include "bbm/schemes/gbbm/BBMgr_GBBM2.h"
#include "bbm/schemes/gbbm/XsrPartInfo.h"

class BBMgr_Samsung_GBBM2_XSR : public BBMgr_GBBM2 {
public:
    BBMgr_Samsung_GBBM2_XSR(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                            uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                            FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                            uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                            uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The 3-byte code of the 512 bytes at data (width 0: bytes).
    static void ECC_GenM(uint8_t* ecc, const uint8_t* data, uint8_t width);

    gbbm::XsrPartInfo m_partInfo;

protected:
    void SettingsBeforeAreas() override;
    bool OsSettingsRead() const override { return false; }
    void RecordsBuild() override;
    void PagesClear(uint32_t s) override;
    void MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) override;
    void SpareAreaCompose(uint8_t kind, uint8_t* page) override;
    void SpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                        uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

private:
    // The assembled 1024-word page of socket s into out; false when blank.
    bool LargePageCompose(uint32_t k, uint32_t page, uint32_t s, uint8_t* out) const;
    // Each chunk's bytes 8-11: the sector's code, the two words exchanged.
    static void ChunkCodesPut(uint8_t* out);
};
