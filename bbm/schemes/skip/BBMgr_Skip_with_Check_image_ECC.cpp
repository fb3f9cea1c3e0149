// "Skip with Check image ECC": logical block 0 always on physical block 0,
// every other block with the skip walk; a bad block 0 is tolerated, and the
// erase goes through the scheme's translation.
#include <cstdio>

#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC", 254,
                   BBMgr_Skip_with_Check_image_ECC::Construct);

BadBlockMgr* BBMgr_Skip_with_Check_image_ECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_with_Check_image_ECC>(params, 0);
}

BBMgr_Skip_with_Check_image_ECC::~BBMgr_Skip_with_Check_image_ECC() {
    dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n");
}

// The base checks without the block-0 test: this scheme keeps a bad block 0.
int BBMgr_Skip_with_Check_image_ECC::BadBlocksReadNotify() { return BadBlockListCheck(false); }
