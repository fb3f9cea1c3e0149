// BBMgr_MTK_WCT_V310: "MTK WCT/SE2/CS5 Style V310" (232). The layout comes
// from the IM file (the data image) alone: its header points at a boot-image
// table, an image table (code images, then file-system images) and a table of
// physical blocks by position index. Per socket every image is placed around
// that socket's bad blocks, the few pages that name physical positions are
// rewritten, and every page is handed out in 528-byte sectors (512 main bytes
// and 16 spare bytes) with the sector BCH code on the rewritten ones. Logical
// block 0 becomes the re-mark block on each socket's last good block; the
// device's bad-block scan reads its indicator back.
//
// Everything read from the IM file is checked before anything is written:
// table sizes and counts against the image, image ranges against the device,
// position indexes against the block table, region chains and block tables
// against their images.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

const char* const kFile = "BBMgr_MTK_WCT_V310";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kSector = 528;
constexpr uint32_t kSectorMain = 512;
constexpr uint32_t kSectorSpare = 16;
const char kRemarkDefault[] = "REMARKED BLOCK";

enum : uint32_t {
    kAttrTable = 0x01,
    kAttrFs = 0x04,
    kAttrTableAtPage1 = 0x20,
    kAttrUImage = 0x10,
    kAttrRotate = 0x40,
    kAttrBImage = 0x80,
};

struct tImage {
    uint32_t startBlock, blockCount, attribute, maxBlocks;
};
struct tRange {
    uint32_t startPage, endPage, lastPage;
};
struct tRegionHeader {
    uint32_t w[12];
    uint32_t hdrBlocks() const { return w[0]; }
    uint32_t groupCnt() const { return w[1]; }
    uint32_t entryCnt() const { return w[2]; }
    uint32_t poolBlocks() const { return w[3]; }
    uint32_t firstSpare() const { return w[5]; }
    uint32_t mapBytes() const { return w[7]; }
};

// The indicator values: [0] an unmarked block, [1] the re-mark block's (a
// setting replaces it for every later scheme object).
uint16_t GOOD_BI[2] = {0xFFFF, 0x1234};
const uint32_t BI_OFFSET[2] = {512, 512};

}  // namespace

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
public:
    explicit BBMgr_MTK_WCT_V310(BBM_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BBM_SCHEME_CTOR_ARGS) {}
    ~BBMgr_MTK_WCT_V310() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MTK_WCT_V310>(params, 0);
    }

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkGetNumPages(int) override { return 2; }
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* compData,
                         uint16_t* compMask) override;
    int BB_MarkAnalyzePageResult(int index, int block, uint16_t* compResult) override;
    bool BB_GetBadBlockInfo(uint8_t* map) override;

private:
    // ---- host memory ----
    template <class T>
    T* Take(uint64_t count, uint8_t fill) {
        const uint64_t bytes = (count == 0 ? 1 : count) * sizeof(T);
        if (bytes > 0xFFFFFFFFu)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "IM File Error.\n");
        void* p = m_flashprogapi_p->MemAlloc(uint32_t(bytes < 16 ? 16 : bytes));
        if (p == nullptr) ErrorRaise(host_error::kSetting, __LINE__, kFile, "No enough memory");
        std::memset(p, fill, size_t(bytes < 16 ? 16 : bytes));
        return static_cast<T*>(p);
    }
    template <class T>
    void Free(T*& p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
    [[noreturn]] void ImFault(uint16_t line, const char* text) {
        dbgprintf("IM File check: %s\n", text);
        ErrorRaise(host_error::kSetting, line, kFile, text);
    }

    // ---- the IM file ----
    uint64_t GetImageData(uint64_t offset, uint8_t* buffer, uint32_t length, bool mainArea);
    uint32_t Get32(const uint8_t* p) const;
    void Put32(uint8_t* p, uint32_t v) const;
    void Put16(uint8_t* p, uint16_t v) const;
    void ReadWords(uint64_t offset, uint32_t* out, uint32_t count, bool mainArea);
    uint64_t BlockOffset(uint64_t block) const {
        return block * m_pages_per_blk * uint64_t(m_page_sz_bytes);
    }
    uint32_t MapDataBlocks(const tRegionHeader& h) const {
        const uint32_t per = m_pages_per_blk * m_mainarea_sz_bytes;
        return uint32_t((uint64_t(h.mapBytes()) + per - 1) / per);
    }
    uint32_t MapDataPages(const tRegionHeader& h) const {
        return uint32_t((uint64_t(h.mapBytes()) + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes);
    }
    uint64_t RegionLength(const tRegionHeader& h) const {
        return uint64_t(h.hdrBlocks()) + MapDataBlocks(h) + h.poolBlocks();
    }
    void ImageRangeCheck(const tImage& im, const char* what);
    void InitCodeData();
    void InitFSData();
    void ReadRegionHeader(uint32_t block, tRegionHeader& h);
    void EnableBlocks(uint32_t first, uint32_t end) {
        for (uint32_t b = first; b < end; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 1);
    }
    void DisableBlocks(uint32_t first, uint32_t end) {
        for (uint32_t b = first; b < end; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    }

    // ---- placement ----
    bool SocketFail(uint32_t s, bool* stop);
    bool NotEnough(uint32_t s);
    bool BadBlockOverNum(uint32_t s, const tImage& im);
    bool Position(uint32_t s, uint32_t j, uint32_t* phys) const;
    void Place(uint32_t s, uint32_t logical, uint32_t phys, uint32_t idx) {
        m_dwBlockMap[s][logical] = phys;
        m_dwBlockIdx[s][logical] = idx;
        m_blockUsed[s][phys] = 1;
    }
    bool MakeLastGoodBlockTable(uint32_t s);
    bool MakeBootRemapTable(uint32_t s);
    bool MakeCodeRemapTable(uint32_t s);
    bool MakeFSRemapTable(uint32_t s);

    // ---- pages ----
    void ConvertFormat(uint8_t* out, const uint8_t* in) const;
    bool PagePatch(uint32_t s, uint32_t block, uint32_t page, const uint8_t* imPage);
    bool MakeMappingTablePage(uint8_t* pg, uint32_t s, uint32_t j, uint32_t page);
    void MakeSpacePage(uint8_t* pg, uint32_t s);
    void SectorCode(uint8_t* pg) const;

    uint8_t* m_biMismatch[2] = {};
    // Per block, the sockets whose page 0 is erased but for a factory mark
    // at the first spare byte (a bad block no job of this scheme wrote).
    uint8_t* m_factoryMarked = nullptr;
    char* m_remarkPattern = nullptr;
    bool m_remarkOwned = false;
    uint32_t m_remarkLength = 0;  // bytes of the text without its zero
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    uint32_t* m_dwBlockIdx[MAX_SOCKET_NUM] = {};
    uint8_t* m_blockUsed[MAX_SOCKET_NUM] = {};
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM] = {};
    uint8_t* m_pWorkPage = nullptr;
    uint8_t* m_pSharedPage = nullptr;  // the IM page in the sector layout
    uint32_t m_header[12] = {};
    uint32_t m_bootImageCnt = 0, m_imageCnt = 0;
    tImage* mBootImage = nullptr;
    tImage* mImage = nullptr;
    tImage* mFSImage = nullptr;
    uint32_t m_codeImageCnt = 0;
    int32_t m_uImageIdx = -1;
    uint32_t m_fsImageCnt = 0;
    uint32_t m_ctrlSize = 0;
    uint32_t* m_phyBlkIdx = nullptr;
    tRange* m_bootRange[MAX_SOCKET_NUM] = {};
    tRange* m_codeRange[MAX_SOCKET_NUM] = {};
    uint32_t m_bootRegionPage[MAX_SOCKET_NUM] = {}, m_mainRegionPage[MAX_SOCKET_NUM] = {};
    uint32_t m_cbrPrevBlk[MAX_SOCKET_NUM] = {}, m_cbrStartBlk[MAX_SOCKET_NUM] = {},
             m_cbrEndBlk[MAX_SOCKET_NUM] = {};
    uint32_t m_normalCBRBlockCount = 0;
    tRegionHeader** m_fsRegionHdr = nullptr;  // per file-system image
    uint32_t*** m_fsRegionTbl = nullptr;      // per image, per region
    uint32_t* m_fsRegionCnt = nullptr;
    uint8_t*** m_fsRegionData[MAX_SOCKET_NUM] = {};  // per image, per region
    uint32_t* m_fsRegionBytes[MAX_SOCKET_NUM] = {};
    // The region the current block's map-data pages come from.
    uint32_t m_pageFs = kNone, m_pageRegion = kNone;
};

BB_SCHEME_REGISTER("MTK WCT/SE2/CS5 Style V310", "BBMgr_MTK_WCT_V310", 232,
                   BBMgr_MTK_WCT_V310::Construct);

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
    for (auto*& p : m_biMismatch) Free(p);
    Free(m_factoryMarked);
    if (m_remarkOwned) Free(m_remarkPattern);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        Free(m_dwBlockMap[s]);
        Free(m_dwBlockIdx[s]);
        Free(m_blockUsed[s]);
        Free(m_pPageBuf[s]);
        Free(m_bootRange[s]);
        Free(m_codeRange[s]);
        Free(m_fsRegionBytes[s]);
        if (m_fsRegionData[s] != nullptr) {
            for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
                if (m_fsRegionData[s][f] == nullptr) continue;
                for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r) Free(m_fsRegionData[s][f][r]);
                Free(m_fsRegionData[s][f]);
            }
            Free(m_fsRegionData[s]);
        }
    }
    if (m_fsRegionTbl != nullptr) {
        for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
            if (m_fsRegionTbl[f] == nullptr) continue;
            for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r) Free(m_fsRegionTbl[f][r]);
            Free(m_fsRegionTbl[f]);
        }
        Free(m_fsRegionTbl);
    }
    if (m_fsRegionHdr != nullptr) {
        for (uint32_t f = 0; f < m_fsImageCnt; ++f) Free(m_fsRegionHdr[f]);
        Free(m_fsRegionHdr);
    }
    Free(m_fsRegionCnt);
    Free(m_pWorkPage);
    Free(m_pSharedPage);
    Free(mBootImage);
    Free(mImage);
    Free(m_phyBlkIdx);
}

// ---- the IM file -----------------------------------------------------------

// Returns the image offset after the last byte read (a main-area read
// steps over every page's spare bytes).
uint64_t BBMgr_MTK_WCT_V310::GetImageData(uint64_t offset, uint8_t* buffer, uint32_t length,
                                          bool mainArea) {
    if (offset >= uint64_t(m_dev_blocks) * m_pages_per_blk * m_page_sz_bytes || buffer == nullptr ||
        length == 0) {
        dbgprintf("offset %d pbuf 0x%X size %d\n", int(offset), 0u, int(length));
        ErrorRaise(host_error::kSetting, 2103, kFile, "Invalid parameter for GetImageData.\n");
    }
    uint32_t remaining = length;
    while (remaining > 0) {
        uint32_t n = remaining;
        if (mainArea) {
            const uint32_t inPage = uint32_t(offset % m_page_sz_bytes);
            if (inPage >= m_mainarea_sz_bytes) {
                offset += m_page_sz_bytes - inPage;
                continue;
            }
            if (n > m_mainarea_sz_bytes - inPage) n = m_mainarea_sz_bytes - inPage;
        }
        uint8_t* dst = buffer;
        if (offset + n > 0xFFFFFFFFu ||
            m_flashprogapi_p->ImageBufGet(uint32_t(offset), &dst, n) < n)
            ErrorRaise(host_error::kSetting, mainArea ? 2122 : 2135, kFile, "Size unmatch.\n");
        buffer += n;
        remaining -= n;
        offset += n;
    }
    return offset;
}

uint32_t BBMgr_MTK_WCT_V310::Get32(const uint8_t* p) const {
    if (m_dev_word_size == 2)
        return uint32_t(p[0]) << 8 | p[1] | uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void BBMgr_MTK_WCT_V310::Put32(uint8_t* p, uint32_t v) const {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

void BBMgr_MTK_WCT_V310::Put16(uint8_t* p, uint16_t v) const {
    if (m_dev_word_size == 2) {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}

void BBMgr_MTK_WCT_V310::ReadWords(uint64_t offset, uint32_t* out, uint32_t count, bool mainArea) {
    uint8_t b[64];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < 16 ? count - done : 16;
        offset = GetImageData(offset, b, 4 * n, mainArea);
        for (uint32_t i = 0; i < n; ++i) out[done + i] = Get32(b + 4 * i);
        done += n;
    }
}

void BBMgr_MTK_WCT_V310::ImageRangeCheck(const tImage& im, const char* what) {
    const uint64_t end = uint64_t(im.startBlock) + im.blockCount;
    // The image's last byte must be in the IM file.
    uint8_t probe = 0;
    uint8_t* at = &probe;
    const uint64_t last = BlockOffset(end) - 1;
    const bool inFile =
        im.blockCount == 0 ||
        (last <= 0xFFFFFFFFu && m_flashprogapi_p->ImageBufGet(uint32_t(last), &at, 1) == 1);
    if (end > NumBlocksProgGet() || !inFile) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "IM File Error: %s blocks %u..%u pass the image or the device\n", what,
                      unsigned(im.startBlock), unsigned(uint64_t(im.startBlock) + im.blockCount));
        ImFault(__LINE__, text);
    }
}

void BBMgr_MTK_WCT_V310::Initialize() {
    BadBlockMgr::Initialize();
    for (auto*& p : m_biMismatch)
        if (p == nullptr) p = Take<uint8_t>(m_dev_blocks, 0);
    if (m_factoryMarked == nullptr) m_factoryMarked = Take<uint8_t>(m_dev_blocks, 0);
    DisableBlocks(0, NumBlocksProgGet());

    ReadWords(0, m_header, 12, true);
    const uint32_t pageSize = m_header[0] & 0xFFFF, blockSize = m_header[0] >> 16;
    const uint32_t ioWidth = m_header[2] & 0xFF, featureSet = m_header[2] >> 8;
    const uint32_t fdmVer = m_header[3] & 0xFFFF, eccVer = m_header[3] >> 16;
    const uint32_t imexVer = m_header[4];
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", int(pageSize),
              int(fdmVer));
    if (featureSet != 0 || fdmVer != 0x500 || eccVer != 3 || imexVer != 1) {
        dbgprintf(
            "IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n",
            featureSet, fdmVer, eccVer, imexVer);
        ErrorRaise(host_error::kSetting, 599, kFile, "IM File is not supported");
    }
    if (blockSize != ((m_pages_per_blk * m_mainarea_sz_bytes) >> 10) ||
        pageSize != m_mainarea_sz_bytes || ioWidth != m_data_width ||
        m_page_sz_bytes % kSector != 0 ||
        m_mainarea_sz_bytes != m_page_sz_bytes / kSector * kSectorMain) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n",
                  blockSize, pageSize, ioWidth);
        ErrorRaise(host_error::kSetting, 607, kFile, "IM File is unmatch with device");
    }

    // The tables: counts are bounded by the image before anything is sized
    // from them.
    m_bootImageCnt = m_header[11] & 0xFFFF;
    m_imageCnt = m_header[11] >> 16;
    if (m_bootImageCnt == 0 || m_imageCnt == 0)
        ErrorRaise(host_error::kSetting, 2103, kFile, "Invalid parameter for GetImageData.\n");
    if (mBootImage == nullptr) mBootImage = Take<tImage>(m_bootImageCnt, 0);
    if (mImage == nullptr) mImage = Take<tImage>(m_imageCnt, 0);
    ReadWords(m_header[8], &mBootImage[0].startBlock, 4 * m_bootImageCnt, true);
    ReadWords(m_header[9], &mImage[0].startBlock, 4 * m_imageCnt, true);
    m_codeImageCnt = m_imageCnt;
    for (uint32_t i = 0; i < m_imageCnt; ++i)
        if (mImage[i].attribute & kAttrFs) {
            m_codeImageCnt = i;
            break;
        }
    m_fsImageCnt = m_imageCnt - m_codeImageCnt;
    mFSImage = m_fsImageCnt > 0 ? &mImage[m_codeImageCnt] : nullptr;
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n",
              int(m_codeImageCnt), int(m_fsImageCnt));

    ReadWords(m_header[10], &m_ctrlSize, 1, true);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %d \n", int(m_ctrlSize));
    if (m_ctrlSize == 0 || m_ctrlSize > m_dev_blocks)
        ImFault(__LINE__, "IM File Error: control information size\n");
    if (m_phyBlkIdx == nullptr) m_phyBlkIdx = Take<uint32_t>(m_ctrlSize, 0);
    ReadWords(uint64_t(m_header[10]) + 4, m_phyBlkIdx, m_ctrlSize, true);
    for (uint32_t i = 0; i < m_ctrlSize; ++i)
        if (m_phyBlkIdx[i] >= m_dev_blocks)
            ImFault(__LINE__, "IM File Error: control information names a block past the device\n");
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.phyBlkIdx[0] 0x%X \n", m_phyBlkIdx[0]);

    for (uint32_t i = 0; i < m_bootImageCnt; ++i) ImageRangeCheck(mBootImage[i], "boot image");
    for (uint32_t i = 0; i < m_imageCnt; ++i) ImageRangeCheck(mImage[i], "image");
    if (m_codeImageCnt > 0) InitCodeData();
    if (m_fsImageCnt > 0) InitFSData();

    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] == nullptr) m_dwBlockMap[s] = Take<uint32_t>(m_dev_blocks, 0xFF);
        if (m_dwBlockIdx[s] == nullptr) m_dwBlockIdx[s] = Take<uint32_t>(m_dev_blocks, 0xFF);
        if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = Take<uint8_t>(m_page_sz_bytes, 0xFF);
        if (m_blockUsed[s] == nullptr) m_blockUsed[s] = Take<uint8_t>(m_dev_blocks, 0);
        if (m_bootRange[s] == nullptr) m_bootRange[s] = Take<tRange>(m_bootImageCnt, 0);
        if (m_codeRange[s] == nullptr) m_codeRange[s] = Take<tRange>(m_codeImageCnt, 0);
        if (m_fsRegionBytes[s] == nullptr) m_fsRegionBytes[s] = Take<uint32_t>(m_dev_blocks, 0);
    }
    for (uint32_t i = 0; i < m_bootImageCnt; ++i)
        EnableBlocks(mBootImage[i].startBlock, mBootImage[i].startBlock + mBootImage[i].blockCount);
    for (uint32_t i = 0; i < m_codeImageCnt; ++i)
        EnableBlocks(mImage[i].startBlock, mImage[i].startBlock + mImage[i].blockCount);
    // Flags set since the last update show here: an image that covers
    // logical block 0 set it.
    if (m_flashprogapi_p->BlockFlagGet(1, 0) != 0)
        ErrorRaise(host_error::kSetting, 760, kFile, "DummyBlk shouldn't be programmed!");
    EnableBlocks(0, 1);
    m_flashprogapi_p->BlockFlagsUpdate();

    if (m_pWorkPage == nullptr) m_pWorkPage = Take<uint8_t>(m_page_sz_bytes, 0xFF);
    if (m_pSharedPage == nullptr) m_pSharedPage = Take<uint8_t>(m_page_sz_bytes, 0xFF);
    if (m_remarkPattern == nullptr) {
        void* text = nullptr;
        uint32_t length = 0;
        if (m_flashprogapi_p->SFDataGet("MTK: Rmark pattern", &text, &length) != 0 &&
            text != nullptr) {
            // The text ends at its zero or at the setting's end, and must stay
            // clear of the indicator at byte 512.
            const char* t = static_cast<const char*>(text);
            m_remarkLength = 0;
            while (m_remarkLength < length && t[m_remarkLength] != 0) ++m_remarkLength;
            if (m_remarkLength > kSectorMain)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "Unexpected setting for BB: MTK: Rmark pattern (longer than 512 bytes)");
            m_remarkPattern = static_cast<char*>(text);
            dbgprintf("MTK: Rmark pattern: %.*s\n", int(m_remarkLength), m_remarkPattern);
        } else {
            m_remarkLength = sizeof kRemarkDefault - 1;
            m_remarkPattern = Take<char>(sizeof kRemarkDefault, 0);
            m_remarkOwned = true;
            std::memcpy(m_remarkPattern, kRemarkDefault, sizeof kRemarkDefault);
        }
    }
    uint32_t bi = 0;
    if (m_flashprogapi_p->SFValueGet("MTK: Rmark pattern BI", &bi) != 0) {
        GOOD_BI[1] = uint16_t(bi);
        dbgprintf("MTK: Rmark pattern BI: 0x%X\n", unsigned(GOOD_BI[1]));
    }
}

void BBMgr_MTK_WCT_V310::InitCodeData() {
    m_uImageIdx = -1;
    const bool lastIsB = (mImage[m_codeImageCnt - 1].attribute & kAttrBImage) != 0;
    for (uint32_t i = 0; i < m_codeImageCnt; ++i) {
        if ((mImage[i].attribute & kAttrBImage) && i + 1 != m_codeImageCnt)
            ErrorRaise(host_error::kSetting, 1542, kFile, "B-Image is not the last code image");
        if (mImage[i].attribute & kAttrUImage) {
            if (!lastIsB)
                ErrorRaise(host_error::kSetting, 1548, kFile, "U-Image is not the last code image");
            m_uImageIdx = int32_t(i);
        }
    }
    // The list page names every code image's range, the boot-layout page
    // every boot image's: both must fit their page.
    if (0x2C + 16 * uint64_t(m_codeImageCnt - 1) > m_mainarea_sz_bytes ||
        0x14 + 20 * uint64_t(m_bootImageCnt - 1) > m_mainarea_sz_bytes)
        ImFault(__LINE__, "IM File Error: more images than the layout pages hold\n");
    ReadWords(BlockOffset(mImage[0].startBlock) + 20, &m_normalCBRBlockCount, 1, true);
    dbgprintf("BBMgr_MTK_WCT_V310::InitCodeData() m_normalCBRBlockCount %d\n",
              int(m_normalCBRBlockCount));
    mImage[0].maxBlocks = mImage[0].blockCount;
    if (uint64_t(2) * m_normalCBRBlockCount > mImage[0].maxBlocks)
        ImFault(__LINE__, "IM File Error: code image 0's two copies pass its blocks\n");
    mImage[0].blockCount = 2 * m_normalCBRBlockCount;
}

void BBMgr_MTK_WCT_V310::ReadRegionHeader(uint32_t block, tRegionHeader& h) {
    ReadWords(BlockOffset(block), h.w, 12, false);
    const uint64_t blockMain = uint64_t(m_pages_per_blk) * m_mainarea_sz_bytes;
    const bool bad = RegionLength(h) == 0 || h.hdrBlocks() == 0 || h.groupCnt() == 0 ||
                     h.groupCnt() > 8 || h.entryCnt() == 0 ||
                     48 + 4 * uint64_t(h.entryCnt()) > h.hdrBlocks() * uint64_t(BlockOffset(1)) ||
                     h.mapBytes() < 16 + 2 * uint64_t(h.poolBlocks()) ||
                     h.poolBlocks() > h.entryCnt() || h.mapBytes() > 64 * blockMain;
    if (bad) ErrorRaise(host_error::kSetting, 1616, kFile, "IM File Error.\n");
}

void BBMgr_MTK_WCT_V310::InitFSData() {
    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    m_fsRegionHdr = Take<tRegionHeader*>(m_fsImageCnt, 0);
    m_fsRegionTbl = Take<uint32_t**>(m_fsImageCnt, 0);
    m_fsRegionCnt = Take<uint32_t>(m_fsImageCnt, 0);
    for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
        const tImage& im = mFSImage[f];
        const uint64_t end = uint64_t(im.startBlock) + im.blockCount;
        uint32_t count = 0;
        tRegionHeader h;
        for (uint64_t cur = im.startBlock; cur < end; ++count) {
            ReadRegionHeader(uint32_t(cur), h);
            const uint64_t regionStart = cur;
            cur += RegionLength(h);
            if (cur > end) ErrorRaise(host_error::kSetting, 1616, kFile, "IM File Error.\n");
            EnableBlocks(uint32_t(regionStart + h.hdrBlocks()), uint32_t(cur));
        }
        m_fsRegionCnt[f] = count;
        m_fsRegionHdr[f] = Take<tRegionHeader>(count, 0);
        m_fsRegionTbl[f] = Take<uint32_t*>(count, 0);
        uint64_t cur = im.startBlock;
        for (uint32_t r = 0; r < count; ++r) {
            tRegionHeader& hr = m_fsRegionHdr[f][r];
            ReadRegionHeader(uint32_t(cur), hr);
            m_fsRegionTbl[f][r] = Take<uint32_t>(hr.entryCnt(), 0);
            ReadWords(BlockOffset(cur) + 48, m_fsRegionTbl[f][r], hr.entryCnt(), false);
            for (uint32_t e = 0; e < hr.entryCnt(); ++e) {
                const uint32_t t = m_fsRegionTbl[f][r][e];
                if ((t >> 8) >= m_dev_blocks || (t & 0xFF) >= hr.groupCnt())
                    ErrorRaise(host_error::kSetting, 1616, kFile, "IM File Error.\n");
            }
            cur += RegionLength(hr);
        }
    }
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_fsRegionData[s] != nullptr) continue;
        m_fsRegionData[s] = Take<uint8_t**>(m_fsImageCnt, 0);
        for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
            m_fsRegionData[s][f] = Take<uint8_t*>(m_fsRegionCnt[f], 0);
            for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r)
                m_fsRegionData[s][f][r] =
                    Take<uint8_t>(uint64_t(MapDataPages(m_fsRegionHdr[f][r])) * m_page_sz_bytes, 0);
        }
    }
}

// ---- placement -------------------------------------------------------------

void BBMgr_MTK_WCT_V310::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t v = logical < m_dev_blocks ? m_dwBlockMap[s][logical] : kNone;
        if (v == kNone) {
            physical[s] = m_dev_blocks - 1;
            dbgprintf("unused %d blk has called\n", int(logical));
        } else {
            physical[s] = v;
        }
    }
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] != nullptr)
            std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        if (m_dwBlockIdx[s] != nullptr)
            std::memset(m_dwBlockIdx[s], 0xFF, 4 * size_t(m_dev_blocks));
        if (m_pPageBuf[s] != nullptr) std::memset(m_pPageBuf[s], 0xFF, m_page_sz_bytes);
        if (m_blockUsed[s] != nullptr) std::memset(m_blockUsed[s], 0, m_dev_blocks);
        if (m_fsRegionBytes[s] != nullptr)
            std::memset(m_fsRegionBytes[s], 0, 4 * size_t(m_dev_blocks));
    }
}

// A failed step: false when the host wants the placement to stop.
bool BBMgr_MTK_WCT_V310::SocketFail(uint32_t s, bool* stop) {
    if (BadBlockMgr::SocketFail(s, nullptr)) *stop = true;
    return false;
}

bool BBMgr_MTK_WCT_V310::NotEnough(uint32_t s) {
    const std::string text =
        TextFormat("Not enough blocks on SKT %d \n", int(SocketNumChange(s + 1)));
    m_flashprogapi_p->EvtLogPost(text.c_str());
    return false;
}

bool BBMgr_MTK_WCT_V310::BadBlockOverNum(uint32_t s, const tImage& im) {
    if (im.maxBlocks == 0) return true;
    uint32_t n = 0;
    for (uint32_t b = im.startBlock; b < im.startBlock + im.blockCount && b < m_dev_blocks; ++b)
        n += m_blockUsed[s][b] != 0;
    return n > im.maxBlocks ? NotEnough(s) : true;
}

// The physical block at position index j; false (the socket has no room)
// when the block table ends before it.
bool BBMgr_MTK_WCT_V310::Position(uint32_t, uint32_t j, uint32_t* phys) const {
    if (j >= m_ctrlSize) return false;
    *phys = m_phyBlkIdx[j];
    return true;
}

int BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    m_pageFs = m_pageRegion = kNone;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        bool stop = false;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            if (m_bad_blk_list[s][i].dwBlock < m_dev_blocks)
                m_blockUsed[s][m_bad_blk_list[s][i].dwBlock] = 1;
        if (!MakeLastGoodBlockTable(s)) SocketFail(s, &stop);
        if (!stop && !MakeBootRemapTable(s)) SocketFail(s, &stop);
        if (!stop && m_codeImageCnt > 0 && !MakeCodeRemapTable(s)) SocketFail(s, &stop);
        if (!stop && m_fsImageCnt > 0 && !MakeFSRemapTable(s)) SocketFail(s, &stop);
        if (stop) return 1;
    }
    return 0;
}

bool BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(uint32_t s) {
    for (uint32_t b = m_dev_blocks; b-- > 0;)
        if (m_blockUsed[s][b] == 0) {
            m_blockUsed[s][b] = 1;
            m_dwBlockMap[s][0] = b;
            return true;
        }
    return false;
}

bool BBMgr_MTK_WCT_V310::MakeBootRemapTable(uint32_t s) {
    const uint32_t ppb = m_pages_per_blk;
    uint32_t j = 0;
    for (uint32_t i = 0; i < m_bootImageCnt; ++i) {
        const tImage& im = mBootImage[i];
        if (!BadBlockOverNum(s, im)) return false;
        for (uint32_t k = im.startBlock; k < im.startBlock + im.blockCount; ++k) {
            uint32_t phys = 0;
            if (i == 0) {
                while (j < m_dev_blocks && m_blockUsed[s][j]) ++j;
                if (j >= m_dev_blocks) return NotEnough(s);
                phys = j;
            } else {
                for (;; ++j) {
                    if (!Position(s, j, &phys)) return NotEnough(s);
                    if (!m_blockUsed[s][phys]) break;
                }
            }
            Place(s, k, phys, j);
            ++j;
        }
        tRange& r = m_bootRange[s][i];
        uint32_t e = j;
        if (i == 0) {
            if (im.blockCount > 0) {
                const uint32_t last = m_dwBlockMap[s][im.startBlock + im.blockCount - 1];
                for (uint32_t t = 0; t < m_ctrlSize; ++t)
                    if (m_phyBlkIdx[t] == last) {
                        e = t + 1;
                        break;
                    }
            }
            r.startPage = im.startBlock * ppb;
        } else {
            r.startPage = im.blockCount > 0 ? m_dwBlockIdx[s][im.startBlock] * ppb : j * ppb;
        }
        r.lastPage = e * ppb - 1;
        r.endPage = im.maxBlocks != 0 ? r.startPage + im.maxBlocks * ppb : e * ppb;
        j = r.endPage / ppb;
    }
    // With a single boot image the boot-region page names where the main
    // region begins.
    m_bootRegionPage[s] = m_bootImageCnt > 1 ? m_bootRange[s][1].startPage
                                             : m_bootRange[s][m_bootImageCnt - 1].endPage;
    m_mainRegionPage[s] = m_bootRange[s][m_bootImageCnt - 1].endPage;
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeCodeRemapTable(uint32_t s) {
    const uint32_t ppb = m_pages_per_blk;
    uint32_t p = m_mainRegionPage[s] / ppb;
    if (mImage[0].maxBlocks == 0 || mImage[0].blockCount == 0)
        ErrorRaise(host_error::kSetting, 1764, kFile, "Invalid mImage[0] blocks");
    m_cbrPrevBlk[s] = p - 1;
    m_cbrStartBlk[s] = p;
    m_cbrEndBlk[s] = p + mImage[0].maxBlocks - 1;
    for (uint32_t j = 0; j < m_codeImageCnt; ++j) {
        const tImage& im = mImage[j];
        if (!BadBlockOverNum(s, im)) return false;
        uint32_t q = p + 2 * m_normalCBRBlockCount;
        for (uint32_t k = im.startBlock; k < im.startBlock + im.blockCount; ++k) {
            uint32_t phys = 0;
            if (j == 0) {
                if (!Position(s, p, &phys)) return NotEnough(s);
                if (m_blockUsed[s][phys]) {
                    for (;; ++q) {
                        if (!Position(s, q, &phys)) return NotEnough(s);
                        if (!m_blockUsed[s][phys]) break;
                    }
                    ++q;
                }
            } else {
                for (;; ++p) {
                    if (!Position(s, p, &phys)) return NotEnough(s);
                    if (!m_blockUsed[s][phys]) break;
                }
            }
            Place(s, k, phys, p);
            ++p;
        }
        // A rotated image: its last block at the first position, every
        // other block one position later.
        if ((im.attribute & kAttrRotate) && im.blockCount > 1) {
            const uint32_t first = im.startBlock, last = im.startBlock + im.blockCount - 1;
            const uint32_t map0 = m_dwBlockMap[s][first], idx0 = m_dwBlockIdx[s][first];
            for (uint32_t k = first; k < last; ++k) {
                m_dwBlockMap[s][k] = m_dwBlockMap[s][k + 1];
                m_dwBlockIdx[s][k] = m_dwBlockIdx[s][k + 1];
            }
            m_dwBlockMap[s][last] = map0;
            m_dwBlockIdx[s][last] = idx0;
        }
        tRange& r = m_codeRange[s][j];
        if (j == 0) {
            r.startPage = m_cbrStartBlk[s] * ppb;
            p = q;
        } else {
            r.startPage = m_codeRange[s][j - 1].endPage + 1;
        }
        r.lastPage = p * ppb - 1;
        r.endPage = im.maxBlocks != 0 ? r.startPage + im.maxBlocks * ppb - 1 : p * ppb - 1;
        p = (r.endPage + 1) / ppb;
    }
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeFSRemapTable(uint32_t s) {
    dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", int(s));
    for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
        uint32_t regionStart = mFSImage[f].startBlock;
        for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r) {
            const tRegionHeader& h = m_fsRegionHdr[f][r];
            const uint32_t* T = m_fsRegionTbl[f][r];
            const uint32_t D = MapDataBlocks(h);
            uint32_t next[8];
            for (uint32_t g = 0; g < h.groupCnt(); ++g) next[g] = h.firstSpare();
            uint8_t* copy = m_fsRegionData[s][f][r];
            const uint32_t pages = MapDataPages(h);
            GetImageData(BlockOffset(regionStart + h.hdrBlocks()), copy, pages * m_page_sz_bytes,
                         false);
            bool rewritten = false;
            const uint32_t P = regionStart + h.hdrBlocks() + D;
            for (uint32_t e = 0; e < h.poolBlocks(); ++e) {
                const uint32_t B = T[e] >> 8, g = T[e] & 0xFF;
                if (!m_blockUsed[s][B]) {
                    Place(s, P + e, B, kNone);
                    continue;
                }
                uint32_t c = next[g];
                while (c < h.entryCnt() && ((T[c] & 0xFF) != g || m_blockUsed[s][T[c] >> 8])) ++c;
                if (c >= h.entryCnt()) return NotEnough(s);
                Place(s, P + e, T[c] >> 8, kNone);
                // Map-data offsets count main-area bytes.
                auto at = [&](uint32_t off) {
                    return copy + (off / m_mainarea_sz_bytes) * m_page_sz_bytes +
                           off % m_mainarea_sz_bytes;
                };
                Put16(at(2 * e), uint16_t(c / h.groupCnt()));
                Put16(at(h.mapBytes() - 16 + 2 * g), uint16_t(c / h.groupCnt() + 1));
                next[g] = c + 1;
                rewritten = true;
            }
            if (rewritten) {
                const uint32_t per = m_pages_per_blk * m_mainarea_sz_bytes;
                for (uint32_t t = 0; t < D; ++t)
                    m_fsRegionBytes[s][regionStart + h.hdrBlocks() + t] =
                        t + 1 < D ? per : h.mapBytes() - t * per;
            }
            int64_t c = int64_t(h.entryCnt()) - 1;
            for (uint32_t t = 0; t < D; ++t) {
                while (c >= int64_t(next[0]) && ((T[c] & 0xFF) != 0 || m_blockUsed[s][T[c] >> 8]))
                    --c;
                if (c < int64_t(next[0])) return NotEnough(s);
                Place(s, regionStart + h.hdrBlocks() + t, T[c] >> 8, kNone);
                --c;
            }
            regionStart += uint32_t(RegionLength(h));
        }
    }
    return true;
}

// ---- pages -----------------------------------------------------------------

void BBMgr_MTK_WCT_V310::ConvertFormat(uint8_t* out, const uint8_t* in) const {
    const uint32_t n = m_page_sz_bytes / kSector;
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(out + kSector * i, in + kSectorMain * i, kSectorMain);
        std::memcpy(out + kSector * i + kSectorMain, in + m_mainarea_sz_bytes + kSectorSpare * i,
                    kSectorSpare);
    }
}

void BBMgr_MTK_WCT_V310::SectorCode(uint8_t* pg) const {
    if (m_dev_word_size == 2)
        for (uint32_t i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(pg[i], pg[i + 1]);
    for (uint32_t i = 0; i < m_page_sz_bytes / kSector; ++i)
        make_ecc_512_4bit_v31(pg + kSector * i);
    if (m_dev_word_size == 2)
        for (uint32_t i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(pg[i], pg[i + 1]);
}

bool BBMgr_MTK_WCT_V310::MakeMappingTablePage(uint8_t* pg, uint32_t s, uint32_t j, uint32_t page) {
    const tImage& im = mImage[j];
    const uint32_t e = m_mainarea_sz_bytes / 4;
    if ((im.attribute & kAttrTableAtPage1) && page == 0) return true;
    const uint64_t q = (im.attribute & kAttrTableAtPage1) ? page - 1 : page;
    if (q * e >= im.blockCount) return true;
    for (uint64_t t = q * e; t < q * e + e && t < im.blockCount; ++t) {
        const uint64_t logical = uint64_t(im.startBlock) + 1 + t;
        const uint32_t v = logical < m_dev_blocks ? m_dwBlockIdx[s][logical] : kNone;
        Put32(pg + 4 * (t - q * e), v);
    }
    return false;
}

void BBMgr_MTK_WCT_V310::MakeSpacePage(uint8_t* pg, uint32_t s) {
    const uint32_t ppb = m_pages_per_blk;
    auto W = [&](uint32_t w, uint32_t v) { Put32(pg + 4 * w, v); };
    for (uint32_t w = 32; w < 36; ++w) W(w, kNone);
    if (m_uImageIdx >= 0 && uint32_t(m_uImageIdx) < m_codeImageCnt) {
        W(32, m_codeRange[s][m_uImageIdx].startPage / ppb);
        W(33, m_codeRange[s][m_uImageIdx].lastPage / ppb);
    }
    const uint32_t last = m_codeImageCnt - 1;
    if (mImage[last].attribute & kAttrBImage) {
        W(34, m_codeRange[s][last].startPage / ppb);
        W(35, m_codeRange[s][last].lastPage / ppb);
    }
    for (uint32_t m = 0; m < 20; ++m) {
        const uint32_t img = m + 1;
        if (img >= m_codeImageCnt || (mImage[img].attribute & (kAttrBImage | kAttrUImage)))
            continue;
        const uint32_t w = m < 10 ? 2 + 3 * m : 6 + 3 * m;
        const tRange& r = m_codeRange[s][img];
        W(w, r.startPage / ppb);
        W(w + 1, r.lastPage / ppb);
        W(w + 2, mImage[img].maxBlocks != 0 ? r.startPage / ppb + mImage[img].maxBlocks - 1
                                            : r.lastPage / ppb);
    }
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += Get32(pg + 4 * w);
    W(67, sum);
}

// Composes socket s's page into m_pWorkPage (main bytes then spare, as the
// IM file holds pages); false when the socket programs the IM page as is.
bool BBMgr_MTK_WCT_V310::PagePatch(uint32_t s, uint32_t block, uint32_t page,
                                   const uint8_t* imPage) {
    const uint32_t ppb = m_pages_per_blk;
    auto copy = [&] { std::memcpy(m_pWorkPage, imPage, m_page_sz_bytes); };
    auto P = [&](uint32_t off, uint32_t v) { Put32(m_pWorkPage + off, v); };
    const tImage& boot0 = mBootImage[0];
    if (boot0.blockCount > 0 && block == boot0.startBlock && page == 1) {
        copy();
        P(0x0C, m_bootRegionPage[s]);
        P(0x10, m_mainRegionPage[s]);
        for (uint32_t k = 1; k < m_bootImageCnt; ++k) {
            const uint32_t at = 0x14 + 20 * (k - 1);
            if (at + 16 > m_mainarea_sz_bytes) break;
            P(at + 8, m_bootRange[s][k].startPage);
            P(at + 12, m_bootRange[s][k].endPage);
        }
        return true;
    }
    if (m_codeImageCnt > 0 && mImage[0].blockCount > 0 && block == mImage[0].startBlock) {
        if (page == 0) {
            copy();
            P(0x40, m_cbrStartBlk[s]);
            return true;
        }
        if (page == 2) {
            copy();
            P(0x14, m_cbrPrevBlk[s]);
            P(0x18, m_cbrStartBlk[s]);
            P(0x1C, m_cbrEndBlk[s]);
            const uint32_t n = (mImage[m_codeImageCnt - 1].attribute & kAttrBImage)
                                   ? m_codeImageCnt - 1
                                   : m_codeImageCnt;
            for (uint32_t j = 1; j < n; ++j) {
                if (mImage[j].attribute & kAttrUImage) continue;
                if (0x28 + 16 * j + 4 > m_mainarea_sz_bytes) break;
                P(0x24 + 16 * j, m_codeRange[s][j].startPage);
                P(0x28 + 16 * j, m_codeRange[s][j].endPage);
            }
            return true;
        }
        if (page == 3) {
            copy();
            MakeSpacePage(m_pWorkPage, s);
            return true;
        }
    }
    for (uint32_t j = 1; j < m_codeImageCnt; ++j) {
        if (!(mImage[j].attribute & (kAttrTable | kAttrRotate)) || block != mImage[j].startBlock ||
            mImage[j].blockCount == 0)
            continue;
        copy();
        return !MakeMappingTablePage(m_pWorkPage, s, j, page);
    }
    const uint32_t n = m_fsRegionBytes[s][block];
    if (n > 0 && m_pageFs != kNone && page < (n + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) {
        const tRegionHeader& h = m_fsRegionHdr[m_pageFs][m_pageRegion];
        uint32_t regionStart = mFSImage[m_pageFs].startBlock;
        for (uint32_t r = 0; r < m_pageRegion; ++r)
            regionStart += uint32_t(RegionLength(m_fsRegionHdr[m_pageFs][r]));
        const uint32_t first = regionStart + h.hdrBlocks();
        const uint64_t at = uint64_t(block - first) * ppb + page;
        std::memcpy(m_pWorkPage, m_fsRegionData[s][m_pageFs][m_pageRegion] + at * m_page_sz_bytes,
                    m_page_sz_bytes);
        return true;
    }
    return false;
}

void BBMgr_MTK_WCT_V310::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint8_t* imPage = data[0];
    if (block == 0) {
        std::memset(m_pSharedPage, 0xFF, m_page_sz_bytes);
        if (page == 0) {
            const size_t fit = m_remarkLength;
            std::memcpy(m_pSharedPage, m_remarkPattern, fit);
            if (m_dev_word_size == 2)
                for (size_t i = 0; i + 1 < fit + (fit & 1); i += 2)
                    std::swap(m_pSharedPage[i], m_pSharedPage[i + 1]);
            Put16(m_pSharedPage + BI_OFFSET[1], GOOD_BI[1]);
        }
        mode = DATA_MODE_SHARED;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pSharedPage;
        return;
    }
    if (page == 0) {
        m_pageFs = m_pageRegion = kNone;
        bool anyFs = false;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) anyFs |= m_fsRegionBytes[s][block] != 0;
        if (anyFs) {
            for (uint32_t f = 0; f < m_fsImageCnt && m_pageFs == kNone; ++f) {
                const tImage& im = mFSImage[f];
                if (block < im.startBlock || block >= im.startBlock + im.blockCount) continue;
                uint32_t regionStart = im.startBlock;
                for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r) {
                    const tRegionHeader& h = m_fsRegionHdr[f][r];
                    const uint32_t first = regionStart + h.hdrBlocks();
                    if (block >= first && block < first + MapDataBlocks(h)) {
                        m_pageFs = f;
                        m_pageRegion = r;
                        dbgprintf("PageDataGet disk %d region %d\n", int(f), int(r));
                        break;
                    }
                    regionStart += uint32_t(RegionLength(h));
                }
            }
            if (m_pageFs == kNone)
                ErrorRaise(host_error::kSetting, 1061, kFile, "Algo logic error!.\n");
        }
    }
    ConvertFormat(m_pSharedPage, imPage);
    mode = DATA_MODE_SHARED;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = m_pSharedPage;
        if (!PagePatch(s, block, page, imPage)) continue;
        ConvertFormat(m_pPageBuf[s], m_pWorkPage);
        SectorCode(m_pPageBuf[s]);
        data[s] = m_pPageBuf[s];
        mode = DATA_MODE_PER_SKT;
    }
}

// ---- the re-mark scan ------------------------------------------------------

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int index, int, int& page, uint16_t* compData,
                                         uint16_t* compMask) {
    const uint32_t k = uint32_t(index) % 2;
    page = index / 2;
    const uint32_t at = BI_OFFSET[k] / m_dev_word_size;
    // Pass 0 also compares every other word of the page with the erased
    // value (the factory-mark check of BB_MarkAnalyzePageResult).
    if (k == 0 && (m_data_width == 8 || m_data_width == 16)) {
        const uint32_t words = m_page_sz_bytes / m_dev_word_size;
        for (uint32_t w = 0; w < words; ++w) {
            compData[w] = m_data_width == 8 ? 0x00FF : 0xFFFF;
            compMask[w] = m_data_width == 8 ? 0xFF00 : 0x0000;
        }
    }
    if (m_data_width == 8) {
        compData[at] = uint8_t(GOOD_BI[k]);
        compData[at + 1] = uint8_t(GOOD_BI[k] >> 8);
        compMask[at] = compMask[at + 1] = 0xFF00;
    } else if (m_data_width == 16) {
        compData[at] = GOOD_BI[k];
        compMask[at] = 0;
    } else {
        ErrorRaise(host_error::kSetting, 1184, kFile, "Unsupported data width");
    }
    return 1;
}

int BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int index, int block, uint16_t* result) {
    if (block < 0 || uint32_t(block) >= m_dev_blocks)
        ErrorRaise(host_error::kSetting, 1203, kFile, "Parament Error");
    const uint32_t k = uint32_t(index) % 2;
    uint16_t r = 0;
    if (m_data_width == 8)
        r = uint16_t(result[512] & result[513]);
    else if (m_data_width == 16)
        r = result[256];
    else
        ErrorRaise(host_error::kSetting, 1216, kFile, "Unsupported data width");
    m_biMismatch[k][block] = uint8_t(r);
    if (k == 0) {
        // Pass 0 compares the whole page with the erased value: a socket
        // whose page differs at the first spare word alone holds a factory
        // mark on a block nothing was written to. Its indicator reads as
        // good, but the block stays bad.
        const uint32_t words = m_page_sz_bytes / m_dev_word_size;
        const uint32_t markAt = m_mainarea_sz_bytes / m_dev_word_size;
        uint32_t elsewhere = 0;
        for (uint32_t w = 0; w < words; ++w)
            if (w != markAt) elsewhere |= result[w];
        m_factoryMarked[block] = uint8_t(result[markAt] & ~elsewhere);
    }
    return r;
}

bool BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(uint8_t* map) {
    int state[MAX_SOCKET_NUM] = {2, 2, 2, 2};
    bool fresh = false;
    bool active[MAX_SOCKET_NUM] = {};
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_flashprogapi_p->DUTStateGet(uint16_t(4 - s)) != 1) {
            dbgprintf("Socket %d is not active !\n", int(4 - s));
            continue;
        }
        active[s] = true;
        bool found = false;
        for (uint32_t b = m_dev_blocks; b-- > 0 && !found;) {
            // A factory-bad block above the re-mark block holds no indicator.
            if (m_factoryMarked[b] & (1u << s)) continue;
            if (!(m_biMismatch[0][b] & (1u << s))) {
                state[s] = 3;
                fresh = true;
                found = true;
            } else if (!(m_biMismatch[1][b] & (1u << s))) {
                m_biMismatch[0][b] = uint8_t(m_biMismatch[0][b] & ~(1u << s));
                state[s] = 4;
                found = true;
            }
        }
        if (!found) {
            const std::string text = TextFormat(
                "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket "
                "%d\n",
                int(4 - s));
            m_flashprogapi_p->EvtLogPost(text.c_str());
            fresh = true;
        }
    }
    if (!fresh && map != nullptr)
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            map[b] = uint8_t(m_biMismatch[0][b] | m_factoryMarked[b]);
    bool anyNew = false;
    uint32_t reprogram = 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!active[s]) continue;
        if (state[s] == 2)
            dbgprintf("we are exception here,Exception of disable re-program socket %d\n", int(s));
        anyNew |= state[s] == 3;
        if (state[s] == 4) reprogram |= 1u << s;
    }
    if (anyNew && reprogram != 0) {
        const std::string text =
            TextFormat("BYTE %d will to disable re-program ones\n", int(reprogram));
        m_flashprogapi_p->EvtLogPost(text.c_str());
        if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::PROGRAM, uint8_t(reprogram), 0, 1) == 0)
            dbgprintf("Exception\n ");
    }
    return !fresh;
}
