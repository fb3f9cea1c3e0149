// "MP with MX6 BCH ECC": the multi-partition engine registered under its own name and id.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("MP with MX6 BCH ECC", "BBMgr_MP_with_MX6BCH_ECC", 296,
                   BBMgr_QualcommMPF::Construct);
