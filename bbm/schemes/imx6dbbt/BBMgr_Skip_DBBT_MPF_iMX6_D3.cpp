// "Skip DBBT MPF iMX6 D3": the BCH-16 scheme's boot layout for a boot ROM
// that reads the DBBT pages with the 8-bit-correcting BCH code in a layout
// of 12 metadata bytes and 525-byte steps (chunk 0 is the metadata and the
// first 512 data bytes, coded together; chunk j's data at 12 + 525j, its 13
// parity bytes at 524 + 525j), which fills a 2048 + 64 page exactly. The
// DBBT's signature sits at bytes 16..19, the list's count at 16..19 and its
// entries from byte 20. The last partition holds an ETFS file system: from
// the first block that the image marks as erased (a page 0 of 0xFF with
// "iwlufmbp" at bytes 8..15), or the block a setting names, only page 0 of
// each block is written. A spare logical block that its partition's bad
// blocks push past the partition names no block; the last partition never
// fails a socket for it (the event log names such a block that carries
// data), any other partition fails the socket when the block carries data.
#include <cstring>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchImx.h"
#include "bbm/schemes/imx6dbbt/Imx6Texts.h"
#include "bbm/schemes/imxnfc/ImxBootArea.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr uint32_t kMeta = 12;
constexpr uint32_t kStep = 525;
constexpr uint32_t kParity = 13;
constexpr uint32_t kNotSet = 0xFFFFFFFFu;

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

BBMgr_ImxBootArea::Variant D3Variant() {
    BBMgr_ImxBootArea::Variant v = imx6texts::DbbtVariant("BBMgr_Skip_DBBT_MPF_iMX6_D3");
    // Its debug line names the BCH-16 scheme's class.
    v.className = "BBMgr_Skip_DBBT_MPF_BCH16_iMX6";
    v.texts = &imx6texts::D3();
    v.frameTexts = &imx6texts::D3Frame();
    v.dbbtSigAt = 16;
    v.listCountAt = 16;
    v.layoutTooSmall =
        "Unexpected setting for BB: the page is too small for the i.MX BCH-8 page layout with "
        "12 metadata bytes";
    v.fwStartDefault = 16;
    v.fcbCopiesDefault = 8;
    v.dbbtCopiesDefault = 8;
    return v;
}

const BBMgr_ImxBootArea::Variant& D3Boot() {
    static const BBMgr_ImxBootArea::Variant v = D3Variant();
    return v;
}

}  // namespace

class BBMgr_Skip_DBBT_MPF_iMX6_D3 : public BBMgr_ImxBootArea {
public:
    explicit BBMgr_Skip_DBBT_MPF_iMX6_D3(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_ImxBootArea(BBM_SCHEME_CTOR_ARGS, D3Boot()),
          m_pBchEcc(nullptr),
          m_dwLastPartStart(kNotSet),
          m_ETFS_Erased_Block_Start(kNotSet),
          m_dwETFSScan(kNotSet),
          m_pETFSRefPage(nullptr) {
        m_bEndCheckWhileReading = true;
        m_pBchEcc = new BCH_ECC_IMX(m_flashprogapi_p);
    }
    ~BBMgr_Skip_DBBT_MPF_iMX6_D3() override {
        HostGive(m_pETFSRefPage);
        delete m_pBchEcc;
        m_pBchEcc = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_DBBT_MPF_iMX6_D3>(params, 0);
    }

    void Initialize() override {
        BBMgr_ImxBootArea::Initialize();
        if (m_pETFSRefPage == nullptr)
            m_pETFSRefPage = static_cast<uint8_t*>(HostTake(m_page_sz_bytes, m_t->mallocFail));
        std::memset(m_pETFSRefPage, 0xFF, m_page_sz_bytes);
        std::memcpy(m_pETFSRefPage + 8, "iwlufmbp", 8);
        // With no partition in use the ETFS rule never applies.
        m_dwLastPartStart = m_dwPartCount != 0 ? m_dwPartStart[m_dwPartCount - 1] : kNotSet;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block < m_dwFWStartBlock) {
            BootAreaPage(block, page, mode, data);
            return;
        }
        if (block < m_dwLastPartStart) return;
        if (m_ETFS_Erased_Block_Start == kNotSet) {
            if (m_dwETFSScan < m_dev_blocks) {
                m_ETFS_Erased_Block_Start = m_dwETFSScan;
            } else if (page == 0 && data[0] != nullptr &&
                       std::memcmp(data[0], m_pETFSRefPage, m_page_sz_bytes) == 0) {
                m_ETFS_Erased_Block_Start = block;
                dbgprintf("m_ETFS_Erased_Block_Start = %d\n", int(block));
            }
        }
        if (block >= m_ETFS_Erased_Block_Start && page != 0) {
            LeftOutPost(block, data[0]);
            mode = DATA_MODE_PER_SKT;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            return;
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_dwBlockMap[s] == nullptr || m_dwBlockMap[s][block] != NO_BLOCK) continue;
            mode = DATA_MODE_PER_SKT;
            data[s] = nullptr;
        }
    }

    // The parity of every chunk of a page in the 12-metadata-byte layout.
    void BCH8_ECC13_Page(uint8_t* page, uint8_t* parity) {
        for (uint32_t j = 0; j < PageChunks(); ++j) {
            if (j == 0)
                m_pBchEcc->BCHx_ECCx(page, kMeta + 512, kParity, parity);
            else
                m_pBchEcc->BCHx_ECCx(page + kMeta + kStep * j, 512, kParity, parity);
            std::memcpy(page + kMeta + 512 + kStep * j, parity, kParity);
        }
    }

    // The event log names, once a job, each image block of the erased ETFS
    // area whose pages after page 0 carry data: the layout leaves them out.
    void LeftOutPost(uint32_t block, const uint8_t* page) {
        if (page == nullptr || block >= m_dev_blocks) return;
        if (m_etfsNamed.size() != m_dev_blocks) m_etfsNamed.assign(m_dev_blocks, false);
        if (m_etfsNamed[block]) return;
        for (uint32_t i = 0; i < m_page_sz_bytes; ++i) {
            if (page[i] == 0xFF) continue;
            m_etfsNamed[block] = true;
            Post(
                "ETFS area from block %d: image block %d carries data after page 0, which is "
                "left out",
                int(m_ETFS_Erased_Block_Start), int(block));
            return;
        }
    }

    BCH_ECC_IMX* m_pBchEcc;
    std::vector<bool> m_etfsNamed;  // blocks LeftOutPost has named
    uint32_t m_dwLastPartStart;
    uint32_t m_ETFS_Erased_Block_Start;
    uint32_t m_dwETFSScan;
    uint8_t* m_pETFSRefPage;

protected:
    void BootSettingsReadMore() override {
        m_ETFS_Erased_Block_Start = kNotSet;
        m_dwETFSScan = kNotSet;
        m_flashprogapi_p->SFValueGet("iMX ETFS Partition - Erased Block Start #",
                                     &m_ETFS_Erased_Block_Start);
        m_flashprogapi_p->SFValueGet("iMX ETFS Partition - Scan", &m_dwETFSScan);
    }
    // The last partition takes whatever its bad blocks leave.
    bool PartitionCapacityChecked(uint32_t j) const override {
        return j < 2 || j + 1 < m_dwPartCount;
    }
    // ... and leaves out what they push past its End.
    bool PartitionLeavesDataOut(uint32_t j) const override { return !PartitionCapacityChecked(j); }
    bool EccSelfTest() override { return true; }
    bool PageLayoutFits() const override {
        const uint32_t n = PageChunks();
        return n != 0 && kMeta + kStep * n <= m_page_sz_bytes;
    }
    void PageEccWrite(uint8_t* page) override {
        uint8_t parity[kParity];
        BCH8_ECC13_Page(page, parity);
    }
    const uint8_t* LastChunkEcc(const uint8_t* page) const override {
        return page + kMeta + 512 + kStep * (PageChunks() - 1);
    }
    // The image's DBBT page with the number of list pages at 28..31.
    void DbbtHeaderBuild(int s, uint32_t count) override {
        uint8_t* h = m_pDBBTHeaderBuf[s];
        std::memcpy(h, m_pImageDBBTPage, m_page_sz_bytes);
        const uint32_t d = m_mainarea_sz_bytes;
        PutLE32(h + 28, (4 * count + d - 1) / d);
        PageEccWrite(h);
        if (m_dev_word_size == 2) SwapEndianBuff(h, m_page_sz_bytes);
    }
    void DbbtListBuild(int s, uint32_t count) override {
        uint8_t* l = m_pDBBTListBuf[s];
        std::memset(l, 0xFF, m_page_sz_bytes);
        if (count == 0) return;  // erased, without parity
        const BadBlkTable* list = m_bad_blk_list[s];
        l[0] = 0x00;
        PutLE32(l + 12, 0);
        PutLE32(l + 16, count);
        for (uint32_t i = 0; i < count; ++i) PutLE32(l + 20 + 4 * i, list[i].dwBlock);
        l[m_mainarea_sz_bytes] = 0xFF;
        PageEccWrite(l);
        if (m_dev_word_size == 2) SwapEndianBuff(l, m_page_sz_bytes);
    }
};

BB_SCHEME_REGISTER("Skip DBBT MPF iMX6 D3", "BBMgr_Skip_DBBT_MPF_iMX6_D3", 342,
                   BBMgr_Skip_DBBT_MPF_iMX6_D3::Construct);
