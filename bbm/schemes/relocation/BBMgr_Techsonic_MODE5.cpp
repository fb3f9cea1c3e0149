// "Techsonic Mode5 style": the list page starts "NAND002GMODE5" with a
// 16-bit count c + 1; an image smaller than the room the reserve leaves
// gives its own last block to the list page.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/TechsonicListBlock.h"

namespace {
const BBMgr_TechsonicList::Layout kLayout = {
    .signature = "NAND002GMODE5",
    .countBytes = 2,
    .flagsLastBlockAlways = true,
    .fileName = "BBMgr_MODE5",
    .rangeLine = 189,
};
}  // namespace

class BBMgr_MODE5 : public BBMgr_TechsonicList {
public:
    explicit BBMgr_MODE5(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_TechsonicList(BBM_SCHEME_CTOR_ARGS, kLayout) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MODE5>(params, 0);
    }

    // m_img_blocks below n; otherwise n, plus the list block when there is one.
    uint32_t NumBlocksProgGet() override {
        const uint32_t n = Room();
        if (m_img_blocks < n) return m_img_blocks;
        return m_dwBlockOffset == 0 ? n + 1 : n;
    }
};

BB_SCHEME_REGISTER("Techsonic Mode5 style", "BBMgr_MODE5", 72, BBMgr_MODE5::Construct);
