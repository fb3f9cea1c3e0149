// BBMgrDatalight_v3 ("Datalight FlashFX Pro 3.0"): the FlashFX 3.0 frame
// over the whole device. The RBA is the top m_dev_blocks x 24 / 1024 blocks;
// user blocks that are bad on a socket take, lowest first, the free RBA
// blocks from the top of the device down, past the RBA's bad blocks and the
// block-map pair (the lowest two adjacent free RBA entries counted from the
// top). The block map marks bad RBA blocks 0x7FFFFFFE, the pair 0x7FFFFFFF
// and each replacement 0x80000000 + the block it replaces.
#pragma once
#include <cstdint>

#include "bbm/schemes/ftl/FlashFxBmp.h"

class BBMgrDatalight_v3 : public FlashFxBmpFrame {
public:
    BBMgrDatalight_v3(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                      uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                      FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                      uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                      uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v3() override;

    void Initialize() override;
    int BMPBufferGenerate() override;
    // [46] Builds the socket's block map, chooses its block-map pair and
    // replacement blocks; answers the upper block of the pair.
    virtual uint32_t BlockMapGenerate(int socket, uint32_t* map, bool fromTop);

    // The 32-bit sector code of the FlashFX 4.1 spare areas.
    uint32_t DclEccGenerate(const uint8_t* data, unsigned int len) const;

protected:
    // The map walk found no two adjacent free RBA blocks for the pair.
    bool m_bNoPair = false;
};
