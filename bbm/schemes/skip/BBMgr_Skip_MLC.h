// Page-skipping skip schemes for multi-level-cell devices.
//
// They place the image exactly like the plain skip scheme and in addition
// leave chosen pages of the image unprogrammed (null page data), so that those
// pages stay erased on the device. Two rules exist:
//   - a fixed set of pages of logical block 0 is never programmed
//     (BBMgr_Skip_MLC, BBMgr_Skip_MLC2, BBMgr_Skip_MLC4, BBMgr_Skip_MLC5);
//   - while the host programs, a page whose image data is all 0xFF is not
//     programmed (BBMgr_Skip_MLC3, and partition layouts for MLC devices,
//     which hold an MLCBlankPageRule of their own).
// Reads (PageDataGetRead) keep the base behaviour and return the image data of
// the skipped pages too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/schemes/skip/BBMgr_SkipCore.h"

// The blank-page rule: while the host's current operation is programming, a
// page whose image data (main and spare area) is all 0xFF gets null data in
// every socket entry.
class MLCBlankPageRule {
public:
    // The host's current operation while it programs.
    static constexpr uint32_t kOpProgram = 3;

    // pageBytes: one full page, main plus spare area, in bytes.
    explicit MLCBlankPageRule(uint32_t pageBytes);
    ~MLCBlankPageRule();
    MLCBlankPageRule(const MLCBlankPageRule&) = delete;
    MLCBlankPageRule& operator=(const MLCBlankPageRule&) = delete;

    // Applies the rule to page data that a PageDataGet has just filled (all
    // four entries pointing at the same image page). True when the page was
    // dropped; then the debug output gets "Page Skip on Blk = %d, Page = %d\n".
    bool Apply(FlashProgAPI* api, uint32_t blk, uint32_t page, uint8_t* data[MAX_SOCKET_NUM]) const;

    // One page of 0xFF bytes; never changed.
    uint8_t* m_pBlankPage;
    uint32_t m_pageBytes;
};

// The MLC skip engine: the skip placement of BBMgr_SkipCore and a page rule
// applied on top of the base page data.
class BBMgr_SkipMLCBase : public BBMgr_SkipCore {
public:
    BBMgr_SkipMLCBase(BBM_SCHEME_CTOR_PARAMS, const char* skipFile)
        : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, skipFile) {}

    using BBMgr_SkipCore::BlockNumTranslate;

    // The base page data in shared mode; all four entries null when the
    // scheme's rule leaves the page out.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;

protected:
    // The scheme's rule for one page whose data the base has just filled:
    // true leaves the page out.
    virtual bool PageLeftOut(uint32_t blk, uint32_t page, uint8_t* data[MAX_SOCKET_NUM]) = 0;
};

// A fixed set of pages of logical block 0 left out. Page numbers are absolute
// (not scaled to the pages per block); where logical block 0 lands is the skip
// walk's decision.
class BBMgr_SkipMLCFixedPages : public BBMgr_SkipMLCBase {
public:
    BBMgr_SkipMLCFixedPages(BBM_SCHEME_CTOR_PARAMS, const char* skipFile, const uint32_t* pages,
                            std::size_t count)
        : BBMgr_SkipMLCBase(BBM_SCHEME_CTOR_ARGS, skipFile), m_pages(pages), m_count(count) {}

    // The framework's Initialize; then the event log names the pages of the
    // set that carry data in the image (they are never programmed).
    void Initialize() override;

protected:
    bool PageLeftOut(uint32_t blk, uint32_t page, uint8_t* data[MAX_SOCKET_NUM]) override;

private:
    const uint32_t* m_pages;
    std::size_t m_count;
};

// The page sets of the fixed-page schemes.
extern const uint32_t kMLCPagesOfSkipMLC[6];   // BBMgr_Skip_MLC: 2..5, 126, 127
extern const uint32_t kMLCPagesOfSkipMLC2[8];  // MLC2, MLC4, MLC5: 4..9, 126, 127

// "Skip Bad Blocks for MLC" (98).
class BBMgr_Skip_MLC : public BBMgr_SkipMLCFixedPages {
public:
    BBMgr_Skip_MLC(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_MLC() override;
};

// "Skip bad blocks MLC2" (138); MLC4 (176) and MLC5 (186) are the same
// scheme under other names.
class BBMgr_Skip_MLC2 : public BBMgr_SkipMLCFixedPages {
public:
    BBMgr_Skip_MLC2(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_MLC2() override;
};

class BBMgr_Skip_MLC4 : public BBMgr_SkipMLCFixedPages {
public:
    BBMgr_Skip_MLC4(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_MLC4() override;
};

class BBMgr_Skip_MLC5 : public BBMgr_SkipMLCFixedPages {
public:
    BBMgr_Skip_MLC5(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_MLC5() override;
};

// "Skip bad blocks MLC3" (139): the blank-page rule.
class BBMgr_Skip_MLC3 : public BBMgr_SkipMLCBase {
public:
    BBMgr_Skip_MLC3(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_MLC3() override;

protected:
    bool PageLeftOut(uint32_t blk, uint32_t page, uint8_t* data[MAX_SOCKET_NUM]) override;

    MLCBlankPageRule m_blankRule;
};
