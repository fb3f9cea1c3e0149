// "Skip with Specail Bad Block Mark": the skip placement with a special
// bad-block-mark list of 32 positions, built from settings, which the NAND
// algorithm applies to the spare bytes of the image's pages.
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_BBMark";

// Entries of the mark list; the last one holds the end code.
constexpr uint32_t kMarkEntries = 32;
}  // namespace

class BBMgr_Skip_BBMark : public BBMgr_SkipCore {
public:
    BBMgr_Skip_BBMark(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, kFile), m_pSpecialBBmark(nullptr) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_BBMark>(params, 0);
    }

    // Positions 0, 5 and "Bad Block Marker Offset" carry the mark code; on a
    // 16-bit bus "Bad Block Mark Masks" chooses the code (0 word, 1 low byte,
    // 2 high byte, anything else none).
    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_pSpecialBBmark != nullptr) return;
        m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(
            m_flashprogapi_p->MemAlloc(kMarkEntries * sizeof(SPECIAL_BBMARK_TABLE)));
        if (m_pSpecialBBmark != nullptr) {
            for (uint32_t i = 0; i < kMarkEntries; ++i) m_pSpecialBBmark[i] = SPBBMARK_IGNORE;
            m_pSpecialBBmark[kMarkEntries - 1] = SPBBMARK_END;
        }

        uint32_t position = 0;
        uint32_t masks = 0;
        SFValueGetPrivate("Bad Block Marker Offset", &position, __LINE__, kFile);
        m_flashprogapi_p->SFValueGet("Bad Block Mark Masks", &masks);
        // The last entry is the end code (an offset there is overwritten by
        // it); an offset beyond the list would be written past it.
        if (position >= kMarkEntries)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "the value of 'Bad Block Marker Offset' is over range!");
        if (m_pSpecialBBmark == nullptr) return;

        SPECIAL_BBMARK_TABLE code = SPBBMARK_IGNORE;
        if (m_dev_word_size == 1) {
            code = SPBBMARK_LOWBYTE;
        } else if (m_dev_word_size == 2) {
            switch (masks) {
                case 0: code = SPBBMARK_WORD; break;
                case 1: code = SPBBMARK_LOWBYTE; break;
                case 2: code = SPBBMARK_HIGHBYTE; break;
                default: code = SPBBMARK_IGNORE; break;
            }
        } else {
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "device data width specified niether 16 nor 8!?");
        }
        for (uint32_t i = 1; i <= 4; ++i) m_pSpecialBBmark[i] = SPBBMARK_IGNORE;
        if (code != SPBBMARK_IGNORE) {
            m_pSpecialBBmark[0] = code;
            m_pSpecialBBmark[5] = code;
            m_pSpecialBBmark[position] = code;
        }
        m_pSpecialBBmark[kMarkEntries - 1] = SPBBMARK_END;
    }

    bool HasSpecialBBmark() override { return true; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    ~BBMgr_Skip_BBMark() override {
        dbgprintf("BBMgr_Skip_BBMark: dtor\n");
        if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
        m_pSpecialBBmark = nullptr;
    }

    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;
};

BB_SCHEME_REGISTER("Skip with Specail Bad Block Mark", kFile, 60, BBMgr_Skip_BBMark::Construct);
