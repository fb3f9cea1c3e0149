// "Voicemate2" (65): regions 1 to 64, 129 to 384, 385 to 448 and 449 up to
// four or five language areas ("Voicemate2 - language cnt") that end the
// device, the dynamic region 65 to 128 (a single block, seven pairs and two
// runs of four, the rest folded onto block 128).
#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/Voicemate2Frame.h"

class BBMgr_Voicemate2_1 : public BBMgr_Voicemate2Frame {
public:
    explicit BBMgr_Voicemate2_1(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Voicemate2Frame(BBM_SCHEME_CTOR_ARGS, "BBMgr_Voicemate2_1_27",
                                "BBMgr_Voicemate2_1: dtor\n") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Voicemate2_1>(params, 0);
    }

protected:
    uint32_t LanguageCountGet() override {
        uint32_t n = 0;
        SFValueGetPrivate("Voicemate2 - language cnt", &n, 343, m_file);
        if (n != 4 && n != 5)
            ErrorRaise(host_error::kSetting, 345, m_file,
                       "Parameter out of range: Voicemate2 - language cnt ");
        return n;
    }
    uint32_t LangBaseMin() const override { return 449; }
    uint32_t TailBlocks() const override { return 0; }

    void LayoutSet() override {
        const uint32_t r = m_dwLangBase;
        WalkedRegion(0, 0);
        ClampedRegion(1, 64);
        ClampedRegion(129, 384);
        ClampedRegion(385, 448);
        ClampedRegion(449, r - 1);
        m_dwFoldFirst = 88;
        m_dwFoldLast = 128;
        m_dwDynStart = 65;
        SingleAt(65);  // S
        for (uint32_t k = 0; k < 7; ++k) PairAt(66 + 2 * k);
        RunAt(80, 4);  // W1
        RunAt(84, 4);  // W2
        FirstGoodEntry(0, 1);
        FixedEntry(1, 65);
        RunEntry(2, 0);
        for (uint32_t k = 1; k <= 7; ++k) {
            RunEntry(3 + 2 * (k - 1), k);
            RunEntry(4 + 2 * (k - 1), k, 2);
        }
        RunEntry(17, 8);
        RunEntry(18, 8, 4);
        RunEntry(19, 9);
        RunEntry(20, 9, 4);
        RunEntry(21, 9, 4);
        FixedEntry(22, 129);
        FirstGoodEntry(23, 129);
        FixedEntry(24, 385);
        FirstGoodEntry(25, 385);
        FixedEntry(26, 449);
        RebasedAdd(Rebased().Addresses(80).Codes(81).OntoRun(8).FirstSlot(0));
        RebasedAdd(Rebased().Addresses(84).Codes(85).OntoRun(9).FirstSlot(10));
        AreasAdd(20);
    }
};

BB_SCHEME_REGISTER("Voicemate2", "BBMgr_Voicemate2_1_27", 65, BBMgr_Voicemate2_1::Construct);
