// "RBALGE25" and its sister "RBALGE22": the reserved-block-area remap table at
// fixed blocks directly above the user area, the walk serving every listed
// block below the reserve (its lowest block included), each sector of the
// composed pages protected by the 14-bit-field BCH-4 code over the sector
// and spare bytes 16i .. 16i + 8 at spare 16i + 9. A socket whose bad blocks
// leave no two good blocks for the table pair fails alone.
#pragma once
#include <cstdint>

#include "bbm/schemes/relocation/RbaRemapFrame.h"

class BBMgrRBALGE25 : public RbaRemapFrame {
public:
    explicit BBMgrRBALGE25(BBM_SCHEME_CTOR_PARAMS, const char* file = "BBMgr_RBA_LGE25");
    ~BBMgrRBALGE25() override;
    void Initialize() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrRBALGE25>(params, 0);
    }

    // The page of the table blocks' other pages: main 0x00, spare 0xFF with
    // the sector codes.
    uint8_t* m_pSpareTemplate;

protected:
    // The fixed blocks of a scheme of the pair.
    struct FixedBlocks {
        uint32_t userBlocks;  // blocks 0 .. userBlocks - 1; the table pair follows
        uint32_t rbaStart;    // the first block of the reserve
    };
    BBMgrRBALGE25(BBM_SCHEME_CTOR_PARAMS, const char* file, const FixedBlocks& fixed);
    void LayoutCompute() override;
    void LayoutCheck() override;
    void LayoutPost() override;
    void ProgramFlagsSet() override;
    uint32_t ServedUpTo() const override { return m_usRBAStart - 1; }
    uint32_t LowestCandidate() const override { return m_usRBAStart; }
    uint32_t ListedBelow() const override { return m_usRBAStart; }
    uint32_t ConsumedBeforeWalk(int s) const override { return ListedBelowCount(s, m_dwBBTBlock); }
    bool ReplacementsCount() const override { return false; }
    int SocketCheck(int s) override;
    int TablePairPlace(int s, uint32_t* map) override;
    const uint8_t* TableOtherPage() const override { return m_pSpareTemplate; }
    bool MapListed() const override { return false; }
    void SetSpareAreaValues(uint8_t* main, uint8_t* spare) override;

private:
    uint32_t m_fixedUserBlocks;
    uint32_t m_fixedRbaStart;
};
