// "Qualcomm Multiple Partition style": the multi-partition layout (told apart from
// id 26 by its id) with a mark list of 16, 64 or 224 entries for main areas of
// 512, 2048 or 4096 bytes (other pages get none).
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    "BBMgr_Skip_MPF_OMAP",
    "BBMgr_Skip_MPF_OMAP",
    16,     // partitions
    "QMP",  // setting names
    QmpVariant::FLAG_GAPS_AND_TAIL,
    false,  // no page-size check
    QmpVariant::MARKS_BY_MAIN_AREA,
    QmpVariant::USE_ALWAYS,
    "Not enough blocks in partition %d on SKT %d \n",
    nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP", 217, Construct);
