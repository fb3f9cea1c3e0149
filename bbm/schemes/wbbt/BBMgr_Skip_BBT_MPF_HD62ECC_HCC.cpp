// BBMgr_Skip_BBT_MPF_HD62ECC_HCC: 16 partitions with their bad blocks
// skipped for an HCC target: every block gets the HCC block marker in the
// spare area of its page 0 (blocks the host leaves out get the marker page
// alone), and the MTD-style table lies in page 0 of the two highest good
// blocks with its signature in the spare area, without header or code.
// Partition tails, the blocks above the last partition and the two blocks
// under the table blocks keep their places. A table an earlier job left in
// one of the last four blocks is read back at the spare offset the job names.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/wbbt/StBbtFrame.h"

class BBMgr_Skip_BBT_MPF_HD62ECC_HCC : public BBMgr_StBbtFrame {
public:
    explicit BBMgr_Skip_BBT_MPF_HD62ECC_HCC(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_StBbtFrame(BBM_SCHEME_CTOR_ARGS, kFrame, kTable) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_BBT_MPF_HD62ECC_HCC>(params, 0);
    }

private:
    static constexpr SgFrameConfig kFrame = {
        .className = "BBMgr_Skip_BBT_MPF_HD62ECC_HCC",
        .v2 = true,
        .hardwareEcc = false,
        .tablePages = 0,
        .tableOps = true,
        .readBack = true,
        .topBlocks = true,
        .flagTopBlocks = true,
        .workSpace = false,
        .geometryCheck = false,
        .partitions = kSgFramePartitions,
    };
    static constexpr StTableConfig kTable = {
        .layout = StTableConfig::SPARE_SIGNATURE,
        .tools = nullptr,
        .workSpaceMin = 0x200000,
        .tableAreaText = "Reject NAND as more than 2 blocks are bad, for BBT!",
        .bootCheck = false,
    };
};

BB_SCHEME_REGISTER("Skip BBT MPF HD62ECC HCC", "BBMgr_Skip_BBT_MPF_HD62ECC_HCC", 323,
                   BBMgr_Skip_BBT_MPF_HD62ECC_HCC::Construct);
