// BBMgr_Skip_SG_BBT_MPF_BCH8: the partition skip mapping of the SG frame
// and nothing more: no table, no top blocks, no work space, any page size,
// the device algorithm's own mark offset. Blocks outside every partition
// translate to no block.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/wbbt/SgPartitionFrame.h"

class BBMgr_Skip_SG_BBT_MPF_BCH8 : public BBMgr_SgPartitionFrame {
public:
    explicit BBMgr_Skip_SG_BBT_MPF_BCH8(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SgPartitionFrame(BBM_SCHEME_CTOR_ARGS, kConfig) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_SG_BBT_MPF_BCH8>(params, 0);
    }

private:
    static constexpr SgFrameConfig kConfig = {
        .className = "BBMgr_Skip_SG_BBT_MPF_BCH8",
        .v2 = true,
        .hardwareEcc = false,
        .tablePages = 0,
        .tableOps = false,
        .readBack = false,
        .topBlocks = false,
        .flagTopBlocks = false,
        .workSpace = false,
        .geometryCheck = false,
        .partitions = kSgFramePartitions,
    };
};

BB_SCHEME_REGISTER("Skip SG BBT MPF BCH8", "BBMgr_Skip_SG_BBT_MPF_BCH8", 314,
                   BBMgr_Skip_SG_BBT_MPF_BCH8::Construct);
