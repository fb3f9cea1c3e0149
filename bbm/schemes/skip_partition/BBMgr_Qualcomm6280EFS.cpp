// "Qualcomm MSM6280 EFS style" (id 56): the EFS layout whose padding must
// absorb every bad block of the device; a bad EFS start block is skipped.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip_partition/BBMgr_QualcommEFS.h"

BB_SCHEME_REGISTER("Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS", 56,
                   BBMgr_QualcommEFS::Construct<EfsForm::Msm6280>);
