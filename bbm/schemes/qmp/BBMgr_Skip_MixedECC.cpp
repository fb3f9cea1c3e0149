// "Skip with mixed ECC": the multi-partition layout for targets that use the
// device's on-die ECC from the start of the second partition on and not below
// it. No page-size check and no special bad-block-mark list.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    .className = "BBMgr_Skip_MixedECC",
    .fileName = "BBMgr_Skip_MixedECC",
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_NONE,
    .markUse = QmpVariant::USE_NEVER,
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .fixedMarks = nullptr,
};

}  // namespace

class BBMgr_Skip_MixedECC : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;

    // 0 (on-die ECC off) below the start block of partition 2, 15 (on) from
    // there on; every block answers 0 when partition 2 is not in use.
    int QueryExpOnChipECCState(int block) override {
        return uint32_t(block) < m_dwPartStart[1] ? 0 : 15;
    }
};

namespace {

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_Skip_MixedECC>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Skip with mixed ECC", "BBMgr_Skip_MixedECC", 259, Construct);
