// "Skip BCH4": the multi-partition layout without a special
// bad-block-mark list; page size and bus width are not checked. Nothing of an
// ECC is computed.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    "BBMgr_Skip_BCH4",
    "BBMgr_Skip_BCH4",
    16,     // partitions
    "QMP",  // setting names
    QmpVariant::FLAG_GAPS_AND_TAIL,
    false,  // no page-size check
    QmpVariant::MARKS_NONE,
    QmpVariant::USE_NEVER,
    "Not enough blocks in partition %d on SKT %d \n",
    nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Skip BCH4", "BBMgr_Skip_BCH4", 311, Construct);
