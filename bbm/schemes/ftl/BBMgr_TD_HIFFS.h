// BBMgr_TD_HIFFS ("MTK_MTD_MP", 214; the display name is shared with 213,
// the id selects this one): a HiFFS file system over the whole device.
//
//   [m_ReservedStartBlk, m_dev_blocks): the reserved area of m_blk_bad_max
//     + 2 blocks. Per socket its first two good blocks hold the two map
//     sectors (copy 2 in the first, copy 1 in the second); its blocks from
//     the top down, passing over bad ones, replace the socket's bad blocks
//     below it, in ascending order.
//   below it: the image block for block, a bad block on its replacement.
// The image keeps two logical blocks for the maps (m_Map_LogBlk_2 and
// m_Map_LogBlk_1, just below its last m_blk_bad_max blocks): page 0 of
// each is the socket's map sector, the other pages come from the image.
// The image blocks that lie in the reserved area itself are not programmed
// (the area serves the replacements and the maps).
#pragma once
#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    // The map sector has 120 entries; a reserved area of m_blk_bad_max + 2
    // blocks fits it up to this maximum.
    static constexpr uint32_t kMaxBadBlocks = 118;

    explicit BBMgr_TD_HIFFS(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_TD_HIFFS() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override {
        return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    uint32_t m_Map_LogBlk_1;
    uint32_t m_Map_LogBlk_2;
    uint32_t m_ReservedStartBlk;
    uint32_t m_Map_PhyBlk_1[MAX_SOCKET_NUM];
    uint32_t m_Map_PhyBlk_2[MAX_SOCKET_NUM];
    uint8_t* m_pMapBuf1[MAX_SOCKET_NUM];
    uint8_t* m_pMapBuf2[MAX_SOCKET_NUM];

private:
    // Copy 2 of socket s, then copy 1 from it; sets the replacements.
    void MapSectorsBuild(uint32_t s);
    // Refuses (error 41) an image with data in the reserved area's image
    // blocks that are not programmed, naming them.
    void ReservedAreaEmptyCheck();
};
