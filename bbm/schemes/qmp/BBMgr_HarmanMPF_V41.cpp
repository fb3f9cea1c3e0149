// "Harman Multiple Partition v4.1": the multi-partition engine registered under its own name and id.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("Harman Multiple Partition v4.1", "BBMgr_HarmanMPF_V41", 294,
                   BBMgr_QualcommMPF::Construct);
