// BBMgr_SkipCore: the skip placement for schemes that are not BBMgr_Skip
// objects but place the image exactly as it does.
//
// Several schemes derive straight from BadBlockMgr and carry the skip walk of
// BBMgr_Skip as their own: the same placement and block counts, but their
// error 40 names their own source file and their destructors write only their
// own line before the base one. This class is that shared copy; it writes no
// debug line of its own.
#pragma once
#include "bbm/BadBlockMgr.h"

// The fourteen constructor parameters every scheme takes (the thirteen fields
// of BB_SCHEME_PARAMS in record order and the default mark offset), and the
// same names passed on to a base constructor.
#define BBM_SCHEME_CTOR_PARAMS                                                                 \
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,    \
        uint32_t page_size, uint32_t spare_size, FlashProgAPI *flashapi_p, uint8_t data_width, \
        uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,             \
        uint32_t die_data_end, uint32_t dev_avail_size, uint32_t bbmark_offset
#define BBM_SCHEME_CTOR_ARGS                                                                      \
    dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, flashapi_p,        \
        data_width, die_avail_start, die_data_start, die_avail_end, die_data_end, dev_avail_size, \
        bbmark_offset

class BBMgr_SkipCore : public BadBlockMgr {
public:
    // skipFile: the source file named by the walk's error 40.
    BBMgr_SkipCore(BBM_SCHEME_CTOR_PARAMS, const char* skipFile)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS), m_skip_file(skipFile) {}

    // The virtual three-argument form with start block 0.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // The smaller of m_img_blocks and m_dev_blocks - m_blk_bad_max.
    uint32_t NumBlocksProgGet() override;
    // The virtual NumBlocksProgGet.
    uint32_t NumBlocksReadGet() override;

    // The skip walk from the start block in every socket entry; a result at or
    // beyond m_dev_blocks raises error 40 without a message, on active and
    // inactive sockets alike.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                   uint32_t startBlk);

protected:
    const char* m_skip_file;
};
