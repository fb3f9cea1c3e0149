// "Skip BCH4": the multi-partition layout without a special
// bad-block-mark list; page size and bus width are not checked. Nothing of an
// ECC is computed.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    .className = "BBMgr_Skip_BCH4",
    .fileName = "BBMgr_Skip_BCH4",
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_NONE,
    .markUse = QmpVariant::USE_NEVER,
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .fixedMarks = nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Skip BCH4", "BBMgr_Skip_BCH4", 311, Construct);
