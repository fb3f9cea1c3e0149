// "Skip With 3ByteSAMECC": the multi-partition layout; its mark list is
// defined for main areas of 512, 2048 and 4096 bytes (other pages get none).
// Nothing of an ECC is computed.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    .className = "BBMgr_Skip_With_3ByteSAMECC",
    .fileName = "BBMgr_Skip_With_3ByteSAMECC",
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_SPARE_BYTES_3,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .fixedMarks = nullptr,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Skip With 3ByteSAMECC", "BBMgr_Skip_With_3ByteSAMECC", 295, Construct);
