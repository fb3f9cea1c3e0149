// "SKip MPF XMM7160": the multi-partition layout in which block 0 is never
// treated as bad. A factory mark in block 0 neither enters the bad-block lists
// nor fails the device, and the scan's map is told that block 0 is good in
// every socket. No special bad-block-mark list.
#include <cstdio>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    .className = "BBMgr_SkipMPFXMM7160",
    .fileName = "BBMgr_SkipMPF_XMM7160",
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = true,  // page-size check
    .markList = QmpVariant::MARKS_NONE,
    .markUse = QmpVariant::USE_NEVER,
    .limitLine = "Not enough\tblocks in partition\t%d on SKT %d \n",
    .fixedMarks = nullptr,
};

}  // namespace

class BBMgr_SkipMPFXMM7160 : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;

    // Block 0 is neither listed nor counted.
    int ReportBadBlock(uint16_t socketMask, uint32_t block) override {
        if (block == 0) return 0;
        return BadBlockMgr::ReportBadBlock(socketMask, block);
    }

    // Block 0 is good in every socket from now on.
    int ReportBackBadBlock(uint8_t* badBlockMap) override {
        if (badBlockMap != nullptr) badBlockMap[0] = 0;
        return 0;
    }

    // Too many bad blocks and a bad block in the required-good area fail the
    // socket; there is no check of block 0 (it is never listed).
    int BadBlocksReadNotify() override {
        int result = 0;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            const int shown = int(SocketNumChange(s + 1));
            char text[100];
            text[0] = '\0';
            if (m_bad_blk_cnt[s] > m_blk_bad_max) {
                std::snprintf(text, sizeof text, "To many bad blocks on\tSkt%d, need:%d blocks",
                              shown, int(m_bad_blk_cnt[s] + 1));
                m_bad_blk_cnt[s] = m_blk_bad_max;
            } else {
                const uint64_t areaEnd = uint64_t(m_needed_good_blk_start) + m_needed_good_blk_size;
                for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
                    const uint32_t b = m_bad_blk_list[s][i].dwBlock;
                    if (b >= m_needed_good_blk_start && b < areaEnd) {
                        std::snprintf(text, sizeof text,
                                      "Bad block\tin Required\tgood block area\ton Skt%d", shown);
                        break;
                    }
                }
            }
            if (text[0] != '\0' && SocketFail(s, text)) result = 1;
        }
        if (result == 0) MapBlocks();
        return result;
    }
};

namespace {

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_SkipMPFXMM7160>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("SKip MPF XMM7160", "BBMgr_SkipMPF_XMM7160", 340, Construct);
