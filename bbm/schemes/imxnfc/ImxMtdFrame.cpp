#include "bbm/schemes/imxnfc/ImxMtdFrame.h"

#include <cstring>

#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr auto kFailOp = AlgorithmTypes::READ;
constexpr uint32_t kParityAt = 519;
// The parity of the otherwise erased header chunk of each table.
constexpr uint8_t kMainHeaderParity[9] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorHeaderParity[9] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

}  // namespace

const GmpfTexts& ImxMtdTexts() {
    static const GmpfTexts t = [] {
        GmpfTexts d = GmpfPlainTexts();
        d.endPastDevicePost = nullptr;
        d.startPastEndPost = nullptr;
        d.lengthPastSizePost = nullptr;
        return d;
    }();
    return t;
}

BBMgr_ImxMtdFrame::BBMgr_ImxMtdFrame(BBM_SCHEME_CTOR_PARAMS, const char* fileName)
    : BBMgr_GmpfFrame(BBM_SCHEME_CTOR_ARGS, fileName),
      m_pSktPageBuf{},
      m_iBBTPageIndex(-1),
      m_pBBTableInfo(nullptr),
      m_dwBBTFoundBlock{} {}

BBMgr_ImxMtdFrame::~BBMgr_ImxMtdFrame() {
    for (auto& page : m_pSktPageBuf) HostGive(page);
    HostGive(m_pBBTableInfo);
}

void BBMgr_ImxMtdFrame::TableBuffersTake() {
    for (auto& page : m_pSktPageBuf)
        if (page == nullptr)
            page = static_cast<uint8_t*>(HostTake(m_page_sz_bytes, m_texts->mallocFail));
    if (m_pBBTableInfo == nullptr) {
        m_pBBTableInfo = static_cast<uint8_t*>(HostTake(m_dev_blocks, m_texts->mallocFail));
        std::memset(m_pBBTableInfo, 0, m_dev_blocks);
    }
}

void BBMgr_ImxMtdFrame::SignatureWrite(uint8_t* page, bool main) const {
    const uint32_t at = SignatureAt();
    std::memcpy(page + at, mtdbbt::Signature(main), 4);
    page[at + 4] = mtdbbt::kVersion;
    page[at + 5] = 0xFF;
}

void BBMgr_ImxMtdFrame::PartitionEndsCheck() {
    for (uint32_t j = 0; j < m_dwPartCount; ++j)
        if (IsPartitionUsed(j) && m_dwPartEnd[j] == NO_END)
            Error553(__LINE__, "Partition End Address exceeds device size.");
}

void BBMgr_ImxMtdFrame::RsTableHeaderWrite(uint8_t* page, bool main, uint32_t block,
                                           bool sanityLine) {
    SignatureWrite(page, main);
    page[SignatureAt() + 6] = 0xFF;
    uint8_t* parity = page + kParityAt;
    std::memcpy(parity, main ? kMainHeaderParity : kMirrorHeaderParity, 9);
    // The code reads the chunk up to byte 519; the form that does not look
    // at byte 519 gives the parity of the chunk as written.
    uint8_t check[9];
    ecc::ComputeNFC_ECC_IMX25(page, check, 0);
    if (sanityLine)
        Post("ecc-SanityChk blk:%d  %X %X %X %X %X %X %X %X %X", int(block), check[0], check[1],
             check[2], check[3], check[4], check[5], check[6], check[7], check[8]);
    for (uint32_t j = 0; j < 9; ++j) {
        if (check[j] == parity[j]) continue;
        Post("BB-TABLE ECC Calculation Error! %X %X %X ", unsigned(j), unsigned(parity[j]),
             unsigned(check[j]));
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_fileName,
                   "Bbt0 Signature has wrong ECC value.");
    }
    std::memset(parity, 0xFF, 9);
}

bool BBMgr_ImxMtdFrame::GoodAtOrBelow(int s, int64_t& c, uint32_t floor) const {
    while (c >= int64_t(floor) && IsListedBad(uint32_t(s), uint32_t(c))) --c;
    return c >= int64_t(floor);
}

void BBMgr_ImxMtdFrame::TableAreaFail(int s, uint32_t j, const char* text) {
    const uint32_t bad = m_dwPartBadBlks[s][j];
    Post(text, int(bad), int(j), SocketShown(s));
    m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), bad, 0x4444);
    m_layoutFailed = uint8_t(m_layoutFailed | (1u << s));
}

void BBMgr_ImxMtdFrame::PartitionIdentity(int s, uint32_t j) {
    uint32_t* map = m_dwBlockMap[s];
    for (uint32_t b = m_dwPartStart[j]; b <= m_dwPartEnd[j] && b < m_dev_blocks; ++b) map[b] = b;
}

void BBMgr_ImxMtdFrame::MappedBlocksPost(int s, bool notUsedForm) {
    const uint32_t* map = m_dwBlockMap[s];
    const BadBlkTable* list = m_bad_blk_list[s];
    if (map == nullptr || list == nullptr) return;
    for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
        const uint32_t b = list[i].dwBlock;
        if (b >= m_dev_blocks) continue;
        if (notUsedForm && map[b] == b)
            Post("SKT:%d, Blocks mapped %d --> Not used", SocketShown(s), int(b));
        else
            Post("SKT:%d, Blocks mapped %d --> %d", SocketShown(s), int(b), int(map[b]));
    }
}

// ---- Read-back ------------------------------------------------------------------------

void BBMgr_ImxMtdFrame::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (auto& found : m_dwBBTFoundBlock) found = 0;
}

int BBMgr_ImxMtdFrame::BB_InitialHandleBBMark() {
    m_iBBTPageIndex = -1;
    if (m_pBBTableInfo != nullptr) std::memset(m_pBBTableInfo, 0, m_dev_blocks);
    for (auto& found : m_dwBBTFoundBlock) found = 0;
    return 1;
}

int BBMgr_ImxMtdFrame::BB_TableQueryPage(int pageIndex, int& block, int& page) {
    if (pageIndex < 0 || pageIndex >= TABLE_PAGES) return 0;
    block = int(m_dev_blocks) - TABLE_PAGES + pageIndex;
    page = 0;
    return 1;
}

bool BBMgr_ImxMtdFrame::TableRecognised(int s, const uint8_t* page) const {
    const uint32_t at = SignatureAt();
    return std::memcmp(page + at, mtdbbt::kMainSignature, 4) == 0 &&
           page[at + 4] == mtdbbt::kVersion && page[at + 5] == 0xFF;
}

int BBMgr_ImxMtdFrame::BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) {
    ScanPageStarting(pageIndex);
    if (pageIndex < 0 || pageIndex >= TABLE_PAGES) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    const uint32_t tableBlock = m_dev_blocks - TABLE_PAGES + uint32_t(pageIndex);
    // Table bytes name blocks of the device only and lie inside the page.
    uint32_t bytes = m_dev_blocks / 4;
    if (bytes > m_mainarea_sz_bytes) bytes = m_mainarea_sz_bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || data[s] == nullptr) continue;
        uint8_t* page = m_pSktPageBuf[s];
        if (page == nullptr) continue;
        Flexmemcpy(page, data[s], m_page_size + m_spare_size, 0);
        BBMgr_SwapEndian(page, 0, nullptr, 0);
        ScanPageRead(s, pageIndex, page);
        if (!TableRecognised(s, page)) continue;
        TableFound(s, tableBlock, pageIndex);
        for (uint32_t k = 0; k < bytes; ++k) {
            const uint32_t at = TableByteAt(k);
            if (at >= m_page_sz_bytes) break;
            const uint8_t v = page[at];
            if (v == 0xFF) continue;
            for (uint32_t f = 0; f < 4; ++f) {
                if (((v >> (2 * f)) & 0x3u) != 0) continue;  // 01, 10 and 11 are good
                const uint32_t b = 4 * k + f;
                if (b != tableBlock)
                    m_pBBTableInfo[b] = uint8_t(m_pBBTableInfo[b] | (1u << s));
                else
                    OwnBlockListed(s, tableBlock, pageIndex, k);
            }
        }
        m_dwBBTFoundBlock[s] = tableBlock;
        m_iBBTPageIndex = pageIndex;
    }
    return ScanResult(pageIndex);
}

void BBMgr_ImxMtdFrame::MixedGangPost(int s) {
    Post("Fresh and Reprogram devices are mixed %x", unsigned(m_iBBTPageIndex));
}

bool BBMgr_ImxMtdFrame::BB_GetBadBlockInfo(uint8_t* badBlockInfo) {
    if (badBlockInfo == nullptr || m_iBBTPageIndex == -1 || m_pBBTableInfo == nullptr) return false;
    // The rule judges the devices as they were at power-up: the power-down
    // re-check reads the tables this job wrote, which may lie below the
    // blocks read back.
    const uint16_t active = m_recheck_scan ? 0 : ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] != 0) continue;
        MixedGangPost(s);
        m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0x4242, 1);
    }
    std::memcpy(badBlockInfo, m_pBBTableInfo, m_dev_blocks);
    return true;
}
