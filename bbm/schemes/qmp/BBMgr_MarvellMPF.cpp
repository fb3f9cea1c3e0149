// "Marvell Multiple Partition style": the multi-partition layout read from the
// "MMP Partition N ..." settings, with a fixed mark list of 225 entries (spare
// bytes 0 and 90, or spare words 0 and 45).
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpFixedMarks kMarks = {
    .room = 225,
    .count = 2,
    .pos8 = {0, 90, 0},
    .end8 = 224,
    .pos16 = {0, 45, 0},
    .end16 = 112,
};

const QmpVariant kVariant = {
    .className = "MarvellMPF",
    .fileName = "BBMgr_MarvellMPF",
    .partitions = 16,
    .namePrefix = "MMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_FIXED,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .fixedMarks = &kMarks,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Marvell Multiple Partition style", "BBMgr_MarvellMPF", 283, Construct);
