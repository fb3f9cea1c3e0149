// "Techsonic Mode4 style": the list page starts "NAND128MMODE4", its count
// byte is c + 1, and the list block is one logical block after the image
// (or after the room the reserve leaves).
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/TechsonicListBlock.h"

class BBMgr_MODE4 : public BBMgr_TechsonicList {
public:
    explicit BBMgr_MODE4(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_TechsonicList(BBM_SCHEME_CTOR_ARGS, "BBMgr_MODE4", 132) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MODE4>(params, 0);
    }

    // min(m_img_blocks, n), plus the list block when there is one.
    uint32_t NumBlocksProgGet() override {
        const uint32_t n = Room();
        const uint32_t blocks = m_img_blocks < n ? m_img_blocks : n;
        return m_dwBlockOffset == 0 ? blocks + 1 : blocks;
    }

protected:
    // "NAND128MMODE4", 0x00, 0xFF 0xFF, c + 1 (8 bits), 0x00 0x00.
    uint32_t ListHeaderWrite(uint8_t* page, uint32_t count) override {
        static const char kSignature[] = "NAND128MMODE4";
        for (uint32_t i = 0; i < 13; ++i) page[i] = uint8_t(kSignature[i]);
        page[13] = 0x00;
        page[14] = 0xFF;
        page[15] = 0xFF;
        page[16] = uint8_t(count + 1);
        page[17] = 0x00;
        page[18] = 0x00;
        return 19;
    }
    uint32_t ListStart() const override { return 19; }
    bool FlagsLastBlockAlways() const override { return false; }
};

BB_SCHEME_REGISTER("Techsonic Mode4 style", "BBMgr_MODE4", 53, BBMgr_MODE4::Construct);
