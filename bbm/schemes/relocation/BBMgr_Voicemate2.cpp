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
        RegionAdd(0, 0, false);
        RegionAdd(1, 64, true);
        RegionAdd(193, 448, true);
        RegionAdd(449, 512, true);
        RegionAdd(513, r - 1, true);
        RegionAdd(d - 330, d - 1, false);
        m_dwFoldFirst = 82;
        m_dwFoldLast = 192;
        m_dwDynStart = 65;
        for (uint32_t k = 0; k < 7; ++k) RunAdd(65 + 2 * k, 2);
        RunAdd(79, 3);  // X
        EntryAdd(0, ENTRY_FIRST_GOOD, 1);
        EntryAdd(1, ENTRY_FIXED, 65);
        for (uint32_t k = 1; k <= 7; ++k) {
            EntryAdd(2 * k, ENTRY_RUN, k - 1);
            EntryAdd(2 * k + 1, ENTRY_RUN, k - 1, 2);
        }
        EntryAdd(16, ENTRY_RUN, 7);
        EntryAdd(17, ENTRY_RUN, 7, 3);
        EntryAdd(18, ENTRY_RUN, 7, 3);
        EntryAdd(19, ENTRY_FIXED, 193);
        EntryAdd(20, ENTRY_FIRST_GOOD, 193);
        EntryAdd(21, ENTRY_FIXED, 449);
        EntryAdd(22, ENTRY_FIRST_GOOD, 449);
        EntryAdd(23, ENTRY_FIXED, 513);
        EntryAdd(24, ENTRY_FIXED, d - 330);
        EntryAdd(25, ENTRY_FIXED, d);
        AreasAdd(0);
        RebasedAdd(90, 79, 80, 7);
    }
};

BB_SCHEME_REGISTER("Voicemate2", "BBMgr_Voicemate2", 51, BBMgr_Voicemate2::Construct);
