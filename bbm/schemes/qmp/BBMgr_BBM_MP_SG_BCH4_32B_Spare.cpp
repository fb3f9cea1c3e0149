// "MP SG BCH4 32B Spare": the multi-partition engine registered under its own name and id.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("MP SG BCH4 32B Spare", "BBMgr_BBM_MP_SG_BCH4_32B_Spare", 332,
                   BBMgr_QualcommMPF::Construct);
