#include "bbm/schemes/skip/BBMgr_Skip_BCH24EC.h"

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Skip BCH24-EC", "BBMgr_Skip_BCH24EC", 251, BBMgr_Skip_BCH24EC::Construct);

BadBlockMgr* BBMgr_Skip_BCH24EC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_BCH24EC>(params, 0);
}

BBMgr_Skip_BCH24EC::~BBMgr_Skip_BCH24EC() { dbgprintf("BBMgr_Skip_BCH24EC: dtor\n"); }
