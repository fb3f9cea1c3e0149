// "Skip SG BCH4 32B Spare": the skip engine registered under its own name and id.
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER("Skip SG BCH4 32B Spare", "BBMgr_BBM_Skip_SG_BCH4_32B_Spare", 329,
                   BBMgr_Skip::Construct);
