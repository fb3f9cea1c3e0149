// "Skip_Inventec": the required-good skip scheme with the area fixed to blocks
// 0 to 9 and its own mark list (spare byte 5 of each 16-byte spare section
// must read 0xFF).
#include "bbm/schemes/skip/BBMgr_Skip_RGB.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_Inventec";
}

class BBMgr_Skip_Inventec : public BBMgr_SkipRGBCore {
public:
    BBMgr_Skip_Inventec(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipRGBCore(BBM_SCHEME_CTOR_ARGS, kFile, "BBMgr_Skip_Inventec") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_Inventec>(params, 0);
    }

    // The required-good scheme's Initialize without its settings and their
    // debug line.
    void Initialize() override {
        dbgprintf("BBMgr_PalmMP::Initialize ()\n");
        InitializeBaseAndPageCheck();
        m_dwRGBStart = 0;
        m_dwRGBBlocks = 10;
        BuildMarkList(
            [](SPECIAL_BBMARK_TABLE* list) {
                for (int section = 0; section < 4; ++section)
                    list[5 + 16 * section] = SPBBMARK_LOWBYTE_MUST;
            },
            [](SPECIAL_BBMARK_TABLE* list) { list[0] = SPBBMARK_WORD; });
    }

    ~BBMgr_Skip_Inventec() override { dbgprintf("BBMgr_Skip_Inventec: dtor\n"); }
};

BB_SCHEME_REGISTER("Skip_Inventec", kFile, 88, BBMgr_Skip_Inventec::Construct);
