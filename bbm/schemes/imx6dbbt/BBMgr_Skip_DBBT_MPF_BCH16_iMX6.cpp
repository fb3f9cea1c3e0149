// "Skip DBBT MPF BCH16 iMX6": the i.MX6 boot layout for a boot ROM that
// reads its control blocks with the 16-bit-correcting BCH code: the i.MX6
// DBBT (no checksum, 00 00 00 01 at 18..21, list pages by the main area, an
// erased list page without bad blocks) in a page layout of 10 metadata
// bytes and, per 512-byte chunk j, the data at 10 + 538j and 26 parity bytes
// at 522 + 538j (chunk 0 coded with the metadata). The layout needs
// 10 + 538 bytes per 512 page bytes: a 4096 + 224 page holds it, a
// 2048 + 64 page does not. Setting names and texts hold tab characters.
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchImx.h"
#include "bbm/schemes/imx6dbbt/Imx6Texts.h"
#include "bbm/schemes/imxnfc/ImxBootArea.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr uint32_t kStep = 538;
constexpr uint32_t kParity = 26;

// The known answer of the code: a 512-byte chunk of 0x00 with 0xFF at 320
// (the last chunk of a zero 4096 + 224 page with its mark byte erased).
constexpr uint32_t kSelfTestAt = 320;
constexpr uint8_t kSelfTestEcc[3] = {0x9B, 0xAF, 0xDC};

BBMgr_ImxBootArea::Variant Bch16Variant() {
    BBMgr_ImxBootArea::Variant v = imx6texts::DbbtVariant("BBMgr_Skip_DBBT_MPF_BCH16_iMX6");
    v.layoutTooSmall =
        "Unexpected setting for BB: the page is too small for the i.MX BCH-16 page layout "
        "(10 + 538 bytes per 512)";
    return v;
}

const BBMgr_ImxBootArea::Variant& Bch16Boot() {
    static const BBMgr_ImxBootArea::Variant v = Bch16Variant();
    return v;
}

}  // namespace

class BBMgr_Skip_DBBT_MPF_BCH16_iMX6 : public BBMgr_ImxBootArea {
public:
    explicit BBMgr_Skip_DBBT_MPF_BCH16_iMX6(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_ImxBootArea(BBM_SCHEME_CTOR_ARGS, Bch16Boot()),
          m_pBch(nullptr),
          m_pBchCntl(nullptr) {
        m_bEndCheckWhileReading = true;
        dbgprintf("~BBMgr_Skip_DBBT_MPF_BCH16_iMX6\n");
    }
    ~BBMgr_Skip_DBBT_MPF_BCH16_iMX6() override {
        if (m_pBch != nullptr) {
            m_pBch->release_buffer_bch_imx6_28();
            delete m_pBch;
            m_pBch = nullptr;
        }
        HostGive(m_pBchCntl);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_DBBT_MPF_BCH16_iMX6>(params, 0);
    }

    BCH_IMX_6_28* m_pBch;
    bch_imx_cntl* m_pBchCntl;

protected:
    // The codec is made where the BCH-8 schemes test theirs, and checked on
    // its own known-answer chunk.
    bool EccSelfTest() override {
        if (m_pBchCntl == nullptr) {
            m_pBchCntl =
                static_cast<bch_imx_cntl*>(HostTake(sizeof(bch_imx_cntl), m_t->mallocFail));
            const int32_t words[9] = {13, 16, 8, 15, 8191, 8191, 208, 16, 10};
            std::memcpy(m_pBchCntl->word, words, sizeof words);
        }
        if (m_pBch == nullptr) {
            m_pBch = new BCH_IMX_6_28(m_pBchCntl, m_flashprogapi_p);
            m_pBch->init_bch_imx6_28();
        }
        uint8_t chunk[10 + 512] = {};
        chunk[10 + kSelfTestAt] = 0xFF;
        uint8_t ecc[kParity];
        m_pBch->BCH_16bits_m13(chunk + 10, ecc, 1);
        return std::memcmp(ecc, kSelfTestEcc, sizeof kSelfTestEcc) == 0;
    }
    bool PageLayoutFits() const override {
        const uint32_t n = PageChunks();
        return n != 0 && 10 + kStep * n <= m_page_sz_bytes;
    }
    void PageEccWrite(uint8_t* page) override {
        uint8_t ecc[kParity];
        for (uint32_t j = 0; j < PageChunks(); ++j) {
            m_pBch->BCH_16bits_m13(page + 10 + kStep * j, ecc, j == 0 ? 0 : 1);
            std::memcpy(page + 522 + kStep * j, ecc, kParity);
        }
    }
    const uint8_t* LastChunkEcc(const uint8_t* page) const override {
        return page + 522 + kStep * (PageChunks() - 1);
    }
};

BB_SCHEME_REGISTER("Skip DBBT MPF BCH16 iMX6", "BBMgr_Skip_DBBT_MPF_BCH16_iMX6", 333,
                   BBMgr_Skip_DBBT_MPF_BCH16_iMX6::Construct);
