// "QMP v2.1 Enhance": the v2.1 multi-partition engine under another name and id.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTER("QMP v2.1 Enhance", "BBMgr_QualcommMPF_21_Enhance", 266,
                   BBMgr_QualcommMPF_21::Construct);
