// "Skip BB With Hamming Ecc": the skip engine registered under its own name and id.
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER("Skip BB With Hamming Ecc", "BBMgr_Skip_BB_With_Hamming_Ecc", 315,
                   BBMgr_Skip::Construct);
