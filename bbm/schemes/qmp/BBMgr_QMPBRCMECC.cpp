// "QMP with BRCM ECC": the multi-partition engine itself with three debug
// lines of its own. Nothing of an ECC is computed.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"
#include "lm/LM_Phapi.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_BRCM_ECC(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                       uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                       FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                       uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                       uint32_t dev_avail_size, uint32_t bbmark_offset, const QmpVariant& variant)
        : BBMgr_QualcommMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size,
                            spare_size, flashapi_p, data_width, die_avail_start, die_data_start,
                            die_avail_end, die_data_end, dev_avail_size, bbmark_offset, variant) {
        dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }

    ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }

    void Initialize() override {
        dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
};

namespace {

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QMP_BRCM_ECC>(params, kQmpEngineVariant);
}

}  // namespace

BB_SCHEME_REGISTER("QMP with BRCM ECC", "BBMgr_QMPBRCMECC", 231, Construct);
