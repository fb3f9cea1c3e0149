// Skip schemes with a required-good block area checked while the bad blocks
// are reported: a socket with a bad block inside the area is failed at once
// and the block is not listed; the other sockets go on.
//
// BBMgr_SkipRGBCore is the shared engine of "Skip with Required Good Blocks"
// (the area from settings) and "Skip_Inventec" (the area fixed to blocks 0 to
// 9); it writes no debug line of its own on destruction.
#pragma once
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_SkipRGBCore : public BBMgr_SkipCore {
public:
    // className names the scheme in the report of a bad block in the area.
    BBMgr_SkipRGBCore(BBM_SCHEME_CTOR_PARAMS, const char* skipFile, const char* className)
        : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, skipFile),
          m_dwRGBStart(0),
          m_dwRGBBlocks(0),
          m_pSpecialBBmark(nullptr),
          m_className(className) {}

    using BBMgr_SkipCore::BlockNumTranslate;

    // A block inside [m_dwRGBStart, m_dwRGBStart + m_dwRGBBlocks) fails each
    // socket of the mask through the host and is not listed; any other block
    // is listed as by the base. Nonzero: the host asked to end.
    int ReportBadBlock(uint16_t socketMask, uint32_t block) override;

    // The list is built but not applied by the NAND algorithm.
    bool HasSpecialBBmark() override { return false; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    ~BBMgr_SkipRGBCore() override;

    uint32_t m_dwRGBStart;
    uint32_t m_dwRGBBlocks;
    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;

protected:
    // The shared first steps of Initialize: the base Initialize and the
    // large-page check.
    void InitializeBaseAndPageCheck();
    // Takes a list of m_spare_size entries from the host, when none exists
    // yet, all SPBBMARK_IGNORE but the end code in the last entry, and lets
    // the scheme place its codes (8-bit bus or 16-bit bus).
    void BuildMarkList(void (*place8)(SPECIAL_BBMARK_TABLE*),
                       void (*place16)(SPECIAL_BBMARK_TABLE*));

    const char* m_className;
};
