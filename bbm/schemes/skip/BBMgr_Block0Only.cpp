// "Block 0 Only": the skip placement, but of the host's program flags only
// block 0 stays on; blocks 1 to the last but one are switched off and the
// last block keeps the flag the host gave it. The event log names the image
// blocks with data that are so left out.
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    BBMgr_Block0OnlyType(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                         FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                         uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                         uint32_t dev_avail_size, uint32_t bbmark_offset)
        : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                     flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                     die_data_end, dev_avail_size, bbmark_offset) {
        dbgprintf("BBMgr_Block0OnlyType: construct\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Block0OnlyType>(params, 0);
    }

    void Initialize() override {
        dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
        BBMgr_Skip::Initialize();
        m_flashprogapi_p->BlockFlagSet(1, 0, 1);
        // Blocks 1 .. m_dev_blocks - 2; a device of fewer than three blocks
        // has none of them.
        for (uint32_t b = 1; uint64_t(b) + 1 < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        m_flashprogapi_p->BlockFlagsUpdate();
        DataLeftOutPost(
            *this, 1, m_dev_blocks > 1 ? m_dev_blocks - 1 : 1, [](uint32_t) { return true; },
            "only block 0 and the device's last block are programmed");
    }

    // The smaller of m_dev_blocks and m_img_blocks.
    uint32_t NumBlocksProgGet() override {
        return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    ~BBMgr_Block0OnlyType() override { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }
};

BB_SCHEME_REGISTER("Block 0 Only", "BBMgr_Block0Only", 209, BBMgr_Block0OnlyType::Construct);
