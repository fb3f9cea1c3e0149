// "Harman Multiple Partition style": the multi-partition layout with a mark list of
// 64 entries whatever the page, and the limit line naming the DUT.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    .className = "BBMgr_HarmanMPF",
    .fileName = "BBMgr_HarmanMPF",
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_64,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
    .fixedMarks = nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Harman Multiple Partition style", "BBMgr_HarmanMPF", 190, Construct);
