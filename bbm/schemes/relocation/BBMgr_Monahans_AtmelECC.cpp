// "Monahans with AtmelECC": the Monahans relocation table with two 3-byte
// Hamming codes of each 512 bytes of the table page at spare 40 + 6k; on a
// 16-bit bus "ECC Byte Swap Enable" keeps the six bytes in code order.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/relocation/MonahansRelocFrame.h"

class BBMgr_Monahans_AtmelECC : public MonahansRelocFrame {
public:
    explicit BBMgr_Monahans_AtmelECC(BBM_SCHEME_CTOR_PARAMS)
        : MonahansRelocFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_Monahans_AtmelECC",
                             "BBMgr_Monahans_AtmelECC"),
          m_bECCByteSwap(0) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Monahans_AtmelECC>(params, 0);
    }

    uint8_t m_bECCByteSwap;

protected:
    void SettingsAfterSpareAreaRead() override {
        uint32_t v = 0;
        m_bECCByteSwap = 0;
        if (Optional("ECC Byte Swap Enable", &v) && v != 0) m_bECCByteSwap = 1;
    }

    void TableCodeWrite(uint8_t* page) override {
        for (uint32_t k = 0; k < Pieces(); ++k) {
            uint8_t code[6];
            ecc::ECC_Monahans_2_3BByte(page + 512 * k, code);
            Code6Store(page, k, code, m_bECCByteSwap != 0);
        }
    }
};

BB_SCHEME_REGISTER("Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", 201,
                   BBMgr_Monahans_AtmelECC::Construct);
