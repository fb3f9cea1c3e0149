// "1000 Logical Block Skip": zones of 1024 physical blocks; zone 0 holds
// logical blocks 0..1000 and every further zone 1000 logical blocks, each
// skipping bad blocks only within its zone. At most 22 bad blocks per zone.
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_1000_Logical_Block_Skip";
constexpr uint32_t kZoneBadMax = 22;
}  // namespace

BB_SCHEME_REGISTER("1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip", 21,
                   BBMgr_1000_Logical_Block_Skip::Construct);

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_ZoneSkip1000(BBM_SCHEME_CTOR_ARGS, kFile) {
    ZoneCountSet();
    // The NAND algorithm asks for the mark offset before Initialize.
    uint32_t value = 0;
    if (m_flashprogapi_p != nullptr &&
        m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &value) && value == 1) {
        if (m_page_size != 2048)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Invalid setting for \"BB Marker Offset\"");
        m_bbmark_offset = 53;
    }
}

BadBlockMgr* BBMgr_1000_Logical_Block_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_1000_Logical_Block_Skip>(params, 0);
}

BBMgr_1000_Logical_Block_Skip::~BBMgr_1000_Logical_Block_Skip() {
    dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n");
}

void BBMgr_1000_Logical_Block_Skip::Initialize() {
    ZoneCountCheck();
    BadBlockMgr::Initialize();
}

void BBMgr_1000_Logical_Block_Skip::BlockNumTranslate(uint32_t logical,
                                                      uint32_t physical[MAX_SOCKET_NUM]) {
    if (logical == 0) {
        ZoneWalk(0, 0, physical);
        return;
    }
    const uint64_t zone = (uint64_t(logical) - 1) / kZoneLogical;
    const uint64_t candidate = zone == 0 ? logical : logical + 24 * zone - 1;
    ZoneWalk(zone, candidate, physical);
}

int BBMgr_1000_Logical_Block_Skip::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    return ZoneLimitCheck(kZoneBadMax);
}
