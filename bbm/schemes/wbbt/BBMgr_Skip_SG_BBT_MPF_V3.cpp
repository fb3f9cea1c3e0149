// BBMgr_Skip_SG_BBT_MPF_V3: up to 256 partitions with their bad blocks
// skipped, and the MTD-style table in the two highest good blocks of every
// socket: the bitmap in page 0, the ST header ("STM NAND Tools (0.6.2)") in
// page 63 unless the image brings its own, both with the BCH-18 page code.
// The main table block is programmed first; a table an earlier job left in
// the last block is read back.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/wbbt/StBbtFrame.h"

class BBMgr_Skip_SG_BBT_MPF_V3 : public BBMgr_StBbtFrame {
public:
    explicit BBMgr_Skip_SG_BBT_MPF_V3(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_StBbtFrame(BBM_SCHEME_CTOR_ARGS, kFrame, kTable) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_SG_BBT_MPF_V3>(params, 0);
    }

private:
    static constexpr SgFrameConfig kFrame = {
        .className = "BBMgr_Skip_SG_BBT_MPF_V3",
        .v2 = true,
        .hardwareEcc = false,
        .tablePages = 0,
        .tableOps = true,
        .readBack = true,
        .topBlocks = true,
        .flagTopBlocks = true,
        .workSpace = true,
        .geometryCheck = true,
        .partitions = 256,
    };
    static constexpr StTableConfig kTable = {
        .layout = StTableConfig::HEADER_PAGES,
        .tools = "STM NAND Tools (0.6.2)",
        .workSpaceMin = 0x8400,
        .tableAreaText = nullptr,
        .bootCheck = false,
    };
};

BB_SCHEME_REGISTER("Generic MPF256 BCH18 BBT", "BBMgr_Skip_SG_BBT_MPF_V3", 335,
                   BBMgr_Skip_SG_BBT_MPF_V3::Construct);
