// BBMgr_GMPF_MPC8313_ECC_BBT: the table frame for the enhanced local bus
// controller with 512 + 16-byte pages: signature at byte 523, version at 527
// and the 3-byte code of chunk j at 518 + 3j, positions of a small page used
// whatever the page size. On larger pages the codes of chunks 1 to 3 are
// written over the signature and the version (each computed while the
// earlier bytes are still in place).
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr uint32_t kSignatureAt = 523;
constexpr uint32_t kVersionAt = 527;
constexpr uint32_t kCodeAt = 518;

}  // namespace

class BBMgr_GMPF_MPC8313_ECC_BBT : public BBMgr_MtdBbtFrame {
public:
    explicit BBMgr_GMPF_MPC8313_ECC_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_MtdBbtFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_GMPF_MPC8313_ECC_BBT") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_GMPF_MPC8313_ECC_BBT>(params, 0);
    }

    // The controller's code of page[offset] .. page[offset + 511].
    static void Compute512_MPC8313(const uint8_t* page, uint8_t ecc[3], uint32_t offset) {
        ecc::Compute512_MPC8313(page + offset, ecc);
    }

    void Initialize() override {
        BBMgr_MtdBbtFrame::Initialize();
        // The small-page positions are kept on every page, as the targets'
        // tables were written so far.
        if (m_page_sz_bytes / 512 > 1)
            dbgprintf(
                "BBMgr_GMPF_MPC8313_ECC_BBT: on pages of %u bytes the chunk codes after the "
                "first are written over the table's signature and version\n",
                unsigned(m_page_sz_bytes));
    }

protected:
    uint32_t TablePageMinBytes() const override {
        const uint32_t codes = kCodeAt + 3 * (m_page_sz_bytes / 512);
        return codes > kVersionAt + 1 ? codes : kVersionAt + 1;
    }
    void TableSignatureWrite(uint8_t* page, bool main) override {
        std::memcpy(page + kSignatureAt, mtdbbt::Signature(main), 4);
        page[kVersionAt] = mtdbbt::kVersion;
    }
    void TableCodeStore(uint32_t s, uint8_t* page) override {
        ChunkCodes3Store(page, kCodeAt, &Compute512_MPC8313);
    }
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", "BBMgr_GMPF_MPC8313_ECC_BBT", 291,
                   BBMgr_GMPF_MPC8313_ECC_BBT::Construct);
