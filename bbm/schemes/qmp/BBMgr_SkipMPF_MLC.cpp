// "Multiple Parition Skip for MLC": the 16-partition layout for multi-level-
// cell devices. While the host programs, a page whose image data (main and
// spare area) is all 0xFF is left unprogrammed on every socket, so it stays
// erased; verify compares it as usual. Its special bad-block-mark list has 64
// entries on every page size, and every page size is accepted.
#include "bbm/schemes/skip/BBMgr_Skip_MLC.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const QmpVariant kVariant = {
    .className = "BBMgr_SkipMPF_MLC",
    .fileName = "BBMgr_SkipMPF_MLC",
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_64,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
    .fixedMarks = nullptr,
};

}  // namespace

class BBMgr_SkipMPF_MLC : public BBMgr_QualcommMPF {
public:
    BBMgr_SkipMPF_MLC(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_QualcommMPF(BBM_SCHEME_CTOR_ARGS, variant),
          m_blankRule((page_size + spare_size) * (data_width / 8u)) {}

    // The image page in shared mode; none while the host programs a page
    // that is all 0xFF.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        m_blankRule.Apply(m_flashprogapi_p, blk, page, data);
    }

    // One page of 0xFF bytes (m_pBlankPage), never changed.
    MLCBlankPageRule m_blankRule;
};

namespace {

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_SkipMPF_MLC>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC", 153, Construct);
