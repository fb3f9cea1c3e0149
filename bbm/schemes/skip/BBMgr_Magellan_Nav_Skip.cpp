// "Magellan Navigation large blocks": the plain skip placement with a special
// bad-block-mark list that the NAND algorithm applies to the image's pages.
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Magellan_Nav_Skip";

// Entries of the mark list; the last one holds the end code.
constexpr uint32_t kMarkEntries = 64;
}  // namespace

class BBMgr_Magellan_Nav_Skip : public BBMgr_SkipCore {
public:
    BBMgr_Magellan_Nav_Skip(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, kFile), m_pSpecialBBmark(nullptr) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Magellan_Nav_Skip>(params, 0);
    }

    // Builds the mark list once, then the base Initialize.
    void Initialize() override {
        if (m_pSpecialBBmark == nullptr) {
            void* mem = m_flashprogapi_p->MemAlloc(kMarkEntries * sizeof(SPECIAL_BBMARK_TABLE));
            if (mem == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "No enough memory for the bad block mark list");
            m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(mem);
            for (uint32_t i = 0; i < kMarkEntries; ++i) m_pSpecialBBmark[i] = SPBBMARK_IGNORE;
            m_pSpecialBBmark[kMarkEntries - 1] = SPBBMARK_END;
            if (m_dev_word_size == 1) {
                // Spare byte 5 carries the mark: an image page passes when it is 0xFF.
                m_pSpecialBBmark[5] = SPBBMARK_LOWBYTE;
            } else if (m_dev_word_size == 2) {
                // On a 16-bit bus the factory mark is the first spare word.
                m_pSpecialBBmark[0] = SPBBMARK_WORD;
            } else {
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "device data width specified niether 16 nor 8!?");
            }
        }
        BadBlockMgr::Initialize();
    }

    bool HasSpecialBBmark() override { return true; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    ~BBMgr_Magellan_Nav_Skip() override {
        dbgprintf("BBMgr_Magellan_Nav_Skip: dtor\n");
        if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
        m_pSpecialBBmark = nullptr;
    }

    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;
};

BB_SCHEME_REGISTER("Magellan Navigation large blocks", kFile, 150,
                   BBMgr_Magellan_Nav_Skip::Construct);
