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
        RegionAdd(0, 0, false);
        RegionAdd(1, 64, true);
        RegionAdd(129, 384, true);
        RegionAdd(385, 448, true);
        RegionAdd(449, r - 1, true);
        m_dwFoldFirst = 88;
        m_dwFoldLast = 128;
        m_dwDynStart = 65;
        RunAdd(65, 1);  // S
        for (uint32_t k = 0; k < 7; ++k) RunAdd(66 + 2 * k, 2);
        RunAdd(80, 4);  // W1
        RunAdd(84, 4);  // W2
        EntryAdd(0, ENTRY_FIRST_GOOD, 1);
        EntryAdd(1, ENTRY_FIXED, 65);
        EntryAdd(2, ENTRY_RUN, 0);
        for (uint32_t k = 1; k <= 7; ++k) {
            EntryAdd(3 + 2 * (k - 1), ENTRY_RUN, k);
            EntryAdd(4 + 2 * (k - 1), ENTRY_RUN, k, 2);
        }
        EntryAdd(17, ENTRY_RUN, 8);
        EntryAdd(18, ENTRY_RUN, 8, 4);
        EntryAdd(19, ENTRY_RUN, 9);
        EntryAdd(20, ENTRY_RUN, 9, 4);
        EntryAdd(21, ENTRY_RUN, 9, 4);
        EntryAdd(22, ENTRY_FIXED, 129);
        EntryAdd(23, ENTRY_FIRST_GOOD, 129);
        EntryAdd(24, ENTRY_FIXED, 385);
        EntryAdd(25, ENTRY_FIRST_GOOD, 385);
        EntryAdd(26, ENTRY_FIXED, 449);
        RebasedAdd(0, 80, 81, 8);
        RebasedAdd(10, 84, 85, 9);
        AreasAdd(20);
    }
};

BB_SCHEME_REGISTER("Voicemate2", "BBMgr_Voicemate2_1_27", 65, BBMgr_Voicemate2_1::Construct);
