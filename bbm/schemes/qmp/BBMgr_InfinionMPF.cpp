// "Infinion Multiple Partitions style": the multi-partition layout read from
// the "IMP Partition N ..." settings, with a fixed mark list of 55 entries
// (spare bytes 0, 52 and 53, or spare words 0, 26 and 27) that applies only to
// pages of more than 512 main-area words.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpFixedMarks kMarks = {
    .room = 55,
    .count = 3,
    .pos8 = {0, 52, 53},
    .end8 = 54,
    .pos16 = {0, 26, 27},
    .end16 = 28,
};

const QmpVariant kVariant = {
    .className = "BBMgr_InfinionMPF",
    .fileName = "BBMgr_InfinionMPF",
    .partitions = 16,
    .namePrefix = "IMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_FIXED,
    .markUse = QmpVariant::USE_ABOVE_512_WORDS,
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
    .fixedMarks = &kMarks,
};

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QualcommMPF>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Infinion Multiple Partitions style", "BBMgr_InfinionMPF", 136, Construct);
