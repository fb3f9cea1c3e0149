// "Monahans with InternalECC V2": the Monahans relocation table where the
// device's on-chip ECC is expected only from block "OMAP ECC Block Cnt" on
// (default 1). While that count is positive block 0 is the controller's and
// the table page gets the 6-byte code; with 0 its ECC bytes stay 0xFF.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/MonahansRelocFrame.h"

class BBMgr_Monahans_InternalECC_V2 : public MonahansRelocFrame {
public:
    explicit BBMgr_Monahans_InternalECC_V2(BBM_SCHEME_CTOR_PARAMS)
        : MonahansRelocFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_Monahans_InternalECC_V2",
                             "BBMgr_Monahans_InternalECC_V2"),
          m_dwOMAPECCBlockCnt(1) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Monahans_InternalECC_V2>(params, 0);
    }

    int QueryExpOnChipECCState(int block) override { return block < m_dwOMAPECCBlockCnt ? 0 : 15; }

    int32_t m_dwOMAPECCBlockCnt;

protected:
    void SettingsAfterBaseRead() override {
        uint32_t v = 1;
        Optional("OMAP ECC Block Cnt", &v);
        m_dwOMAPECCBlockCnt = int32_t(v);
    }
    void CodeRoomCheck() override {
        if (m_dwOMAPECCBlockCnt > 0) {
            MonahansRelocFrame::CodeRoomCheck();
        } else if (m_bUpdateECC) {
            RoomRequire(16 * Pieces() <= m_spare_sz_bytes,
                        "the table page's ECC bytes do not fit its spare area");
        }
    }
    void TableCodeWrite(uint8_t* page) override {
        if (m_dwOMAPECCBlockCnt > 0)
            MonahansRelocFrame::TableCodeWrite(page);
        else
            InternalEccBytesClear(page);
    }
};

BB_SCHEME_REGISTER("Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2", 233,
                   BBMgr_Monahans_InternalECC_V2::Construct);
