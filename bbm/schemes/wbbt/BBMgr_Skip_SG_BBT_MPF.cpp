// BBMgr_SG_BBT_MPF: the SG partition frame in its first form. Only the
// partitions' data and the two table blocks are programmed; the SG table
// goes into the two highest good blocks of every socket, protected by the
// table Hamming code unless "Hardware ECC" is nonzero.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/wbbt/SgPartitionFrame.h"

class BBMgr_SG_BBT_MPF : public BBMgr_SgPartitionFrame {
public:
    explicit BBMgr_SG_BBT_MPF(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SgPartitionFrame(BBM_SCHEME_CTOR_ARGS, kConfig) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_SG_BBT_MPF>(params, 0);
    }

private:
    static constexpr SgFrameConfig kConfig = {
        .className = "BBMgr_SG_BBT_MPF",
        .v2 = false,
        .hardwareEcc = true,
        .tablePages = 2,
        .tableOps = false,
        .readBack = false,
        .topBlocks = true,
        .flagTopBlocks = true,
        .workSpace = true,
        .geometryCheck = true,
        .partitions = kSgFramePartitions,
    };
};

BB_SCHEME_REGISTER("Skip_SG_BBT_MPF", "BBMgr_Skip_SG_BBT_MPF", 244, BBMgr_SG_BBT_MPF::Construct);
