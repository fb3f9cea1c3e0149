// "Monahans BBM": the PXA3xx boot ROM's relocation table in the last page of
// block 0 of each socket, bad blocks relocated into the pool at the device
// end from the top down, and, with "Spare area" set, the controller's 6-byte
// Hamming code of each 512 bytes of the table page at spare byte 40 + 6k.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/MonahansRelocFrame.h"

class BBMgr_Monahans : public MonahansRelocFrame {
public:
    explicit BBMgr_Monahans(BBM_SCHEME_CTOR_PARAMS)
        : MonahansRelocFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_Monahans", "BBMgr_Monahans") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Monahans>(params, 0);
    }
};

BB_SCHEME_REGISTER("Monahans BBM", "BBMgr_Monahans", 108, BBMgr_Monahans::Construct);
