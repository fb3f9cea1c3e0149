// BBMgr_MTK_FDM45: "MTK NAND FDM 4.5" (157). The File Trans format with a
// choice of two spare layouts ("Version" 2: Ver2 codes on every composed
// page, else version 1) and of two code-area layouts ("Feature set" bit 0:
// 1 the plain skip layout, 0 the FOTA layout). In the FOTA layout the code
// partitions from partition 3 on may have fixed physical extents ("Max
// blocks"), and partition 2's first block carries the FOTA super-block
// header page, the partition page with each code partition's extent and
// the FOTA list page.
#pragma once
#include "bbm/schemes/mediatek/MtkPartitionFrame.h"

class BBMgr_MTK_FDM45 : public BBMgr_MtkPartitionFrame {
public:
    explicit BBMgr_MTK_FDM45(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

    bool FotaLayout() const { return (m_Feature & 1u) == 0; }

    uint32_t m_dwVersion;  // "Version": 2 = Ver2 spare layout
    uint32_t m_Feature;    // "Feature set": bit 0 = 1 plain layout, 0 FOTA layout

protected:
    void SchemeSettingsRead() override;
    void CodeAreaMap(uint32_t s) override;
    void SpareApply(uint8_t* page, bool fsPage, uint32_t value) override;
    const char* ListTag(uint32_t flag) const override;
    void FotaPartitionPageFields(uint32_t s, uint8_t* page);
};
