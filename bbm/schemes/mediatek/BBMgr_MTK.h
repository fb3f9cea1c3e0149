// BBMgr_MTK: "MTK File Trans format" (99). The image comes block for block
// with its spare bytes; the scheme places it with the MediaTek partition and
// region mapping and completes, per socket, the pages that say where the
// blocks landed: the boot page, the partition list page, the block tables
// of table partitions (MFlag 1) and the region header pages, each with the
// version-1 spare layout.
#pragma once
#include "bbm/schemes/mediatek/MtkPartitionFrame.h"

class BBMgr_MTK : public BBMgr_MtkPartitionFrame {
public:
    explicit BBMgr_MTK(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
};
