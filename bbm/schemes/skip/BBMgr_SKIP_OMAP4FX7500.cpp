// "SKIP OMAP4FX7500": logical block 0 always on physical block 0, every other
// block with the skip walk; the standard checks, so a bad block 0 fails the
// socket.
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("SKIP OMAP4FX7500", "BBMgr_SKIP_OMAP4FX7500", 228,
                   BBMgr_SKIP_OMAP4FX7500::Construct);

BadBlockMgr* BBMgr_SKIP_OMAP4FX7500::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SKIP_OMAP4FX7500>(params, 0);
}

BBMgr_SKIP_OMAP4FX7500::~BBMgr_SKIP_OMAP4FX7500() { dbgprintf("BBMgr_SKIP_OMAP4FX7500: dtor\n"); }
