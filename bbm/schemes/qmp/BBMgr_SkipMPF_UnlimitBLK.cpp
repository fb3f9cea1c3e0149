// "Skip MPF unlimit BLK": the multi-partition layout with the engine's
// settings, flags, maps, limit and mark list, under its own class and file name.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    "BBMgr_SkipMPFUnLimitBLK",   // class
    "BBMgr_SkipMPF_UnlimitBLK",  // source file
    16,                          // partitions
    "QMP",                       // setting names
    QmpVariant::FLAG_GAPS_AND_TAIL,
    true,  // page-size check
    QmpVariant::MARKS_SPARE_BYTES,
    QmpVariant::USE_ALWAYS,
    "Not enough blocks in partition %d on SKT %d \n",
    nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Skip MPF unlimit BLK", "BBMgr_SkipMPF_UnlimitBLK", 327, Construct);
