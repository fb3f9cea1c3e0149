// BBMgr_Skip_MTK8636: "Skip MTK8636" (290). Plain bad-block skipping with
// every page unchanged; on devices prepared for this target the bad-block
// indicator is in the middle of the page (main bytes m_mainarea_sz_bytes / 2
// and the next one), and a block is bad where one of them reads 0x00 in page
// 0 or page 1. Only 8-bit devices with 2048 + 64-byte pages.
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_MTK8636";
}  // namespace

class BBMgr_Skip_MTK8636 : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_MTK8636(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS), m_pBadMap(nullptr) {
        dbgprintf("BBMgr_Skip_MTK8636: Ctor\n");
    }
    ~BBMgr_Skip_MTK8636() override {
        dbgprintf("BBMgr_Skip_MTK8636: dtor\n");
        delete[] m_pBadMap;
        m_pBadMap = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_MTK8636>(params, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_pBadMap == nullptr) {
            m_pBadMap = new (std::nothrow) uint8_t[m_dev_blocks];
            if (m_pBadMap == nullptr)
                ErrorRaise(host_error::kSetting, 176, kFile, "Not Enough Available Memory.");
        }
        std::memset(m_pBadMap, 0, m_dev_blocks);
        dbgprintf("BBMARKPOS1 = 0x%d\n", int(m_mainarea_sz_bytes / 2));
        dbgprintf("BBMARKPOS2 = 0x%d\n", int(m_mainarea_sz_bytes / 2 + 1));
        if (m_dev_word_size > 1)
            ErrorRaise(host_error::kSetting, 191, kFile, "Current only support 8 bit device.");
        if (m_page_size != 2048 || m_spare_size != 64)
            ErrorRaise(host_error::kSetting, 195, kFile, "Current only support 2048+64 8bit.");
    }

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkGetNumPages(int) override { return 2; }
    int BB_InitialHandleBBMark() override {
        if (m_pBadMap != nullptr) std::memset(m_pBadMap, 0, m_dev_blocks);
        return 1;
    }
    // Pages 0 and 1: the low bytes of the two mid-page positions compared
    // with 0x00, everything else ignored.
    int BB_MarkQueryPage(int index, int, int& page, uint16_t* compData,
                         uint16_t* compMask) override {
        page = index;
        for (uint32_t w = 0; w < m_full_page_size; ++w) compMask[w] = 0xFFFF;
        const uint32_t at = m_mainarea_sz_bytes / 2;
        for (uint32_t w = at; w < at + 2; ++w) {
            compData[w] = 0;
            compMask[w] = 0xFF00;
        }
        return 1;
    }
    // The active sockets in which one of the two bytes is 0x00 (the compare
    // result has a socket's bit set where it differs).
    int BB_MarkAnalyzePageResult(int, int block, uint16_t* compResult) override {
        LM_PhapiEnsureInit();
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        const uint32_t at = m_mainarea_sz_bytes / 2;
        const uint32_t m =
            (active & ~uint32_t(compResult[at])) | (active & ~uint32_t(compResult[at + 1]));
        if (m_pBadMap != nullptr && block >= 0 && uint32_t(block) < m_dev_blocks)
            m_pBadMap[block] = uint8_t(m_pBadMap[block] | (m & 0x0F));
        return 0;
    }
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override {
        if (m_pBadMap == nullptr || badBlockInfo == nullptr) return false;
        std::memcpy(badBlockInfo, m_pBadMap, m_dev_blocks);
        return true;
    }

    uint8_t* m_pBadMap;  // per block the DUT bits in which it was found bad
};

BB_SCHEME_REGISTER("Skip MTK8636", "BBMgr_Skip_MTK8636", 290, BBMgr_Skip_MTK8636::Construct);
