// "Skip with Check image ECC": logical block 0 always on physical block 0,
// every other block with the skip walk; a bad block 0 is tolerated, and the
// erase goes through the scheme's translation.
#include <cstdio>

#include "bbm/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC", 254,
                   BBMgr_Skip_with_Check_image_ECC::Construct);

BadBlockMgr* BBMgr_Skip_with_Check_image_ECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_with_Check_image_ECC>(params, 0);
}

BBMgr_Skip_with_Check_image_ECC::~BBMgr_Skip_with_Check_image_ECC() {
    dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n");
}

// Checks the sockets in turn and reports at most one problem for each. The result becomes 1 when
// the host answers 0 to a failure report, but the remaining sockets are still checked.
int BBMgr_Skip_with_Check_image_ECC::BadBlocksReadNotify() {
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int shown = int(SocketNumChange(uint32_t(s) + 1));
        char text[100];
        text[0] = '\0';
        if (m_bad_blk_cnt[s] > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks", shown,
                          int(m_bad_blk_cnt[s] + 1));
            // Cut to the limit only after the text has taken the real count; from here on the
            // count is at most m_blk_bad_max.
            m_bad_blk_cnt[s] = m_blk_bad_max;
        } else {
            // The sum needs 64 bits: a start of 0xFFFFFFF0 with a size of 0x20 would wrap to 0x10
            // in 32 bits, and no block would match.
            const uint64_t areaEnd = uint64_t(m_needed_good_blk_start) + m_needed_good_blk_size;
            for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
                const uint32_t b = m_bad_blk_list[s][i].dwBlock;
                if (b == 0) continue;
                if (b >= m_needed_good_blk_start && b < areaEnd) {
                    std::snprintf(text, sizeof text,
                                  "Bad block in Required good block area on Skt%d", shown);
                    break;
                }
            }
        }
        if (text[0] != '\0') {
            m_flashprogapi_p->EvtLogPost(text);
            // The mask is built from the loop index, so index 2 gives 0x04, while the text shows
            // the number from SocketNumChange.
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0)
                result = 1;
        }
    }
    return result;
}
