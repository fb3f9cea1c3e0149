// "Skip With 3 ByteECC": the skip engine registered under its own name and id.
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER("Skip With 3 ByteECC", "BBMgr_Skip_With_3ByteECC", 278, BBMgr_Skip::Construct);
