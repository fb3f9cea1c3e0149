// "Skip with mixed ECC": the multi-partition layout for targets that use the
// device's on-die ECC from the start of the second partition on and not below
// it. No page-size check and no special bad-block-mark list.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    "BBMgr_Skip_MixedECC",
    "BBMgr_Skip_MixedECC",
    16,     // partitions
    "QMP",  // setting names
    QmpVariant::FLAG_GAPS_AND_TAIL,
    false,  // no page-size check
    QmpVariant::MARKS_NONE,
    QmpVariant::USE_NEVER,
    "Not enough blocks in partition %d on SKT %d \n",
    nullptr,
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
