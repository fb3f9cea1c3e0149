// "Skip bad blocks MLC5": pages 4 to 9, 126 and 127 of logical block 0 stay
// erased; the same scheme as "Skip bad blocks MLC2" under its own name.
#include "bbm/schemes/skip/BBMgr_Skip_MLC.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_MLC5";
}

BBMgr_Skip_MLC5::BBMgr_Skip_MLC5(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipMLCFixedPages(BBM_SCHEME_CTOR_ARGS, kFile, kMLCPagesOfSkipMLC2,
                              sizeof kMLCPagesOfSkipMLC2 / sizeof kMLCPagesOfSkipMLC2[0]) {}

BadBlockMgr* BBMgr_Skip_MLC5::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MLC5>(params, 0);
}

BBMgr_Skip_MLC5::~BBMgr_Skip_MLC5() { dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }

BB_SCHEME_REGISTER("Skip bad blocks MLC5", kFile, 186, BBMgr_Skip_MLC5::Construct);
