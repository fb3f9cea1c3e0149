// "PAN No Map Config style": the PAN boot area with replacements from its
// top and no table; only the listed bad blocks inside the boot area count,
// against the setting "# of Allowable Bad Blocks in Boot Area" (the reserve's
// size when the job does not hold it).
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/BBMgr_PAN_No_Map.h"

namespace {

const BBMgrPAN_NoMapFrame::Variant kNoMapConfig = {
    .file = "BBMgr_PAN_No_Map_Config",
    .dtorLine = "BBMgrPAN_No_Map_Config: dtor\n",
    .tooManyText = "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
    .countInAreaOnly = true,
    .tableErrorLine = 162,
};

}  // namespace

class BBMgrPAN_No_Map_Config : public BBMgrPAN_NoMapFrame {
public:
    explicit BBMgrPAN_No_Map_Config(BBM_SCHEME_CTOR_PARAMS)
        : BBMgrPAN_NoMapFrame(BBM_SCHEME_CTOR_ARGS, kNoMapConfig) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrPAN_No_Map_Config>(params, 0);
    }

protected:
    void AllowedBadRead() override {
        m_flashprogapi_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &m_dwAllowedBad);
    }
};

BB_SCHEME_REGISTER("PAN No Map Config style", "BBMgr_PAN_No_Map_Config", 169,
                   BBMgrPAN_No_Map_Config::Construct);
