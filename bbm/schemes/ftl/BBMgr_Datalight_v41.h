// BBMgrDatalight_v41 ("Datalight FlashFX Pro 4.1"): the FlashFX 3.0 layout
// whose block-map pages carry in their spare area a block-status byte 0x0F
// and, unless the device's hardware code is used, two copies of the 3-byte
// code of each 512-byte sector (as many sectors as fit between the copies).
// Built by id also as an inner scheme of composite layouts, over a window of
// blocks that it sees as a device of its own.
#pragma once
#include <cstdint>

#include "bbm/schemes/ftl/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                       uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                       FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                       uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                       uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v41() override;

    void Initialize() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

    uint16_t m_usEcc1Offset;      // spare byte of the first code copy
    uint16_t m_usEcc2Offset;      // spare byte of the second code copy
    uint16_t m_usBlockStatusPos;  // spare byte of the block-status byte
    uint8_t m_bHardwareEcc;       // 1: no codes written
    uint8_t m_bHeaderEcc;         // 0: nothing added to the spare area
};

// BBMgrDatalight_v41_OMAP ("FlashFX Pro 4.1 with OMAP"): spare byte 3 of
// the block-map pages is 0x00, and the device's on-chip code is expected
// off for the first "OMAP ECC Block Cnt" blocks and on for the others.
class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                            uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                            FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                            uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                            uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v41_OMAP() override;

    void Initialize() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
    int QueryExpOnChipECCState(int blk) override { return blk < m_dwOmapEccBlocks ? 0 : 15; }

    uint16_t m_usEccStoreFrom;  // reported only
    int32_t m_dwOmapEccBlocks;  // leading blocks with the on-chip code off
};
