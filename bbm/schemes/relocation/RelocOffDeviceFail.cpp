/*
 * Runs the frame's scan handling, then looks in each socket's relocation table for targets at or
 * past the device's end and fails the socket when the image programs such a block.
 */
#include "bbm/schemes/relocation/RelocOffDeviceFail.h"

int RelocOffDeviceFail::BadBlocksReadNotify() {
    int result = MonahansRelocFrame::BadBlocksReadNotify();
    if (result != 0) return result;
    const uint32_t programmed = NumBlocksProgGet();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t n = m_bad_blk_cnt[s];
        // A socket the frame failed for too many bad blocks has no table.
        if (n > m_dwReservedBlocks) continue;
        const BadBlkTable* list = m_bad_blk_list[s];
        uint32_t* table = m_pRelocTable[s];
        // Stays kNoTarget until a block qualifies; the search stops at the first one, which the
        // log text names.
        uint32_t unplaced = kNoTarget;
        for (uint32_t j = 0; j < n && unplaced == kNoTarget; ++j) {
            const uint32_t bad = list[j].dwBlock;
            if (table[j] >= m_dev_blocks && bad < programmed &&
                m_flashprogapi_p->BlockFlagGet(1, bad) != 0)
                unplaced = bad;
        }
        if (unplaced == kNoTarget) continue;
        // Every off-device target of the socket is reset, not just the reported one: on 1024
        // blocks, bad block 1000 with target 1030 goes back to 1000.
        for (uint32_t j = 0; j < n; ++j)
            if (table[j] >= m_dev_blocks) table[j] = list[j].dwBlock;
        if (SocketFail(
                s, TextFormat(kNoTargetText, int(unplaced), int(SocketNumChange(s + 1))).c_str()))
            result = 1;
    }
    return result;
}
