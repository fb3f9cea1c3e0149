// BBMgr_Datalight_FlashFX_Tera ("Datalight FlashFX Tera"): the 3.3 header
// layout with the default maximum m_dev_blocks x 20 / 1024, the header in
// logical block m_img_blocks - 1 on each socket's highest good block (the
// good block below it is the second header block), and in the spare area of
// every header page the spare tag, the constant tag code C2 C2 and the
// complemented 3-byte code of each 512-byte sector from the required
// setting "ECC store from" on.
#pragma once
#include <cstdint>

#include "bbm/schemes/ftl/FlashFxHeader.h"

class BBMgr_Datalight_FlashFX_Tera : public FlashFxHeaderFrame {
public:
    BBMgr_Datalight_FlashFX_Tera(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                                 FlashProgAPI* flashapi_p, uint8_t data_width,
                                 uint32_t die_avail_start, uint32_t die_data_start,
                                 uint32_t die_avail_end, uint32_t die_data_end,
                                 uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Datalight_FlashFX_Tera() override;

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;

    uint32_t m_ECCStoreFrom_Byte;  // "ECC store from"

protected:
    void SettingsAfterSerialRead() override;
    void GeometryCheck() override;
};
