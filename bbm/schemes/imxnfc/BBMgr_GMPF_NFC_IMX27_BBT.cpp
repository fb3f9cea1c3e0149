// "Generic MPF IMX27 BBT" (id 270): the i.MX NFC Hamming table scheme with
// the last four blocks of the device kept for a main table ("Bbt0", logical
// N - 1) and a mirror ("1tbB", logical N - 2), each on a good block among
// those four and composed from 0xFF alone (the other pages of both blocks
// stay unwritten). Every partition skips its bad blocks and must end below
// the four blocks. The read-back takes a main table, or a mirror while the
// socket has no table yet, and stops once every socket has one.
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/imxnfc/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX27_BBT";
constexpr auto kFailOp = AlgorithmTypes::READ;

}  // namespace

class BBMgr_GMPF_NFC_IMX27_BBT : public BBMgr_GMPF_NFC_IMX_ECC_BBT {
public:
    explicit BBMgr_GMPF_NFC_IMX27_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_GMPF_NFC_IMX_ECC_BBT(BBM_SCHEME_CTOR_ARGS, kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX27_BBT>(params, 0);
    }

    uint32_t GetNumBlocksPreProg() override { return 2; }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        const uint32_t logical = m_dev_blocks - 1 - (index != 0 ? 1 : 0);
        BlockNumTranslate(logical, block);
        Post("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", int(logical));
        return int(logical);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block < m_dev_blocks - 2) return;
        if (page != 0) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* buf = m_pSktPageBuf[s];
            std::memset(buf, 0xFF, m_page_sz_bytes);
            TablePageCompose(s, buf, block == m_dev_blocks - 1);
            data[s] = buf;
        }
    }

protected:
    void LayoutCheck() override {
        if (m_dwPartCount == 0 || m_dwPartEnd[LastPartition()] > m_dev_blocks - 5)
            Error553(__LINE__, "There are no enough blocks for BBTs.");
    }
    void ImageTableCheck() override {}
    void BlocksFlag() override {
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
        for (uint32_t k = 0; k < m_dwPartCount; ++k)
            for (uint32_t l = 0; l < m_dwPartLength[k]; ++l)
                m_flashprogapi_p->BlockFlagSet(1, m_dwPartStart[k] + l, 1);
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 2, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }
    // The first two good blocks from the top among the last four.
    void TableBlocksPlace(int s) override {
        uint32_t* map = m_dwBlockMap[s];
        uint32_t found[2] = {0, 0};
        uint32_t finds = 0;
        for (uint32_t c = m_dev_blocks - 1; c + 4 >= m_dev_blocks && finds < 2; --c)
            if (!IsListedBad(uint32_t(s), c)) found[finds++] = c;
        for (uint32_t f = 0; f < finds; ++f) map[m_dev_blocks - 1 - f] = found[f];
        if (finds < 2) {
            Post("Too many bad (%d) blocks in BBTs reserved blocks on DUT%d", int(4 - finds),
                 SocketShown(s));
            m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 4 - finds, 0x5555);
            m_layoutFailed = uint8_t(m_layoutFailed | (1u << s));
            return;
        }
        Post("SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n", SocketShown(s),
             int(m_dev_blocks - 1), int(map[m_dev_blocks - 1]), int(m_dev_blocks - 2),
             int(map[m_dev_blocks - 2]));
    }
    bool MappedBlocksListed() const override { return false; }

    // A mirror counts until the socket has a table.
    bool TableRecognised(int s, const uint8_t* page) const override {
        if (BBMgr_GMPF_NFC_IMX_ECC_BBT::TableRecognised(s, page)) return true;
        const uint32_t at = SignatureAt();
        return m_dwBBTFoundBlock[s] == 0 &&
               std::memcmp(page + at, mtdbbt::kMirrorSignature, 4) == 0 &&
               page[at + 4] == mtdbbt::kVersion && page[at + 5] == 0xFF;
    }
    // Reading goes on while an active socket has no table.
    int ScanResult(int pageIndex) override {
        const uint16_t active = ActiveDUTMaskGet();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if ((active & (1u << s)) && m_dwBBTFoundBlock[s] == 0) return 1;
        return 0;
    }
};

BB_SCHEME_REGISTER("Generic MPF IMX27 BBT", kFile, 270, BBMgr_GMPF_NFC_IMX27_BBT::Construct);
