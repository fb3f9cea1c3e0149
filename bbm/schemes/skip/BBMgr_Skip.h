// BBMgr_Skip: places the image block after block in each socket, skipping
// that socket's listed bad blocks. The skip engine that many schemes derive
// from or call.
//
// It adds one virtual operation after those of BadBlockMgr, the skip walk
// with a start block; the two-argument BlockNumTranslate calls it with start
// block 0, so a subclass that overrides the three-argument form changes both.
// A subclass that overrides only one of the two overloads should add
// `using BBMgr_Skip::BlockNumTranslate;` so the other stays visible.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    BBMgr_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
               uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
               FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
               uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
               uint32_t dev_avail_size, uint32_t bbmark_offset)
        : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                      flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                      die_data_end, dev_avail_size, bbmark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The virtual three-argument form with start block 0.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // The smaller of m_img_blocks and m_dev_blocks - m_blk_bad_max.
    uint32_t NumBlocksProgGet() override;
    // The virtual NumBlocksProgGet.
    uint32_t NumBlocksReadGet() override;
    ~BBMgr_Skip() override;

    // [45] The skip walk from the start block in every socket entry; a result
    // at or beyond m_dev_blocks raises error 40, on active and inactive
    // sockets alike. Nothing is cached: a new scan takes effect at once.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                   uint32_t startBlk);
};
