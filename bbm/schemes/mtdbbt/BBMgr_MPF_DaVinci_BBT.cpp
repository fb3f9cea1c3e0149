// BBMgr_MPF_DaVinci_BBT: the table frame for TI DaVinci targets. Page 0 of
// the two table blocks comes from the image, which supplies the signature
// and every other byte; the bits of the socket's bad blocks are cleared in
// it and each 512-byte chunk gets the controller's 10-byte Reed-Solomon
// code at spare bytes 6 to 15 of its 16-byte spare group. Debug level 0
// leaves out the partition and mapping lists and the per-chunk code lines.
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"

namespace {

constexpr uint32_t kCodeAt = 2054;
constexpr uint32_t kCodeStep = 16;
constexpr uint32_t kCodeBytes = 10;

}  // namespace

class BBMgr_MPF_DaVinci_BBT : public BBMgr_MtdBbtFrame {
public:
    explicit BBMgr_MPF_DaVinci_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_MtdBbtFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_MPF_DaVinci_BBT") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MPF_DaVinci_BBT>(params, 0);
    }

    // The controller's code of 512 data bytes.
    static void Compute512_ReedSolomon(const uint8_t* data, uint8_t* ecc) {
        ecc::Compute512_ReedSolomon(data, ecc);
    }

protected:
    uint32_t TablePageMinBytes() const override {
        const uint32_t chunks = m_page_sz_bytes / 512;
        return kCodeAt + kCodeStep * (chunks > 0 ? chunks - 1 : 0) + kCodeBytes;
    }
    void TablePagePrepare(uint8_t* page, const uint8_t* imagePage) override {
        std::memcpy(page, imagePage, m_page_sz_bytes);
    }
    void TableSignatureWrite(uint8_t* page, bool main) override {}
    bool TableAddLineWanted() const override { return m_dwDebugLevel != 0; }
    bool DiagnosticListsWanted() const override { return m_dwDebugLevel != 0; }
    void TableCodeStore(uint32_t s, uint8_t* page) override {
        for (uint32_t j = 0; j < m_page_sz_bytes / 512; ++j) {
            uint8_t e[kCodeBytes];
            Compute512_ReedSolomon(page + 512 * j, e);
            std::memcpy(page + kCodeAt + kCodeStep * j, e, kCodeBytes);
            if (m_dwDebugLevel != 0)
                Post("ecc-tbl0 Check Dut: %x Row: %x  %X %X %X %X %X %X %X %X %X %X", unsigned(s),
                     unsigned(j), e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9]);
        }
    }
};

BB_SCHEME_REGISTER("MPF DavinCi with Bbt", "BBMgr_MPF_DaVinci_BBT", 318,
                   BBMgr_MPF_DaVinci_BBT::Construct);
