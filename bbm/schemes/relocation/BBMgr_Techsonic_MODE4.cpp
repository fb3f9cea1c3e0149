// "Techsonic Mode4 style": the list page starts "NAND128MMODE4", its count
// byte is c + 1, and the list block is one logical block after the image
// (or after the room the reserve leaves).
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/TechsonicListBlock.h"

namespace {
const BBMgr_TechsonicList::Layout kLayout = {
    .signature = "NAND128MMODE4",
    .countBytes = 1,
    .flagsLastBlockAlways = false,
    .fileName = "BBMgr_MODE4",
    .rangeLine = 132,
};
}  // namespace

class BBMgr_MODE4 : public BBMgr_TechsonicList {
public:
    explicit BBMgr_MODE4(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_TechsonicList(BBM_SCHEME_CTOR_ARGS, kLayout) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MODE4>(params, 0);
    }

    // min(m_img_blocks, n), plus the list block when there is one.
    uint32_t NumBlocksProgGet() override {
        const uint32_t n = Room();
        const uint32_t blocks = m_img_blocks < n ? m_img_blocks : n;
        return m_dwBlockOffset == 0 ? blocks + 1 : blocks;
    }
};

BB_SCHEME_REGISTER("Techsonic Mode4 style", "BBMgr_MODE4", 53, BBMgr_MODE4::Construct);
