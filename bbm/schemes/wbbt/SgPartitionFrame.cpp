#include "bbm/schemes/wbbt/SgPartitionFrame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/mtdbbt/FactoryMarkScan.h"
#include "bbm/schemes/wbbt/PartitionGaps.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr auto kFailOp = AlgorithmTypes::READ;

// Header bytes of a table page that are zero before the fields go in.
constexpr uint32_t kHeaderZeroFirst = 31;
constexpr uint32_t kHeaderZeroV2 = 64;
// The bitmap size of the first form's header, a constant.
constexpr uint32_t kBitmapSizeFirst = 0x200;
// The only page size the table layouts take.
constexpr uint32_t kTablePageWords = 2048;
// The protected BCH-18 page: two sectors of 1024 data and 32 parity bytes.
constexpr uint32_t kBch18PageBytes = 2112;
constexpr uint32_t kBch18ParityBytes = 32;
// The table pages the read-back looks at: pages 0 and 1 of the two last blocks.
constexpr int kTableScanPages = 4;

BBMgr_MPFBase::Texts FrameTexts(const char* className) {
    return {.className = className,
            .fileName = className,
            .limitLine = "Not enough blocks in partition %d on DUT%d \n"};
}

}  // namespace

BBMgr_SgPartitionFrame::BBMgr_SgPartitionFrame(BBM_SCHEME_CTOR_PARAMS, const SgFrameConfig& config)
    : BBMgr_MPFBase(BBM_SCHEME_CTOR_ARGS, FrameTexts(config.className), config.partitions),
      SgBbtTable(m_dev_word_size * m_page_size, m_dev_word_size * m_spare_size, m_pages_per_blk),
      m_config(config),
      m_szMsgBuf{},
      m_szBBInfoMsgBuf{},
      m_dwHardwareECC(0),
      m_dwPartAttribute(config.partitions, 0),
      m_dwPartGap(config.partitions, 0),
      m_bMainBBTFound{},
      m_bMirrorBBTFound{},
      m_pBBInfo(nullptr),
      m_iBBTPageIndex(-1),
      m_dwBBTFoundBlock{} {
    if (m_config.geometryCheck) {
        if (m_page_size != kTablePageWords)
            ErrorRaise(host_error::kSetting, __LINE__, m_config.className,
                       "Not supported NAND GEOMETRY ");
        m_bbmark_offset = 48;
    }
}

BBMgr_SgPartitionFrame::~BBMgr_SgPartitionFrame() {
    if (m_pBBInfo != nullptr) m_flashprogapi_p->MemFree(m_pBBInfo);
    m_pBBInfo = nullptr;
}

void BBMgr_SgPartitionFrame::Post(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(m_szMsgBuf, sizeof m_szMsgBuf, fmt, args);
    va_end(args);
    m_flashprogapi_p->EvtLogPost(m_szMsgBuf);
}

// ---- Initialize ---------------------------------------------------------------------------------

void BBMgr_SgPartitionFrame::Initialize() {
    BadBlockMgr::Initialize();
    const uint32_t n = m_dev_blocks;

    if (m_config.hardwareEcc) {
        m_dwHardwareECC = 0;
        SFValueGetPrivate("Hardware ECC", &m_dwHardwareECC, __LINE__, m_config.className);
        Post("ECC config for BBT %d \n", int(m_dwHardwareECC));
    }
    if (m_config.v2) {
        if (m_pBBInfo == nullptr) {
            m_pBBInfo = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(n));
            if (m_pBBInfo == nullptr)
                Error553(__LINE__, "No enough memory for the bad block information");
            std::memset(m_pBBInfo, 0, n);
        }
        if (m_mainarea_sz_bytes < (2 * n) / 8) {
            Post("Current only support BBT 1 page,Device block is %d, page main area size is %d\n",
                 int(n), int(m_mainarea_sz_bytes));
            ErrorRaise(host_error::kSetting, __LINE__, m_config.className, m_szMsgBuf);
        }
        // The protected table page is two sectors of 1024 + 32 bytes.
        if (m_config.tablePages != 0 && m_dwPageBytes != kBch18PageBytes)
            Error553(__LINE__, Format("Unexpected setting for BB: a page of %u bytes (the "
                                      "protected table page has %u bytes)",
                                      unsigned(m_dwPageBytes), unsigned(kBch18PageBytes)));
    }

    PartitionNamesForm("QMP", 1);
    PartitionSettingsRead();
    if (!m_config.v2) FirstFormChecksAndFlags();
    // The partitions must lie inside their ranges and apart from each
    // other: the walk places Start .. End only, and two partitions that
    // share blocks would put two logical blocks on one.
    LayoutSizeCheck(0);
    LayoutOverlapCheck();

    if (m_config.v2) {
        V2MapsAllocate();
        GapFlags();
    } else {
        MapsAllocate();
        for (uint32_t b = 0; b < n; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
        for (uint32_t j = 0; j < m_num_partitions; ++j) {
            if (!IsPartitionUsed(j)) continue;
            for (uint32_t l = 0; l < m_dwPartLength[j]; ++l)
                m_flashprogapi_p->BlockFlagSet(1, m_dwPartStart[j] + l, 1);
        }
    }
    if (m_config.flagTopBlocks && n >= 2) {
        m_flashprogapi_p->BlockFlagSet(1, n - 1, 1);
        m_flashprogapi_p->BlockFlagSet(1, n - 2, 1);
    }
    m_flashprogapi_p->BlockFlagsUpdate();
    // Image data in the blocks the flags leave out are named.
    ImageLeftOutPost();

    if (m_config.workSpace) {
        void* ws = nullptr;
        const uint32_t size = m_flashprogapi_p->WorkSpaceGet(&ws);
        m_pWorkSpace = static_cast<uint8_t*>(ws);
        if (m_pWorkSpace == nullptr || size < WorkSpaceNeeded()) {
            if (m_config.v2) {
                ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, m_config.className,
                           "Work Space not large enough, check Database !!!");
            }
            std::strncat(m_szMsgBuf, "Work Space not large enough, check Database !!!",
                         sizeof m_szMsgBuf - std::strlen(m_szMsgBuf) - 1);
            ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, m_config.className, m_szMsgBuf);
        }
    }
    for (auto& f : m_bMainBBTFound) f = 0;
    for (auto& f : m_bMirrorBBTFound) f = 0;
}

void BBMgr_SgPartitionFrame::PartitionSettingsReadMore(uint32_t j) {
    const std::string name = Format("QMP Partition %u Attribute", unsigned(j + 1));
    m_dwPartAttribute[j] = 0;
    SFValueGetPrivate(name.c_str(), &m_dwPartAttribute[j], __LINE__, m_config.className);
}

// The first form's own checks of a partition in use, in partition order.
void BBMgr_SgPartitionFrame::FirstFormChecksAndFlags() {
    const uint32_t n = m_dev_blocks;
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const uint32_t start = m_dwPartStart[j];
        const uint32_t end = start + m_dwPartLength[j];
        if (int32_t(start) < 0 || start > n)
            Error553(__LINE__, "Partition Start Address is invalid value.");
        if (int32_t(end) < 0 || end > n || end < start)
            Error553(__LINE__, "Partition Length is invalid value.");
    }
}

void BBMgr_SgPartitionFrame::V2MapsAllocate() {
    for (auto& map : m_dwBlockMap) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * m_dev_blocks));
        if (map == nullptr)
            ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, m_config.className,
                       "No engoht memory for m_dwBlockMap\n");
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = NOT_MAPPED;
    }
}

// The gaps of the partitions' data get program flag 0 (PartitionGaps.h);
// other layouts are refused.
void BBMgr_SgPartitionFrame::GapFlags() {
    const std::string refused = partgaps::GapFlagsApply(
        m_flashprogapi_p, m_dev_blocks, m_num_partitions, m_dwPartStart.data(),
        m_dwPartLength.data(), m_dwPartGap.data(), "QMP");
    if (!refused.empty()) Error553(__LINE__, refused);
}

// ---- Placement and tables ------------------------------------------------------------------------

void BBMgr_SgPartitionFrame::NewDevicesNotify() {
    BBMgr_MPFBase::NewDevicesNotify();
    for (auto& b : m_dwBBTFoundBlock) b = 0;
    if (m_config.tablePages != 0) TablesReset(m_config.v2 ? kHeaderZeroV2 : kHeaderZeroFirst);
}

int BBMgr_SgPartitionFrame::BadBlocksReadNotify() {
    const int r = BBMgr_MPFBase::BadBlocksReadNotify();
    if (r != 0) return r;
    if (m_config.topBlocks) {
        TopBlocksPlace();
        TableReachCheck();
    }
    if (m_config.tablePages != 0) {
        const uint32_t sizeField = m_config.v2 ? (2 * m_dev_blocks) / 8 : kBitmapSizeFirst;
        const Protection protection = m_config.v2            ? PROTECT_BCH18
                                      : m_dwHardwareECC == 0 ? PROTECT_HAMMING
                                                             : PROTECT_NONE;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            TablesCompose(s, m_bad_blk_list[s], m_bad_blk_list[s] != nullptr ? m_bad_blk_cnt[s] : 0,
                          sizeField, protection);
    }
    return 0;
}

void BBMgr_SgPartitionFrame::TopBlocksPlace() {
    const uint32_t n = m_dev_blocks;
    if (n < 2) return;
    for (uint32_t j : {n - 1, n - 2}) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t t = TopGoodBlock(m_bad_blk_list[s], m_bad_blk_cnt[s], j, n);
            m_dwTopGoodBlock[s] = t;
            if (m_dwBlockMap[s] != nullptr) m_dwBlockMap[s][j] = t;
        }
    }
}

// A programmed partition block that the walk put on the block of a
// programmed top block would be written twice: the socket fails.
void BBMgr_SgPartitionFrame::TableReachCheck() {
    const uint32_t n = m_dev_blocks;
    if (n < 2) return;
    bool topFlagged[2];
    for (uint32_t t = 0; t < 2; ++t)
        topFlagged[t] = m_flashprogapi_p->BlockFlagGet(1, n - 1 - t) != 0;
    std::vector<bool> flagged(n);
    for (uint32_t b = 0; b < n; ++b) flagged[b] = m_flashprogapi_p->BlockFlagGet(1, b) != 0;
    const uint16_t active = ActiveDUTMaskGet();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        if (!(active & (1u << s)) || map == nullptr) continue;
        bool reached = false;
        uint32_t at = 0;
        for (uint32_t j = 0; j < m_num_partitions && !reached; ++j) {
            if (!IsPartitionUsed(j)) continue;
            for (uint32_t l = 0; l < m_dwPartLength[j] && !reached; ++l) {
                const uint32_t k = m_dwPartStart[j] + l;
                if (k >= n - 2 || !flagged[k]) continue;
                for (uint32_t t = 0; t < 2; ++t)
                    if (topFlagged[t] && map[k] == map[n - 1 - t] && map[k] != NOT_MAPPED) {
                        reached = true;
                        at = map[k];
                    }
            }
        }
        if (!reached) continue;
        Post("Partition data reach the bad block table block %d on DUT%d \n", int(at),
             int(SocketNumChange(s + 1)));
        m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1);
    }
}

void BBMgr_SgPartitionFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                         uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    const uint32_t n = m_dev_blocks;
    if (m_config.tablePages == 0 || block + 2 < n || page >= m_config.tablePages ||
        m_pWorkSpace == nullptr) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        return;
    }
    mode = DATA_MODE_PER_SKT;
    const uint32_t copy = block == n - 1 ? 0 : 1;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = RegionPage(s, COPY_PAGES * copy + page % COPY_PAGES);
}

// ---- Table read-back ------------------------------------------------------------------------

int BBMgr_SgPartitionFrame::BB_QueryStyle() {
    return m_config.readBack ? int(BBMARK_TABLE) : int(BBMARK_DEFAULT);
}

int BBMgr_SgPartitionFrame::BB_InitialHandleBBMark() {
    m_ownPages.Reset(m_dev_blocks);
    if (!m_config.v2) return BBMgr_MPFBase::BB_InitialHandleBBMark();
    m_iBBTPageIndex = -1;
    if (m_pBBInfo != nullptr) std::memset(m_pBBInfo, 0, m_dev_blocks);
    for (auto& f : m_bMainBBTFound) f = 0;
    for (auto& f : m_bMirrorBBTFound) f = 0;
    return 1;
}

bool BBMgr_SgPartitionFrame::MarkScanWanted() const {
    return m_config.v2 && m_config.readBack && m_config.tablePages != 0;
}

int BBMgr_SgPartitionFrame::BB_TableGetNumPages() {
    if (!m_config.tableOps) return BBMgr_MPFBase::BB_TableGetNumPages();
    return MarkScanWanted() ? markscan::NumPages(kTableScanPages, m_dev_blocks) : kTableScanPages;
}

int BBMgr_SgPartitionFrame::BB_TableQueryPage(int pageIndex, int& block, int& page) {
    if (!m_config.tableOps) return BBMgr_MPFBase::BB_TableQueryPage(pageIndex, block, page);
    if (pageIndex >= kTableScanPages && MarkScanWanted())
        return markscan::Query(pageIndex, kTableScanPages, m_dev_blocks, block, page) ? 1 : 0;
    if (pageIndex < 0 || pageIndex >= kTableScanPages) return 0;
    block = int(m_dev_blocks) - 1 - pageIndex / 2;
    page = pageIndex % 2;
    return 1;
}

int BBMgr_SgPartitionFrame::BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) {
    if (!m_config.tableOps) return BBMgr_MPFBase::BB_TableAnalyzeResult(pageIndex, data);
    if (pageIndex >= kTableScanPages && MarkScanWanted()) return MarkPageAnalyze(pageIndex, data);
    if (pageIndex < 0 || pageIndex >= kTableScanPages) return 0;
    const uint32_t n = m_dev_blocks;
    const uint16_t active = ActiveDUTMaskGet() & 0xFF;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] != 0 || data[s] == nullptr) continue;
        const uint16_t* e = data[s];
        if (pageIndex == 0 || pageIndex == 2) {
            if (e[0] == 0x42 && e[1] == 0x42 && e[2] == 0x54 && e[3] == 0x00)
                (pageIndex == 0 ? m_bMainBBTFound : m_bMirrorBBTFound)[s] = 1;
            continue;
        }
        if ((pageIndex == 1 && m_bMainBBTFound[s] != 1) ||
            (pageIndex == 3 && m_bMirrorBBTFound[s] != 1))
            continue;
        // The bitmap lies in the main area; every block it records bad,
        // the two top blocks included, stays bad.
        for (uint32_t j = 0; j < m_mainarea_sz_bytes && 8 * j < 2 * n; ++j) {
            const uint16_t v = e[j];
            if (v == 0xFF) continue;
            for (uint32_t k = 0; k < 4; ++k) {
                if ((v >> (2 * k)) & 0x3) continue;
                const uint32_t b = 4 * j + k;
                if (b < n && m_pBBInfo != nullptr) m_pBBInfo[b] = uint8_t(m_pBBInfo[b] | (1u << s));
            }
        }
        m_dwBBTFoundBlock[s] = n - 1 - uint32_t(pageIndex) / 2;
        m_iBBTPageIndex = pageIndex;
    }
    return active != 0 ? 1 : 0;
}

// A mark page of the scan past the table pages: on every socket whose table
// was read, a marked block is bad, unless the mark position holds the code
// byte of a table page the scheme composed there. Without a table on any
// socket the scan ends.
int BBMgr_SgPartitionFrame::MarkPageAnalyze(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) {
    int block = 0, page = 0;
    if (!markscan::Query(pageIndex, kTableScanPages, m_dev_blocks, block, page)) return 0;
    const uint16_t active = ActiveDUTMaskGet() & 0xFF;
    const uint32_t markAt = GetBadBlockMarkOffset();
    const uint16_t mask = m_dev_word_size == 2 ? 0xFFFF : 0x00FF;
    bool any = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] == 0 || data[s] == nullptr) continue;
        any = true;
        const uint16_t* v = data[s];
        if (page == 0)
            m_bMarkScanTableBlock[s] = v[0] == 0x42 && v[1] == 0x42 && v[2] == 0x54 && v[3] == 0x00;
        // A table page of the scheme's, its code's own byte at the mark
        // position: the block is the scheme's to judge, not the mark scan's.
        const bool own = m_bMarkScanTableBlock[s] && uint32_t(page) < m_config.tablePages &&
                         markAt < m_spare_size && TableCodeAtMark(v, markAt);
        if (own && page == 0) m_ownPages.Note(uint32_t(block), s);
        if (markAt >= m_spare_size || !markscan::MarkAt(v + m_page_size, markAt, mask)) continue;
        if (own) continue;
        if (m_pBBInfo != nullptr) m_pBBInfo[block] = uint8_t(m_pBBInfo[block] | (1u << s));
    }
    return any ? 1 : 0;
}

// A protected page read back (one value per byte) and the same page
// protected again from its data bytes: what the scheme composes from them.
bool BBMgr_SgPartitionFrame::ProtectedPageRebuild(const uint16_t* values, std::vector<uint8_t>& read,
                                                  std::vector<uint8_t>& page) {
    if (m_dwPageBytes != kBch18PageBytes || m_dev_word_size != 1) return false;
    read.assign(m_dwPageBytes, 0xFF);
    page.assign(m_dwPageBytes, 0xFF);
    markscan::PageBytes(values, m_dwPageBytes, 1, read.data());
    // The page before protection: the two data halves side by side.
    const uint32_t half = kBch18PageBytes / 2 - kBch18ParityBytes;
    std::memcpy(page.data(), read.data(), half);
    std::memcpy(page.data() + half, read.data() + half + kBch18ParityBytes, half);
    GenEccReConstruct(page.data());
    return true;
}

// Whether the byte at spare offset markAt of a protected table page read
// back is the page code's own byte there.
bool BBMgr_SgPartitionFrame::TableCodeAtMark(const uint16_t* values, uint32_t markAt) {
    std::vector<uint8_t> read, page;
    if (!ProtectedPageRebuild(values, read, page)) return false;
    const uint32_t at = m_dwMainBytes + markAt;
    return at < m_dwPageBytes && page[at] == read[at];
}

// Whether a page read back is a whole protected page: every parity byte
// is its data's.
bool BBMgr_SgPartitionFrame::ProtectedPageWhole(const uint16_t* values) {
    std::vector<uint8_t> read, page;
    return ProtectedPageRebuild(values, read, page) && read == page;
}

bool BBMgr_SgPartitionFrame::BB_GetBadBlockInfo(uint8_t* badBlockInfo) {
    if (!m_config.tableOps) return BBMgr_MPFBase::BB_GetBadBlockInfo(badBlockInfo);
    if (badBlockInfo == nullptr || m_iBBTPageIndex == -1 || m_pBBInfo == nullptr) return false;
    const uint16_t active = ActiveDUTMaskGet() & 0xFF;
    // The mixed-gang rule judges the devices as they were at power-up, not
    // the tables this job has just written (the power-down re-check).
    for (uint32_t s = 0; s < MAX_SOCKET_NUM && !m_recheck_scan; ++s) {
        if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] != 0) continue;
        std::snprintf(m_szBBInfoMsgBuf, sizeof m_szBBInfoMsgBuf,
                      "Fresh and Reprogram devices are mixed %x", unsigned(m_iBBTPageIndex));
        m_flashprogapi_p->EvtLogPost(m_szBBInfoMsgBuf);
        m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0x4242, 1);
    }
    std::memcpy(badBlockInfo, m_pBBInfo, m_dev_blocks);
    return true;
}
