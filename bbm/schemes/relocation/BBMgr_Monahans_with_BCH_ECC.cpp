// "Monahans with BCH ECC": the Monahans relocation table with the boot ROM's
// BCH code (t = 16 over GF(2^15)) of the table page's first 2080 bytes,
// stored reversed in spare bytes 32 to 61. On a 16-bit bus the code is taken
// over a copy of those bytes with each byte pair exchanged (the bus order).
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/MonahansRelocFrame.h"

class BBMgr_Monahans_with_BCH_ECC : public MonahansRelocFrame {
public:
    explicit BBMgr_Monahans_with_BCH_ECC(BBM_SCHEME_CTOR_PARAMS)
        : MonahansRelocFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_Monahans_with_BCH_ECC",
                             "BBMgr_Monahans_with_BCH_ECC") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Monahans_with_BCH_ECC>(params, 0);
    }

protected:
    void CodeRoomCheck() override {
        if (m_bUpdateECC)
            RoomRequire(m_page_sz_bytes >= kBootRomCovered,
                        "the page is shorter than the 2080 bytes of the boot-ROM code");
    }
    void TableCodeWrite(uint8_t* page) override {
        if (m_data_width != 16) {
            BootRomCodeStore(page, page);
            return;
        }
        uint8_t* copy = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(kBootRomCovered));
        if (copy == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, File(), "No Enough memory allocated\n");
        for (uint32_t i = 0; i < kBootRomCovered; i += 2) {
            copy[i] = page[i + 1];
            copy[i + 1] = page[i];
        }
        BootRomCodeStore(page, copy);
        m_flashprogapi_p->MemFree(copy);
    }
};

BB_SCHEME_REGISTER("Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC", 248,
                   BBMgr_Monahans_with_BCH_ECC::Construct);
