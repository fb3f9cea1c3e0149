// The skip engine: each socket takes the image block after block on its good
// blocks, its listed bad blocks skipped.
#include "bbm/schemes/skip/BBMgr_Skip.h"

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER_RANKED(BB_SCHEME_RANK_SKIP, "Skip Bad Blocks", "BBMgr_Skip", 1,
                          BBMgr_Skip::Construct);

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip>(params, 0);
}

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    BlockNumTranslate(logical, physical, 0);
}

uint32_t BBMgr_Skip::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                   uint32_t startBlk) {
    SkipPlace(logical, physical, startBlk);
}
