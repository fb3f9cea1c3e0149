// "Skip With Monahans ECC": places the image exactly as the skip scheme does;
// the spare area is programmed as the image holds it.
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC", 192,
                   BBMgr_Skip_Monahans_ECC::Construct);

BadBlockMgr* BBMgr_Skip_Monahans_ECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_Monahans_ECC>(params, 0);
}

BBMgr_Skip_Monahans_ECC::~BBMgr_Skip_Monahans_ECC() {
    dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n");
}
