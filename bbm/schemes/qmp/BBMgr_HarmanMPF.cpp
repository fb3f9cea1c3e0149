// "Harman Multiple Partition style": the multi-partition layout with a mark list of
// 64 entries whatever the page, and the limit line naming the DUT.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    "BBMgr_HarmanMPF",
    "BBMgr_HarmanMPF",
    16,     // partitions
    "QMP",  // setting names
    QmpVariant::FLAG_GAPS_AND_TAIL,
    false,  // no page-size check
    QmpVariant::MARKS_64,
    QmpVariant::USE_ALWAYS,
    "Not enough blocks in partition %d on DUT%d \n",
    nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Harman Multiple Partition style", "BBMgr_HarmanMPF", 190, Construct);
