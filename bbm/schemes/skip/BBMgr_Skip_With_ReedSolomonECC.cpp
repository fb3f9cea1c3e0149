// "Skip With ReedSolomonECC": the skip placement with one logical block more
// to program; the spare area is programmed as the image holds it.
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC", 242,
                   BBMgr_Skip_With_ReedSolomonECC::Construct);

BadBlockMgr* BBMgr_Skip_With_ReedSolomonECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_With_ReedSolomonECC>(params, 0);
}

BBMgr_Skip_With_ReedSolomonECC::~BBMgr_Skip_With_ReedSolomonECC() {
    dbgprintf("BBMgr_MTK6516: dtor\n");
}

void BBMgr_Skip_With_ReedSolomonECC::Initialize() {
    dbgprintf("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
    BadBlockMgr::Initialize();
}

int BBMgr_Skip_With_ReedSolomonECC::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    dbgprintf("m_bSetBBTable = %d\n", 1);
    return result;
}

void BBMgr_Skip_With_ReedSolomonECC::SwapBuff(uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr) return;
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint8_t b = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = b;
    }
}
