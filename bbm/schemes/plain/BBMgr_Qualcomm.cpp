// The skip engine under the name of the partition schemes' common base.
#include "bbm/schemes/plain/BBMgr_Qualcomm.h"

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Qualcomm MSM6100 style", "BBMgr_Qualcomm", 6, BBMgr_Qualcomm::Construct);

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Qualcomm>(params, 0);
}

void BBMgr_Qualcomm::NewImageDataNotify() {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }
