// "Skip with Required Good Blocks" and the required-good engine it shares
// with "Skip_Inventec".
#include "bbm/schemes/skip/BBMgr_Skip_RGB.h"

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
// Splits reported bad blocks into those inside a required-good area, which fail the socket, and
// those outside it, which join the socket's bad block list for the inherited skip placement.
// Initialize has to set the area's start and size before blocks are reported, since ReportBadBlock
// compares against them. It also builds a mark list that belongs to the object and goes back to
// the host in the destructor.
const char* const kFile = "BBMgr_Skip_RGB";
}

int BBMgr_SkipRGBCore::ReportBadBlock(uint16_t socketMask, uint32_t block) {
    if (!m_is_initialized)
        ErrorRaise(host_error::kInternalCheck, __LINE__, m_skip_file, "not intialized");
    int result = 0;
    // The 64-bit sum cannot wrap for a large start or count. The end is exclusive: start 0 with 10
    // blocks covers 0 to 9, and a count of 0 gives an empty area.
    const uint64_t areaEnd = uint64_t(m_dwRGBStart) + m_dwRGBBlocks;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(socketMask & (1u << s))) continue;
        // Every reported block counts in the report of PostBadBlockInfo.
        m_bad_blk_found[s]++;
        if (block >= m_dwRGBStart && block < areaEnd) {
            dbgprintf(
                "%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is "
                "not allowed\n",
                m_className, int(block), int(m_dwRGBStart), int(areaEnd - 1));
            // A zero return from the host asks to end. It is only remembered here, so the
            // remaining sockets of the mask are still handled before the method returns 1.
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s),
                                                block * 4096u + 2048u, 0) == 0)
                result = 1;
            continue;
        }
        // One entry beyond the maximum is accepted: with m_blk_bad_max 20 the count can reach 21
        // and then stops. The list therefore needs room for m_blk_bad_max + 1 entries.
        if (m_bad_blk_cnt[s] <= m_blk_bad_max) {
            m_bad_blk_list[s][m_bad_blk_cnt[s]].dwBlock = block;
            m_bad_blk_cnt[s]++;
        }
    }
    return result;
}

BBMgr_SkipRGBCore::~BBMgr_SkipRGBCore() {
    if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
    m_pSpecialBBmark = nullptr;
}

void BBMgr_SkipRGBCore::InitializeBaseAndPageCheck() {
    BadBlockMgr::Initialize();
    if (m_spare_size != 64)
        ErrorRaise(host_error::kSetting, __LINE__, m_skip_file,
                   "Only Large page devices supportted by this BBM now");
}

// A second Initialize keeps the list of the first, because an existing list ends the method at
// once.
void BBMgr_SkipRGBCore::BuildMarkList(void (*place8)(SPECIAL_BBMARK_TABLE*),
                                      void (*place16)(SPECIAL_BBMARK_TABLE*)) {
    if (m_pSpecialBBmark != nullptr) return;
    m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(
        m_flashprogapi_p->MemAlloc(m_spare_size * uint32_t(sizeof(SPECIAL_BBMARK_TABLE))));
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        ErrorRaise(host_error::kSetting, __LINE__, m_skip_file,
                   "device data width specified niether 16 nor 8!?");
    // Without host memory the scheme goes on without a list.
    if (m_pSpecialBBmark == nullptr || m_spare_size == 0) return;
    for (uint32_t i = 0; i < m_spare_size; ++i) m_pSpecialBBmark[i] = SPBBMARK_IGNORE;
    if (m_dev_word_size == 1)
        place8(m_pSpecialBBmark);
    else
        place16(m_pSpecialBBmark);
    // The end code goes in after the scheme's own codes, so a placement cannot overwrite it. The
    // earlier return on a spare size of 0 keeps this index from wrapping.
    m_pSpecialBBmark[m_spare_size - 1] = SPBBMARK_END;
}

class BBMgr_Skip_RGB : public BBMgr_SkipRGBCore {
public:
    BBMgr_Skip_RGB(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipRGBCore(BBM_SCHEME_CTOR_ARGS, kFile, "BBMgr_Skip_RGB") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_RGB>(params, 0);
    }

    // The area from the two required-good settings, which this scheme
    // requires although the base reads them as optional.
    void Initialize() override {
        dbgprintf("BBMgr_PalmMP::Initialize ()\n");
        // This runs first because its check holds m_spare_size to 64, which keeps the list
        // positions 5 and 0 used below inside the list and clear of its end entry, 63.
        InitializeBaseAndPageCheck();
        if (!m_flashprogapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_dwRGBStart))
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Missed Special Feature 'Required good block area: Start block'");
        if (!m_flashprogapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_dwRGBBlocks))
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Missed Special Feature 'Required good block area: Number of blocks'");
        dbgprintf("RequiredGood Block start=#%d, Number of Required good block=#%d\n",
                  int(m_dwRGBStart), int(m_dwRGBBlocks));
        // 8-bit bus: spare byte 5; 16-bit bus: spare word 0.
        BuildMarkList([](SPECIAL_BBMARK_TABLE* list) { list[5] = SPBBMARK_LOWBYTE; },
                      [](SPECIAL_BBMARK_TABLE* list) { list[0] = SPBBMARK_WORD; });
    }

    ~BBMgr_Skip_RGB() override { dbgprintf("BBMgr_Skip_RGB: dtor\n"); }
};

BB_SCHEME_REGISTER("Skip with Required Good Blocks", kFile, 94, BBMgr_Skip_RGB::Construct);
