// "QMP with Partial OOB Region": the v2.1 multi-partition engine under another
// name and id; the spare areas are programmed as the image holds them.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTER("QMP with Partial OOB Region", "BBMgr_QMP_with_Partial_OOB_Region", 293,
                   BBMgr_QualcommMPF_21::Construct);
