// "Skip BB With BBT With BCH4 Ecc": the skip engine registered under its own name and id.
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER("Skip BB With BBT With BCH4 Ecc", "BBMgr_Skip_BB_With_BBT_With_BCH4_Ecc", 322,
                   BBMgr_Skip::Construct);
