// "Skip bad blocks MLC3": while the host programs, a page whose image data is
// all 0xFF is left unprogrammed; verify compares it as usual.
#include "bbm/schemes/skip/BBMgr_Skip_MLC.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_MLC3";
}

BBMgr_Skip_MLC3::BBMgr_Skip_MLC3(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipMLCBase(BBM_SCHEME_CTOR_ARGS, kFile),
      m_blankRule((page_size + spare_size) * (data_width / 8u)) {}

BadBlockMgr* BBMgr_Skip_MLC3::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MLC3>(params, 0);
}

bool BBMgr_Skip_MLC3::PageLeftOut(uint32_t blk, uint32_t page, uint8_t* data[MAX_SOCKET_NUM]) {
    return m_blankRule.Apply(m_flashprogapi_p, blk, page, data);
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() { dbgprintf("BBMgr_Skip_MLC3: dtor\n"); }

BB_SCHEME_REGISTER("Skip bad blocks MLC3", kFile, 139, BBMgr_Skip_MLC3::Construct);
