// "Skip with Atmel BBM Largepage": the skip engine registered under its own name and id.
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER("Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage", 181,
                   BBMgr_Skip::Construct);
