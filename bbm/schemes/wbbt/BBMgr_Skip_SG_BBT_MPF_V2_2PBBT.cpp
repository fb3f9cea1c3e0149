// BBMgr_Skip_SG_BBT_MPF_V2_2PBBT: the second form of the SG partition frame
// with each table copy on pages 0 (header) and 1 (bitmap) only; the later
// pages of the table blocks are image data.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/wbbt/SgPartitionFrame.h"

class BBMgr_Skip_SG_BBT_MPF_V2_2PBBT : public BBMgr_SgPartitionFrame {
public:
    explicit BBMgr_Skip_SG_BBT_MPF_V2_2PBBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SgPartitionFrame(BBM_SCHEME_CTOR_ARGS, kConfig) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_SG_BBT_MPF_V2_2PBBT>(params, 0);
    }

private:
    static constexpr SgFrameConfig kConfig = {
        .className = "BBMgr_Skip_SG_BBT_MPF_V2_2PBBT",
        .v2 = true,
        .hardwareEcc = false,
        .tablePages = 2,
        .tableOps = true,
        .readBack = true,
        .topBlocks = true,
        .flagTopBlocks = true,
        .workSpace = true,
        .geometryCheck = true,
        .partitions = kSgFramePartitions,
    };
};

BB_SCHEME_REGISTER("Skip SG BBT MPF V2 2PBBT", "BBMgr_Skip_SG_BBT_MPF_V2_2PBBT", 303,
                   BBMgr_Skip_SG_BBT_MPF_V2_2PBBT::Construct);
