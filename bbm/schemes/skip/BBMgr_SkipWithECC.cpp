// "Skip Bad Blocks with ECC": the skip engine registered under its own name and id.
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER("Skip Bad Blocks with ECC", "BBMgr_SkipWithECC", 299, BBMgr_Skip::Construct);
