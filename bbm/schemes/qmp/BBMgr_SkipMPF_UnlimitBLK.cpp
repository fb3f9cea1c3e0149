// "Skip MPF unlimit BLK": the multi-partition layout with the engine's
// settings, flags, maps, limit and mark list, under its own class and file name.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    .className = "BBMgr_SkipMPFUnLimitBLK",  // class
    .fileName = "BBMgr_SkipMPF_UnlimitBLK",  // source file
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = true,  // page-size check
    .markList = QmpVariant::MARKS_SPARE_BYTES,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .fixedMarks = nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Skip MPF unlimit BLK", "BBMgr_SkipMPF_UnlimitBLK", 327, Construct);
