// "EMP File System for SDKR2A": skip placement, blocks 0 and 1 required
// good, the mark list of spare positions 0, 1 and 5.
#include "bbm/schemes/ftl/BBMgr_EMP_SDKR2A.h"

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_EMP_SDKR2A";
}  // namespace

BB_SCHEME_REGISTER("EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A", 146,
                   BBMgr_EMP_SDKR2A::Construct);

BBMgr_EMP_SDKR2A::BBMgr_EMP_SDKR2A(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, kFile), m_pSpecialBBmark(nullptr) {}

BadBlockMgr* BBMgr_EMP_SDKR2A::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_EMP_SDKR2A>(params, 0);
}

BBMgr_EMP_SDKR2A::~BBMgr_EMP_SDKR2A() {
    dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n");
    if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
    m_pSpecialBBmark = nullptr;
}

void BBMgr_EMP_SDKR2A::Initialize() {
    BadBlockMgr::Initialize();
    if (m_pSpecialBBmark != nullptr) return;
    void* p = m_flashprogapi_p->MemAlloc(kMarkEntries * sizeof(SPECIAL_BBMARK_TABLE));
    if (p == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "No enough memory for the special bad block mark list");
    m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(p);
    if (m_data_width != 8 && m_data_width != 16)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "device\tdata width specified niether 16\tnor\t8!?");
    // The same positions on either bus: a word of the spare area each.
    const SPECIAL_BBMARK_TABLE list[] = {SPBBMARK_LOWBYTE, SPBBMARK_LOWBYTE, SPBBMARK_IGNORE,
                                         SPBBMARK_IGNORE,  SPBBMARK_IGNORE,  SPBBMARK_LOWBYTE,
                                         SPBBMARK_END};
    for (size_t i = 0; i < sizeof list / sizeof list[0]; ++i) m_pSpecialBBmark[i] = list[i];
}

void BBMgr_EMP_SDKR2A::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                   uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
}

int BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
    const int checked = BadBlockMgr::BadBlocksReadNotify();
    if (checked != 0) return checked;
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            const uint32_t b = m_bad_blk_list[s][i].dwBlock;
            if (b > 1) continue;
            const int dut = int(SocketNumChange(uint32_t(s) + 1));
            m_flashprogapi_p->EvtLogPost((b == 0
                                              ? TextFormat("\tMBBS block of DUT%d\tis bad\n", dut)
                                              : TextFormat("\tIFBS block of DUT%d\tis bad\n", dut))
                                             .c_str());
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 0) == 0)
                result = 1;
        }
    }
    return result;
}
