// "Monahans with InternalECC": the Monahans relocation table for devices
// that keep their own on-chip ECC: the algorithm expects it on every block,
// and with "Spare area" set the table page's ECC bytes (spare 16k + 8 to
// 16k + 15 of each 512 bytes) are left 0xFF for the device to fill.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/MonahansRelocFrame.h"

class BBMgr_Monahans_InternalECC : public MonahansRelocFrame {
public:
    explicit BBMgr_Monahans_InternalECC(BBM_SCHEME_CTOR_PARAMS)
        : MonahansRelocFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_Monahans_InternalECC",
                             "BBMgr_Monahans_InternalECC") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Monahans_InternalECC>(params, 0);
    }

    int QueryExpOnChipECCState(int block) override { return 15; }

protected:
    void CodeRoomCheck() override {
        if (m_bUpdateECC)
            RoomRequire(16 * Pieces() <= m_spare_sz_bytes,
                        "the table page's ECC bytes do not fit its spare area");
    }
    void TableCodeWrite(uint8_t* page) override { InternalEccBytesClear(page); }
};

BB_SCHEME_REGISTER("Monahans with InternalECC", "BBMgr_Monahans_InternalECC", 230,
                   BBMgr_Monahans_InternalECC::Construct);
