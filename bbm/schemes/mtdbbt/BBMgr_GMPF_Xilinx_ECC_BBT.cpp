// BBMgr_GMPF_Xilinx_ECC_BBT: the table frame for a Xilinx NAND controller:
// signature at spare byte 8, version at spare byte 12, spare bytes 13 and 14
// erased, and the controller's 3-byte code of each 512-byte chunk from spare
// byte 52 on.
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"

namespace {

constexpr uint32_t kSignatureAt = 2056;
constexpr uint32_t kVersionAt = 2060;
constexpr uint32_t kCodeAt = 2100;

}  // namespace

class BBMgr_GMPF_Xilinx_ECC_BBT : public BBMgr_MtdBbtFrame {
public:
    explicit BBMgr_GMPF_Xilinx_ECC_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_MtdBbtFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_GMPF_Xilinx_ECC_BBT") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_GMPF_Xilinx_ECC_BBT>(params, 0);
    }

    // The controller's code of page[offset] .. page[offset + 511].
    static void Compute512_Xil(const uint8_t* page, uint8_t ecc[3], uint32_t offset) {
        ecc::Compute512_Xil(page + offset, ecc);
    }

protected:
    uint32_t TablePageMinBytes() const override { return kCodeAt + 3 * (m_page_sz_bytes / 512); }
    void TableSignatureWrite(uint8_t* page, bool main) override {
        std::memcpy(page + kSignatureAt, mtdbbt::Signature(main), 4);
        page[kVersionAt] = mtdbbt::kVersion;
        page[kVersionAt + 1] = 0xFF;
        page[kVersionAt + 2] = 0xFF;
    }
    void TableCodeStore(uint32_t s, uint8_t* page) override {
        ChunkCodes3Store(page, kCodeAt, &Compute512_Xil);
    }
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", "BBMgr_GMPF_Xilinx_ECC_BBT", 289,
                   BBMgr_GMPF_Xilinx_ECC_BBT::Construct);
