// "Skip with Segger Emfile": the skip placement, the device's on-die ECC off
// for logical block 0 and on for all others; every page as the image holds it.
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Skip with Segger Emfile", "BBMgr_Ship_With_Segger_Emfile", 317,
                   BBMgr_Ship_With_Segger_Emfile::Construct);

BBMgr_Ship_With_Segger_Emfile::BBMgr_Ship_With_Segger_Emfile(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_OnDieEccSkip(BBM_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_Ship_With_Segger_Emfile: Ctor\n");
}

BadBlockMgr* BBMgr_Ship_With_Segger_Emfile::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Ship_With_Segger_Emfile>(params, 0);
}

BBMgr_Ship_With_Segger_Emfile::~BBMgr_Ship_With_Segger_Emfile() {
    dbgprintf("BBMgr_Ship_With_Segger_Emfile: dtor\n");
}
