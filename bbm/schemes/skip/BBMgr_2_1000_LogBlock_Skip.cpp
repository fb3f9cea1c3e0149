// "1000 Logical Block Skip 2.0": zones of 1024 physical blocks holding 1000
// logical blocks each, bad blocks skipped only within the zone.
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_1000_Logical_Block_Skip_2";
// Spare blocks of a zone: with more bad blocks than these the zone's last
// logical blocks would land on blocks of the next zone's own logical blocks.
constexpr uint32_t kZoneBadMax = BBMgr_ZoneSkip1000::kZoneBlocks - BBMgr_ZoneSkip1000::kZoneLogical;
}  // namespace

BB_SCHEME_REGISTER("1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2", 54,
                   BBMgr_2_1000_LogBlock_Skip::Construct);

BBMgr_2_1000_LogBlock_Skip::BBMgr_2_1000_LogBlock_Skip(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_ZoneSkip1000(BBM_SCHEME_CTOR_ARGS, kFile) {}

BadBlockMgr* BBMgr_2_1000_LogBlock_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_2_1000_LogBlock_Skip>(params, 0);
}

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip() {
    dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n");
}

void BBMgr_2_1000_LogBlock_Skip::Initialize() {
    ZoneCountSet();
    ZoneCountCheck();
    BadBlockMgr::Initialize();
}

void BBMgr_2_1000_LogBlock_Skip::BlockNumTranslate(uint32_t logical,
                                                   uint32_t physical[MAX_SOCKET_NUM]) {
    const uint64_t zone = logical / kZoneLogical;
    ZoneWalk(zone, logical + 24 * zone, physical);
}

int BBMgr_2_1000_LogBlock_Skip::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    return ZoneLimitCheck(kZoneBadMax);
}
