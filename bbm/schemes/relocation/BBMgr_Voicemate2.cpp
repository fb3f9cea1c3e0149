// "Voicemate2" (51): regions 1 to 64, 193 to 448, 449 to 512 and 513 up to
// three language areas, the dynamic region 65 to 192 (seven pairs and a run
// of three, the rest folded onto block 192) and the 330-block tail area.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/Voicemate2Frame.h"

class BBMgr_Voicemate2 : public BBMgr_Voicemate2Frame {
public:
    explicit BBMgr_Voicemate2(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Voicemate2Frame(BBM_SCHEME_CTOR_ARGS, "BBMgr_Voicemate2",
                                "BBMgr_Voicemate2: dtor\n") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Voicemate2>(params, 0);
    }

protected:
    uint32_t LanguageCountGet() override { return 3; }
    uint32_t LangBaseMin() const override { return 513; }
    uint32_t TailBlocks() const override { return 330; }

    void LayoutSet() override {
        const uint32_t d = m_dev_blocks, r = m_dwLangBase;
        WalkedRegion(0, 0);
        ClampedRegion(1, 64);
        ClampedRegion(193, 448);
        ClampedRegion(449, 512);
        ClampedRegion(513, r - 1);
        WalkedRegion(d - 330, d - 1);
        m_dwFoldFirst = 82;
        m_dwFoldLast = 192;
        m_dwDynStart = 65;
        for (uint32_t k = 0; k < 7; ++k) PairAt(65 + 2 * k);
        RunAt(79, 3);  // X
        FirstGoodEntry(0, 1);
        FixedEntry(1, 65);
        for (uint32_t k = 1; k <= 7; ++k) {
            RunEntry(2 * k, k - 1);
            RunEntry(2 * k + 1, k - 1, 2);
        }
        RunEntry(16, 7);
        RunEntry(17, 7, 3);
        RunEntry(18, 7, 3);
        FixedEntry(19, 193);
        FirstGoodEntry(20, 193);
        FixedEntry(21, 449);
        FirstGoodEntry(22, 449);
        FixedEntry(23, 513);
        FixedEntry(24, d - 330);
        FixedEntry(25, d);
        AreasAdd(0);
        RebasedAdd(Rebased().Addresses(79).Codes(80).OntoRun(7).FirstSlot(90));
    }
};

BB_SCHEME_REGISTER("Voicemate2", "BBMgr_Voicemate2", 51, BBMgr_Voicemate2::Construct);
