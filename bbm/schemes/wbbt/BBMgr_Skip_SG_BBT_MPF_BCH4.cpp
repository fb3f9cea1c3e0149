// BBMgr_Skip_SG_BBT_MPF_BCH4: the second form of the SG partition frame
// without a table: every page is the image's. Logical blocks N - 1 and
// N - 2 still go to the highest and next lower good block of each socket
// (programmed when their flags say so), the work space is still checked,
// and the factory marks are scanned as usual.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/wbbt/SgPartitionFrame.h"

class BBMgr_Skip_SG_BBT_MPF_BCH4 : public BBMgr_SgPartitionFrame {
public:
    explicit BBMgr_Skip_SG_BBT_MPF_BCH4(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SgPartitionFrame(BBM_SCHEME_CTOR_ARGS, kConfig) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_SG_BBT_MPF_BCH4>(params, 0);
    }

private:
    static constexpr SgFrameConfig kConfig = {
        .className = "BBMgr_Skip_SG_BBT_MPF_BCH4",
        .v2 = true,
        .hardwareEcc = false,
        .tablePages = 0,
        .tableOps = true,
        .readBack = false,
        .topBlocks = true,
        .flagTopBlocks = false,
        .workSpace = true,
        .geometryCheck = true,
        .partitions = kSgFramePartitions,
    };
};

BB_SCHEME_REGISTER("Skip SG BBT MPF BCH4", "BBMgr_Skip_SG_BBT_MPF_BCH4", 309,
                   BBMgr_Skip_SG_BBT_MPF_BCH4::Construct);
