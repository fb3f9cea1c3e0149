// BBMgr_Skip_BBT_MPF_BCH18_STM: 16 partitions with their bad blocks
// skipped, and the MTD-style table as two whole blocks per socket (bitmap
// in page 0, ST header "STM NAND Tools (0.6.0)" in the last page, both with
// the BCH-18 page code, every other page erased) in the two highest good
// blocks. The first partition must hold six good blocks in a row for the
// boot loader, and at most two of the last four blocks may be bad. A table
// an earlier job left in one of the last four blocks is read back.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/wbbt/StBbtFrame.h"

class BBMgr_Skip_BBT_MPF_BCH18_STM : public BBMgr_StBbtFrame {
public:
    explicit BBMgr_Skip_BBT_MPF_BCH18_STM(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_StBbtFrame(BBM_SCHEME_CTOR_ARGS, kFrame, kTable) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_BBT_MPF_BCH18_STM>(params, 0);
    }

private:
    static constexpr SgFrameConfig kFrame = {
        .className = "BBMgr_Skip_BBT_MPF_BCH18_STM",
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
        .layout = StTableConfig::BLOCK_IMAGES,
        .tools = "STM NAND Tools (0.6.0)",
        .workSpaceMin = 0x110000,
        .tableAreaText =
            "Reject NAND as more than 2 blocks are bad among blocks 4092-4095, for BBT!",
        .bootCheck = true,
    };
};

BB_SCHEME_REGISTER("Skip BBT MPF BCH18 STM", "BBMgr_Skip_BBT_MPF_BCH18_STM", 319,
                   BBMgr_Skip_BBT_MPF_BCH18_STM::Construct);
