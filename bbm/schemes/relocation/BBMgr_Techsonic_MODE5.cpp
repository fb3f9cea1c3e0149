// "Techsonic Mode5 style": the list page starts "NAND002GMODE5" with a
// 16-bit count c + 1; an image smaller than the room the reserve leaves
// gives its own last block to the list page.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/TechsonicListBlock.h"

class BBMgr_MODE5 : public BBMgr_TechsonicList {
public:
    explicit BBMgr_MODE5(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_TechsonicList(BBM_SCHEME_CTOR_ARGS, "BBMgr_MODE5", 189) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MODE5>(params, 0);
    }

    // m_img_blocks below n; otherwise n, plus the list block when there is one.
    uint32_t NumBlocksProgGet() override {
        const uint32_t n = Room();
        if (m_img_blocks < n) return m_img_blocks;
        return m_dwBlockOffset == 0 ? n + 1 : n;
    }

protected:
    // "NAND002GMODE5", 0x00, 0xFF 0xFF, c + 1 (16 bits, low byte first), 0x00 0x00.
    uint32_t ListHeaderWrite(uint8_t* page, uint32_t count) override {
        static const char kSignature[] = "NAND002GMODE5";
        for (uint32_t i = 0; i < 13; ++i) page[i] = uint8_t(kSignature[i]);
        page[13] = 0x00;
        page[14] = 0xFF;
        page[15] = 0xFF;
        page[16] = uint8_t(count + 1);
        page[17] = uint8_t((count + 1) >> 8);
        page[18] = 0x00;
        page[19] = 0x00;
        return 20;
    }
    uint32_t ListStart() const override { return 20; }
    bool FlagsLastBlockAlways() const override { return true; }
};

BB_SCHEME_REGISTER("Techsonic Mode5 style", "BBMgr_MODE5", 72, BBMgr_MODE5::Construct);
