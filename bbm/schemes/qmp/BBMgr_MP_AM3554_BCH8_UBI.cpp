// "MP AM3354 BCH8 UBI": the multi-partition engine registered under its own name and id.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("MP AM3354 BCH8 UBI", "BBMgr_MP_AM3554_BCH8_UBI", 330,
                   BBMgr_QualcommMPF::Construct);
