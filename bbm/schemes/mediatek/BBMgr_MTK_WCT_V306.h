// BBMgr_MTK_WCT_V306: "MTK WCT/SE2/CS5 Style V306" (185). The WCT scheme's
// revision (BBMgr_MTK_WCT.h); its replacement records are cleared when new
// devices are in the sockets rather than before each mapping.
#pragma once
#include "bbm/schemes/mediatek/BBMgr_MTK_WCT.h"

class BBMgr_MTK_WCT_V306 : public BBMgr_MTK_WCT {
public:
    explicit BBMgr_MTK_WCT_V306(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void NewDevicesNotify() override;
};
