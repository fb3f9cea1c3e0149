// "Harman Multiple Partition V2.1": the multi-partition engine registered under its own name and id.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("Harman Multiple Partition V2.1", "BBMgr_HarmanMPF_V21", 167,
                   BBMgr_QualcommMPF::Construct);
