// "BBM_Reserve_BBT": the Monahans relocation table with the 6-byte code, on
// devices whose block 4015 must be good: a socket with it bad still gets its
// table but fails.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/MonahansRelocFrame.h"

class BBMgr_Reserve_BBT : public MonahansRelocFrame {
public:
    explicit BBMgr_Reserve_BBT(BBM_SCHEME_CTOR_PARAMS)
        : MonahansRelocFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_Reserve_BBT", "BBMgr_Reserve_BBT") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Reserve_BBT>(params, 0);
    }

protected:
    static constexpr uint32_t kMustBeGood = 4015;

    int SocketsCheck() override {
        int result = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!IsListedBad(uint32_t(s), kMustBeGood)) continue;
            const std::string text =
                TextFormat("Block 4015 is bad on Skt%d \n", int(SocketNumChange(uint32_t(s) + 1)));
            if (SocketFail(uint32_t(s), text.c_str())) result = 1;
        }
        return result;
    }
};

BB_SCHEME_REGISTER("BBM_Reserve_BBT", "BBMgr_Reserve_BBT", 286, BBMgr_Reserve_BBT::Construct);
