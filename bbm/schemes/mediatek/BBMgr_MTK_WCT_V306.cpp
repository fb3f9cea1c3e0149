// BBMgr_MTK_WCT_V306: "MTK WCT/SE2/CS5 Style V306" (185), the revision of
// the WCT scheme: a B-image closes the code area (a U-image may then stand
// before it), a partition may have its first placement rotated to its end
// (FMD5), the ex-header is written on each block's own pages, and nothing
// goes to the debug output.
#include "bbm/schemes/mediatek/BBMgr_MTK_WCT_V306.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER("MTK WCT/SE2/CS5 Style V306", "BBMgr_MTK_WCT_V306", 185,
                   BBMgr_MTK_WCT_V306::Construct);

BBMgr_MTK_WCT_V306::BBMgr_MTK_WCT_V306(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_MTK_WCT(BBM_SCHEME_CTOR_ARGS, Revision::V306) {}

BadBlockMgr* BBMgr_MTK_WCT_V306::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MTK_WCT_V306>(params, 0);
}

void BBMgr_MTK_WCT_V306::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_dwFMDVersion != FMD5 || !m_bHasFSPartition) return;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_RemapRecord[s] != nullptr)
            std::memset(m_RemapRecord[s], 0xFF, RECORD_BYTES * size_t(m_blk_bad_max));
}
