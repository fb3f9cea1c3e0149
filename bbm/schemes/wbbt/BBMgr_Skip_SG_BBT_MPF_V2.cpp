// BBMgr_Skip_SG_BBT_MPF_V2: the SG partition frame in its second form.
// The partitions' gaps are left unprogrammed; the SG table, protected by
// BCH-18, is served on pages 0 and 2 (header) and 1 and 3 (bitmap) of the
// two highest good blocks, and a table an earlier job left in the last two
// blocks is read back so that the blocks it records stay bad.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/wbbt/SgPartitionFrame.h"

class BBMgr_Skip_SG_BBT_MPF_V2 : public BBMgr_SgPartitionFrame {
public:
    explicit BBMgr_Skip_SG_BBT_MPF_V2(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SgPartitionFrame(BBM_SCHEME_CTOR_ARGS, kConfig) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_SG_BBT_MPF_V2>(params, 0);
    }

private:
    static constexpr SgFrameConfig kConfig = {
        .className = "BBMgr_Skip_SG_BBT_MPF_V2",
        .v2 = true,
        .hardwareEcc = false,
        .tablePages = 4,
        .tableOps = true,
        .readBack = true,
        .topBlocks = true,
        .flagTopBlocks = true,
        .workSpace = true,
        .geometryCheck = true,
        .partitions = kSgFramePartitions,
    };
};

BB_SCHEME_REGISTER("Skip SG BBT MPF V2", "BBMgr_Skip_SG_BBT_MPF_V2", 272,
                   BBMgr_Skip_SG_BBT_MPF_V2::Construct);
