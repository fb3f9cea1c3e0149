// "NFC MPF": the generic multi-partition engine with a 64-entry special
// bad-block-mark list of its own, applied on every page size, and bad blocks
// filled with zeros on the first program after power-up.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_GenericMPF.h"

namespace {
const char* const kFile = "BBMgr_NFC_ECC_Multiple_Partition";
constexpr uint32_t kNFCMarkEntries = 64;
}  // namespace

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    // The list is built here, so a bus of another width fails construction.
    explicit BBMgr_NFC_ECC_Multiple_Parition(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_GenericMPF(BBM_SCHEME_CTOR_ARGS), m_pNFCSpecialBBmark(nullptr) {
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "device data width specified niether 16 nor 8!?");
        m_pNFCSpecialBBmark = new int16_t[kNFCMarkEntries]();
        int16_t* list = m_pNFCSpecialBBmark;
        if (m_dev_word_size == 1) {
            list[0] = SPBBMARK_LOWBYTE;  // spare bytes 0 and 53
            list[53] = SPBBMARK_LOWBYTE;
            list[54] = SPBBMARK_END;
        } else {
            list[0] = SPBBMARK_WORD;  // spare words 0 and 5
            list[5] = SPBBMARK_WORD;
            list[6] = SPBBMARK_END;
        }
    }

    ~BBMgr_NFC_ECC_Multiple_Parition() override {
        delete[] m_pNFCSpecialBBmark;
        m_pNFCSpecialBBmark = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(params, 0);
    }

    bool FillBadBlocksWithZeros() override { return true; }
    bool HasSpecialBBmark() override { return true; }
    // Its own list; the one the engine builds is never handed out.
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pNFCSpecialBBmark; }

    int16_t* m_pNFCSpecialBBmark;  // 64 entries, ordinary heap
};

BB_SCHEME_REGISTER("NFC MPF", kFile, 129, BBMgr_NFC_ECC_Multiple_Parition::Construct);
