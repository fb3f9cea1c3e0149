// "Harman Multiple Partition V3 Qoros": the multi-partition engine registered under its own name and id.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("Harman Multiple Partition V3 Qoros", "BBMgr_HarmanMPF_V3", 256,
                   BBMgr_QualcommMPF::Construct);
