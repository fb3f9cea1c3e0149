// "RBALGE22": RBALGE25 with user blocks 0 to 3951, the table pair at 3952
// and 3953 and the reserve from 3968; devices of 3968 blocks or fewer are
// refused.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/BBMgr_RBA_LGE25.h"

class BBMgrRBALGE22 : public BBMgrRBALGE25 {
public:
    explicit BBMgrRBALGE22(BBM_SCHEME_CTOR_PARAMS)
        : BBMgrRBALGE25(BBM_SCHEME_CTOR_ARGS, "BBMgr_RBA_LGE22",
                        {.userBlocks = 3952, .rbaStart = 3968}) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrRBALGE22>(params, 0);
    }
};

BB_SCHEME_REGISTER("RBALGE22", "BBMgr_RBA_LGE22", 280, BBMgrRBALGE22::Construct);
