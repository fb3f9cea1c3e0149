// "Qualcomm Multiple Partition style": the multi-partition layout (told apart from
// id 26 by its id) with a mark list of 16, 64 or 224 entries for main areas of
// 512, 2048 or 4096 bytes (other pages get none).
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    .className = "BBMgr_Skip_MPF_OMAP",
    .fileName = "BBMgr_Skip_MPF_OMAP",
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_BY_MAIN_AREA,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .fixedMarks = nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP", 217, Construct);
