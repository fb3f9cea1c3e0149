// The skip placement shared by the schemes that carry their own copy of it.
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

void BBMgr_SkipCore::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    BlockNumTranslate(logical, physical, 0);
}

uint32_t BBMgr_SkipCore::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t BBMgr_SkipCore::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_SkipCore::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                       uint32_t startBlk) {
    SkipPlace(logical, physical, startBlk);
}
