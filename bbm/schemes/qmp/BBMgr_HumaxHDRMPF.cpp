// "Humax Multiple Partition style": the multi-partition layout; its mark list is
// defined for main areas of 512, 2048 and 4096 bytes (other pages get none).
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    "BBMgr_HumaxHDRMPF",
    "BBMgr_HumaxHDRMPF",
    16,     // partitions
    "QMP",  // setting names
    QmpVariant::FLAG_GAPS_AND_TAIL,
    false,  // no page-size check
    QmpVariant::MARKS_SPARE_BYTES_3,
    QmpVariant::USE_ALWAYS,
    "Not enough blocks in partition %d on SKT %d \n",
    nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Humax Multiple Partition style", "BBMgr_HumaxHDRMPF", 154, Construct);
