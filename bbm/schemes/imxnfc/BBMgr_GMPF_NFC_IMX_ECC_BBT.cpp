#include "bbm/schemes/imxnfc/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include <cstdlib>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX_ECC_BBT";

}  // namespace

BBMgr_GMPF_NFC_IMX_ECC_BBT::BBMgr_GMPF_NFC_IMX_ECC_BBT(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_GMPF_NFC_IMX_ECC_BBT(BBM_SCHEME_CTOR_ARGS, kFile) {}

BBMgr_GMPF_NFC_IMX_ECC_BBT::BBMgr_GMPF_NFC_IMX_ECC_BBT(BBM_SCHEME_CTOR_PARAMS, const char* fileName)
    : BBMgr_ImxMtdFrame(BBM_SCHEME_CTOR_ARGS, fileName), m_bannerText(fileName) {
    m_texts = &ImxMtdTexts();
    m_dwDebugLevel = 0;  // until the setting is read
}

BadBlockMgr* BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(params, 0);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::DebugLevelRefresh() {
    m_flashprogapi_p->SFValueGet("Debug Messages in Eventlog", &m_dwDebugLevel);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::Initialize() {
    Post("%s was built on %s %s", m_bannerText, __DATE__, __TIME__);
    BadBlockMgr::Initialize();
    DebugLevelRefresh();
    // The bitmap covers P blocks; the sector with its codes must fit the page.
    const uint32_t at = SignatureAt();
    if (m_dev_blocks > 4 * at || m_page_sz_bytes < 512 || m_page_sz_bytes < at + 11)
        Error553(__LINE__,
                 "Unexpected setting for BB: the table page does not hold a table of "
                 "this device");
    TableBuffersTake();
    PartitionTableRead();
    // A partition in use needs its End: without one its blocks run past the
    // device (and the table block would have none).
    PartitionEndsCheck();
    LayoutCheck();
    BlockMapsTake();
    SpecialMarkListBuild();
    // The host's flags change only once the image's table page has passed.
    ImageTableCheck();
    BlocksFlag();
    UnprogrammedDataName();
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::LayoutCheck() {}

// The image's table page (page 0 of the image's last block) must carry the
// signature; checked before anything is written when the host serves the
// image already. An image that ends before that page has none: refused the
// same way, with a line that says so.
void BBMgr_GMPF_NFC_IMX_ECC_BBT::ImageTableCheck() {
    const uint64_t offset = uint64_t(m_dev_blocks - 1) * m_pages_per_blk * m_page_sz_bytes;
    if (offset > 0xFFFFFFFFu) return;
    const char* size = m_flashprogapi_p->InfoStrGet(18);
    if (size != nullptr && size[0] != '\0' && std::strtoull(size, nullptr, 10) < offset + 6) {
        Post("BB-TABLE not found in image.bin - %d", 0);
        Post("The image ends before block %d, whose page 0 is the table page",
             int(m_dev_blocks - 1));
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_fileName,
                   "Bbt0 Signature not found in image.bin");
    }
    uint8_t head[6];
    uint8_t* into = head;
    if (m_flashprogapi_p->ImageBufGet(uint32_t(offset), &into, 6) < 6) return;
    if (into != head && into != nullptr) std::memmove(head, into, 6);
    if (std::memcmp(head, mtdbbt::kMainSignature, 4) == 0 && head[4] == mtdbbt::kVersion &&
        head[5] == 0xFF)
        return;
    Post("BB-TABLE not found in image.bin - %d", 0);
    ErrorRaise(host_error::kAlgInternal, __LINE__, m_fileName,
               "Bbt0 Signature not found in image.bin");
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::BlocksFlag() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    for (uint32_t k = 0; k < m_dwPartCount; ++k)
        for (uint32_t l = 0; l < m_dwPartLength[k]; ++l)
            m_flashprogapi_p->BlockFlagSet(1, m_dwPartStart[k] + l, 1);
    // The table block: its page 0 is composed for every socket, also where
    // the last partition's data stop below it.
    if (m_dwPartCount != 0) m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
    m_flashprogapi_p->BlockFlagsUpdate();
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::GetPreProgBlock(uint32_t index, uint32_t* block) {
    const uint32_t logical = m_dev_blocks - 1;
    BlockNumTranslate(logical, block);
    Post("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", int(logical));
    return int(logical);
}

// The table partition keeps its blocks in place; logical N - 1 takes its
// highest good block (a socket without one fails).
void BBMgr_GMPF_NFC_IMX_ECC_BBT::TableBlocksPlace(int s) {
    if (m_dwPartCount == 0) return;
    const uint32_t j = LastPartition();
    PartitionIdentity(s, j);
    const uint32_t start = m_dwPartStart[j], end = m_dwPartEnd[j];
    const char* text = "Too many bad (%d) blocks in partition %d on DUT%d";
    int64_t c = end;
    if (int32_t(end) <= int32_t(start) || !GoodAtOrBelow(s, c, start)) {
        TableAreaFail(s, j, text);
        return;
    }
    m_dwBlockMap[s][m_dev_blocks - 1] = uint32_t(c);
    if (uint32_t(c) != m_dev_blocks - 1)
        Post("Mapped socket: %d  BB/PP-table blocks to: %d ", SocketShown(s), int(c));
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    DebugLevelRefresh();
    MapBlocks();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_dwBlockMap[s] != nullptr) TableBlocksPlace(s);
    PlacementSettle(0);
    DebugLevelRefresh();
    if (m_dwDebugLevel != 0) {
        const uint16_t active = ActiveDUTMaskGet();
        for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
            if (!(active & (1u << s))) continue;
            for (uint32_t j = 0; j < m_dwPartCount; ++j) PrintPartitionTable(s, int(j));
        }
        if (MappedBlocksListed())
            for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) MappedBlocksPost(s, false);
    }
    return 0;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::TablePageCompose(int s, uint8_t* buf, bool main) {
    const uint32_t at = SignatureAt();
    std::memset(buf, 0xFF, at);
    SignatureWrite(buf, main);
    TableBitsClear(s, buf, [](uint32_t, uint32_t) {});
    if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
    const uint32_t e = ecc::make_ecc_512byte(buf);
    buf[at + 6] = uint8_t(e);
    buf[at + 7] = uint8_t(e >> 8);
    buf[at + 8] = uint8_t(e >> 16);
    const uint32_t f = ecc::make_ecc_3byte(buf + at);
    buf[at + 9] = uint8_t(f);
    buf[at + 10] = uint8_t(f >> 8);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                             uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (block < m_dev_blocks - 1 || page != 0) return;
    mode = DATA_MODE_PER_SKT;
    const uint8_t* image = data[0];
    for (uint8_t* buf : m_pSktPageBuf) std::memcpy(buf, image, m_page_sz_bytes);
    const uint8_t* copy = m_pSktPageBuf[0];
    if (std::memcmp(copy, mtdbbt::kMainSignature, 4) != 0 || copy[4] != mtdbbt::kVersion ||
        copy[5] != 0xFF) {
        Post("BB-TABLE not found in image.bin - %d", int(page));
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_fileName,
                   "Bbt0 Signature not found in image.bin");
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        TablePageCompose(s, m_pSktPageBuf[s], true);
        data[s] = m_pSktPageBuf[s];
    }
}

// ---- Read-back ------------------------------------------------------------------------

void BBMgr_GMPF_NFC_IMX_ECC_BBT::ScanPageStarting(int pageIndex) {
    if (pageIndex == 0)
        Post("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", 0, unsigned(m_page_size));
    DebugLevelRefresh();
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::TableFound(int s, uint32_t tableBlock, int pageIndex) {
    if (m_dwDebugLevel > 1)
        Post("BB-Signature found in device: %d  block: %d  index: %d", SocketShown(s),
             int(tableBlock), pageIndex);
}

// The flags of the table's block follow the debug level.
void BBMgr_GMPF_NFC_IMX_ECC_BBT::OwnBlockListed(int s, uint32_t tableBlock, int pageIndex,
                                                uint32_t) {
    if (m_dwDebugLevel == 0) return;
    const uint32_t on = m_dwDebugLevel >= 2 ? 1 : 0;
    Post(on ? "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block."
            : "BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.",
         SocketShown(s), int(tableBlock), pageIndex);
    m_flashprogapi_p->BlockFlagSet(0, m_dev_blocks - 1, on);
    m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, on);
    m_flashprogapi_p->BlockFlagsUpdate();
}

BB_SCHEME_REGISTER("Generic MPF NFC_IMX_ECC & BBT", kFile, 173,
                   BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct);
