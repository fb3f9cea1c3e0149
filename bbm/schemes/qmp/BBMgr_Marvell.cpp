// "Marvell File System": the multi-partition layout with a fixed mark list
// (spare positions 0 and 5). It flags the gaps and the blocks behind the last
// partition in use, but not the blocks behind the data of partition 16, and
// never asks the host to take the flags over.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpFixedMarks kMarks = {
    .room = 9,
    .count = 2,
    .pos8 = {0, 5, 0},
    .end8 = 6,
    .pos16 = {0, 5, 0},
    .end16 = 6,
};

const QmpVariant kVariant = {
    .className = "BBMgr_Marvell",
    .fileName = "BBMgr_Marvell",
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_NO_UPDATE,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_FIXED,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
    .fixedMarks = &kMarks,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Marvell File System", "BBMgr_Marvell", 105, Construct);
