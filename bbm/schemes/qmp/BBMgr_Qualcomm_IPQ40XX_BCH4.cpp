// "Qualcomm IPQ40XX BCH4": the multi-partition engine registered under its own name and id.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("Qualcomm IPQ40XX BCH4", "BBMgr_Qualcomm_IPQ40XX_BCH4", 331,
                   BBMgr_QualcommMPF::Construct);
