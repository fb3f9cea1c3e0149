// BBMgr_GMPF_BCH24_45_ECC_BBT: the table frame with the signature at spare
// byte 11 and the version at spare byte 15 of a 64-byte spare area, and no
// code on the table page (the name speaks of one; none is written).
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"

namespace {

constexpr uint32_t kSignatureAt = 2059;
constexpr uint32_t kVersionAt = 2063;

}  // namespace

class BBMgr_GMPF_BCH24_45_ECC_BBT : public BBMgr_MtdBbtFrame {
public:
    explicit BBMgr_GMPF_BCH24_45_ECC_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_MtdBbtFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_GMPF_BCH24_45_ECC_BBT") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_GMPF_BCH24_45_ECC_BBT>(params, 0);
    }

protected:
    uint32_t TablePageMinBytes() const override { return kVersionAt + 1; }
    void TableSignatureWrite(uint8_t* page, bool main) override {
        std::memcpy(page + kSignatureAt, mtdbbt::Signature(main), 4);
        page[kVersionAt] = mtdbbt::kVersion;
    }
    // Swapped on a 16-bit bus only when the host says the image's words
    // are swapped (data flag 8 is 0).
    bool TableSwapWanted() override {
        return m_dev_word_size == 2 && m_flashprogapi_p->DataFlagGet(8) == 0;
    }
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", "BBMgr_GMPF_BCH24_45_ECC_BBT", 304,
                   BBMgr_GMPF_BCH24_45_ECC_BBT::Construct);
