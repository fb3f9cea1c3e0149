// BBMgr_MTK_WCT_V310: "MTK WCT/SE2/CS5 Style V310" (232), the class and the
// IM file's records its files share: BBMgr_MTK_WCT_V310.cpp reads and checks
// the IM file, BBMgr_MTK_WCT_V310_Place.cpp places each socket's images,
// BBMgr_MTK_WCT_V310_Pages.cpp composes the pages and scans the re-mark
// block's indicator.
#pragma once
#include <cstdint>
#include <string>

#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace mtk::v310 {

inline constexpr const char* kFile = "BBMgr_MTK_WCT_V310";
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
inline uint16_t GOOD_BI[2] = {0xFFFF, 0x1234};
inline constexpr uint32_t BI_OFFSET[2] = {512, 512};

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
    // Two compare passes of page 0 (the indicator), then one of page 1 and
    // one of the block's last page at the device's mark position.
    int BB_MarkGetNumPages(int) override { return 4; }
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* compData,
                         uint16_t* compMask) override;
    int BB_MarkAnalyzePageResult(int index, int block, uint16_t* compResult) override;
    bool BB_GetBadBlockInfo(uint8_t* map) override;
    // On devices this scheme programmed before, the device's mark position
    // (the first spare byte) lies inside sector data: a block the scheme
    // wrote is its own, unless every mark page shows a mark there.
    uint8_t BB_OwnPagesMask(uint32_t block) override;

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
    // Per block, the sockets whose page 0 holds data other than at the mark
    // position (a block a job wrote), and those in which pages 0, 1 and the
    // last page each carry a mark: a lone 0x00 at the mark position, the
    // byte after it not 0x00 (sector data of zeros is no mark).
    uint8_t* m_written = nullptr;
    uint8_t* m_markedPages = nullptr;
    // The re-mark scan decided the blocks' states (every active socket held
    // a device this scheme programmed).
    bool m_tableDecided = false;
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

}  // namespace mtk::v310
