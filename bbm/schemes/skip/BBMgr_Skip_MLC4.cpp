// "Skip bad blocks MLC4": pages 4 to 9, 126 and 127 of logical block 0 stay
// erased; the same scheme as "Skip bad blocks MLC2" under its own name.
#include "bbm/schemes/skip/BBMgr_Skip_MLC.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_MLC4";
}

BBMgr_Skip_MLC4::BBMgr_Skip_MLC4(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipMLCFixedPages(BBM_SCHEME_CTOR_ARGS, kFile, kMLCPagesOfSkipMLC2,
                              sizeof kMLCPagesOfSkipMLC2 / sizeof kMLCPagesOfSkipMLC2[0]) {}

BadBlockMgr* BBMgr_Skip_MLC4::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MLC4>(params, 0);
}

BBMgr_Skip_MLC4::~BBMgr_Skip_MLC4() { dbgprintf("BBMgr_Skip_MLC4: dtor\n"); }

BB_SCHEME_REGISTER("Skip bad blocks MLC4", kFile, 176, BBMgr_Skip_MLC4::Construct);
