// "Qualcomm MSM EFS Skip" (id 43): the EFS layout that also places the image
// blocks between the boot/code partition and the EFS, and skips a bad EFS
// start block.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip_partition/BBMgr_QualcommEFS.h"

BB_SCHEME_REGISTER("Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS", 43,
                   BBMgr_QualcommEFS::Construct<EfsForm::Skip>);
