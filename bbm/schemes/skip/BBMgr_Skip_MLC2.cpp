// "Skip bad blocks MLC2": pages 4 to 9, 126 and 127 of logical block 0 stay
// erased.
#include "bbm/schemes/skip/BBMgr_Skip_MLC.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
// Registers a scheme that differs from BBMgr_Skip_MLC in name, id and page table; the constructor
// passes the table with a length computed from its array size, and BBMgr_SkipMLCFixedPages applies
// the rule.
const char* const kFile = "BBMgr_Skip_MLC2";
}

BBMgr_Skip_MLC2::BBMgr_Skip_MLC2(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipMLCFixedPages(BBM_SCHEME_CTOR_ARGS, kFile, kMLCPagesOfSkipMLC2,
                              sizeof kMLCPagesOfSkipMLC2 / sizeof kMLCPagesOfSkipMLC2[0]) {}

BadBlockMgr* BBMgr_Skip_MLC2::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MLC2>(params, 0);
}

BBMgr_Skip_MLC2::~BBMgr_Skip_MLC2() { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }

BB_SCHEME_REGISTER("Skip bad blocks MLC2", kFile, 138, BBMgr_Skip_MLC2::Construct);
