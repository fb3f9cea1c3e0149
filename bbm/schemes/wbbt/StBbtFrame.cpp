#include "bbm/schemes/wbbt/StBbtFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

// The protected BCH-18 page: two sectors of 1024 data and 32 parity bytes.
constexpr uint32_t kProtectedMain = 2048;
constexpr uint32_t kProtectedPage = 2112;
// The table block's signature and version in the spare area, and the HCC
// block marker (0x85190320, 0x08000000, most significant byte first).
constexpr uint32_t kSpareSignatureAt = 12;
constexpr uint32_t kSpareVersionAt = 16;
constexpr uint8_t kHccMarker[8] = {0x85, 0x19, 0x03, 0x20, 0x08, 0x00, 0x00, 0x00};
constexpr uint32_t kMarkerEnd = kSpareSignatureAt + sizeof kHccMarker;
constexpr uint32_t kToolsLength = 22;
constexpr uint32_t kBootRun = 6;
constexpr uint32_t kTableAreaBlocks = 4;
constexpr uint32_t kTableAreaBadMax = 2;

}  // namespace

BBMgr_StBbtFrame::BBMgr_StBbtFrame(BBM_SCHEME_CTOR_PARAMS, const SgFrameConfig& frame,
                                   const StTableConfig& table)
    : BBMgr_SgPartitionFrame(BBM_SCHEME_CTOR_ARGS, frame),
      m_table(table),
      m_dwBBTSigOffset(0),
      m_pHostBlockFlags(nullptr) {}

BBMgr_StBbtFrame::~BBMgr_StBbtFrame() {
    if (m_pHostBlockFlags != nullptr) m_flashprogapi_p->MemFree(m_pHostBlockFlags);
    m_pHostBlockFlags = nullptr;
}

void BBMgr_StBbtFrame::HeaderWrite(uint8_t* page, bool main, const char* tools) {
    std::memcpy(page, mtdbbt::Signature(main), 4);
    page[4] = mtdbbt::kVersion;
    page[5] = page[6] = page[7] = 0;
    std::memset(page + 8, 0x10, 8);
    std::memset(page + 16, 0x20, 4);
    std::memset(page + 20, 0, kToolsLength);
    if (tools != nullptr)
        std::memcpy(page + 20, tools, std::min<size_t>(std::strlen(tools), kToolsLength));
}

// ---- Initialize ---------------------------------------------------------------------------------

void BBMgr_StBbtFrame::Initialize() {
    BBMgr_SgPartitionFrame::Initialize();
    if (m_table.layout != StTableConfig::SPARE_SIGNATURE) {
        // The table pages carry the two-sector BCH-18 page code.
        if (m_dwMainBytes != kProtectedMain || m_dwPageBytes != kProtectedPage)
            Error553(__LINE__, Format("Unexpected setting for BB: a page of %u bytes (the "
                                      "protected table page has %u bytes)",
                                      unsigned(m_dwPageBytes), unsigned(kProtectedPage)));
    } else {
        if (m_dwSpareBytes < kMarkerEnd)
            Error553(__LINE__, Format("Unexpected setting for BB: a spare area of %u bytes (the "
                                      "table signature and the block marker need %u)",
                                      unsigned(m_dwSpareBytes), unsigned(kMarkerEnd)));
        SpareSettingsRead();
        HostFlagsTake();
    }
    if (m_table.layout != StTableConfig::HEADER_PAGES) WorkSpaceTake();
}

void BBMgr_StBbtFrame::SpareSettingsRead() {
    uint32_t spare = 0;
    SFValueGetPrivate("Spare area size in data file", &spare, __LINE__, Config().className);
    // The signature is compared in the page read back: it must lie in it.
    const uint64_t at = uint64_t(spare) + m_mainarea_sz_bytes;
    const uint64_t values = uint64_t(m_page_size) + m_spare_size;
    if (at + 4 > values)
        Error553(__LINE__, Format("Unexpected setting for BB: Spare area size in data file %u (the "
                                  "table signature would lie past the page)",
                                  unsigned(spare)));
    m_dwBBTSigOffset = uint32_t(at);
}

// Keeps the host's program flag of every block and flags every block: the
// device algorithm then visits all of them, and the scheme decides what a
// block the host left out receives.
void BBMgr_StBbtFrame::HostFlagsTake() {
    const uint32_t n = m_dev_blocks;
    if (m_pHostBlockFlags == nullptr) {
        m_pHostBlockFlags = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(n));
        if (m_pHostBlockFlags == nullptr)
            Error553(__LINE__, "No enough memory for the host block flags");
    }
    for (uint32_t j = 0; j < n; ++j) {
        m_pHostBlockFlags[j] = uint8_t(m_flashprogapi_p->BlockFlagGet(1, j));
        if (m_pHostBlockFlags[j] == 0) m_flashprogapi_p->BlockFlagSet(1, j, 1);
    }
    m_flashprogapi_p->BlockFlagsUpdate();
}

uint32_t BBMgr_StBbtFrame::WorkSpaceUsed() const {
    switch (m_table.layout) {
        case StTableConfig::HEADER_PAGES: return WorkSpaceNeeded();
        case StTableConfig::BLOCK_IMAGES: return 2 * MAX_SOCKET_NUM * m_dwBlockBytes;
        case StTableConfig::SPARE_SIGNATURE:
            return 2 * MAX_SOCKET_NUM * m_dwBlockBytes + 2 * m_dwPageBytes;
    }
    return 0;
}

// Two whole block images per socket (and the marker pages): the minimum of
// the layout, or more on devices with larger blocks.
void BBMgr_StBbtFrame::WorkSpaceTake() {
    void* ws = nullptr;
    const uint32_t size = m_flashprogapi_p->WorkSpaceGet(&ws);
    m_pWorkSpace = static_cast<uint8_t*>(ws);
    if (m_pWorkSpace == nullptr || size < m_table.workSpaceMin || size < WorkSpaceUsed()) {
        m_pWorkSpace = nullptr;
        ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, Config().className,
                   "Work Space not large enough, check Database !!!");
    }
}

// ---- Placement and tables ------------------------------------------------------------------------

void BBMgr_StBbtFrame::NewDevicesNotify() {
    BBMgr_SgPartitionFrame::NewDevicesNotify();
    for (auto& skip : m_markerSkip) skip.clear();
    if (m_pWorkSpace == nullptr) return;
    if (m_table.layout == StTableConfig::HEADER_PAGES)
        TablesReset(HEADER_ZERO_BYTES);
    else
        std::memset(m_pWorkSpace, 0xFF, WorkSpaceUsed());
}

bool BBMgr_StBbtFrame::Listed(uint32_t s, uint32_t block) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i)
        if (list[i].dwBlock == block) return true;
    return false;
}

int BBMgr_StBbtFrame::BadBlocksReadNotify() {
    // The framework's checks, the partitions' maps and the two top blocks.
    const int r = BBMgr_SgPartitionFrame::BadBlocksReadNotify();
    if (r != 0) return r;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_table.bootCheck) BootPartitionCheck(s);
        if (m_table.tableAreaText != nullptr) TableAreaCheck(s);
        if (m_table.layout == StTableConfig::SPARE_SIGNATURE) SparePlacement(s);
    }
    if (m_table.layout == StTableConfig::SPARE_SIGNATURE) {
        // The top blocks again over what the tails gave them; then the two
        // blocks under them stay in place unless a table or a bad block is there.
        TopPlace();
        const uint32_t n = m_dev_blocks;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM && n >= 2 * kTableAreaBlocks; ++s) {
            uint32_t* map = m_dwBlockMap[s];
            if (map == nullptr) continue;
            for (uint32_t m : {n - 3, n - 4})
                map[m] = (map[n - 1] == m || map[n - 2] == m || Listed(s, m)) ? 0 : m;
        }
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) MarkerOnce(s);
    }
    if (m_pWorkSpace == nullptr) return 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        switch (m_table.layout) {
            case StTableConfig::HEADER_PAGES: HeaderPagesCompose(s); break;
            case StTableConfig::BLOCK_IMAGES: BlockImagesCompose(s); break;
            case StTableConfig::SPARE_SIGNATURE: SpareTablesCompose(s); break;
        }
    }
    return 0;
}

// The first partition must offer six good blocks in a row to the boot
// loader (a partition without bad blocks passes whatever its size).
void BBMgr_StBbtFrame::BootPartitionCheck(uint32_t s) {
    if (!IsPartitionUsed(0)) return;
    const int64_t start = m_dwPartStart[0];
    const int64_t end = m_dwPartEnd[0];
    const BadBlkTable* list = m_bad_blk_list[s];
    bool any = false, run = false;
    int64_t prev = start - 1;
    for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i) {
        const int64_t b = list[i].dwBlock;
        if (b < start || b > end) continue;
        if (b - prev - 1 >= int64_t(kBootRun)) run = true;
        prev = b;
        any = true;
    }
    if (!any) return;
    if (end - prev >= int64_t(kBootRun)) run = true;
    if (!run) SocketFail(s, "Bootloader partition don't have six contiguous good blocks!");
}

// At most two of the device's last four blocks may be bad.
void BBMgr_StBbtFrame::TableAreaCheck(uint32_t s) {
    const uint32_t n = m_dev_blocks;
    const BadBlkTable* list = m_bad_blk_list[s];
    uint32_t count = 0;
    for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i)
        if (uint64_t(list[i].dwBlock) + kTableAreaBlocks >= n && list[i].dwBlock < n) ++count;
    if (count > kTableAreaBadMax) SocketFail(s, m_table.tableAreaText);
}

// The blocks without image data: each partition's tail follows its last
// image block on consecutive blocks up to End (0 beyond it, and 0 for a
// listed bad block, which gets no marker page); the blocks above the last
// partition up to the table area stay in place unless they are bad (0).
void BBMgr_StBbtFrame::SparePlacement(uint32_t s) {
    uint32_t* map = m_dwBlockMap[s];
    const uint32_t n = m_dev_blocks;
    if (map == nullptr || n < 2 * kTableAreaBlocks) return;
    int last = -1;
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        last = int(j);
        const uint64_t start = m_dwPartStart[j], end = m_dwPartEnd[j];
        const uint64_t length = m_dwPartLength[j];
        if (start + length > end || end >= n) continue;
        for (uint64_t e = start + length; e <= end; ++e) {
            // A partition without image data keeps its tail in place.
            uint64_t v = e;
            if (length != 0) {
                const uint64_t lastData = start + length - 1;
                v = uint64_t(map[lastData]) + (e - lastData);
            }
            map[e] = v > end || Listed(s, uint32_t(v)) ? 0 : uint32_t(v);
        }
    }
    const uint64_t from = uint64_t(m_dwPartEnd[last >= 0 ? uint32_t(last) : 0]) + 1;
    for (uint64_t m = from; m + kTableAreaBlocks < n; ++m)
        map[m] = Listed(s, uint32_t(m)) ? 0 : uint32_t(m);
}

// The physical block a logical block of socket entry s gets its pages on
// (the spare-signature layout: 0 names no block but for block 0), or
// NOT_MAPPED.
uint32_t BBMgr_StBbtFrame::MarkerTarget(uint32_t s, uint32_t logical) const {
    const uint32_t* map = m_dwBlockMap[s];
    if (map == nullptr || logical >= m_dev_blocks) return NOT_MAPPED;
    const uint32_t p = map[logical];
    if (p >= m_dev_blocks || (p == 0 && logical != 0)) return NOT_MAPPED;
    return p;
}

// A block the host left out gets the marker page alone. The placement rules
// may name one physical block for two such blocks (a partition's tail that
// runs into the blocks under the tables) or for one of them and a block
// with data: the marker page then goes there once, by the block with data
// or else by the lowest logical block; the others give that socket nothing.
void BBMgr_StBbtFrame::MarkerOnce(uint32_t s) {
    const uint32_t n = m_dev_blocks;
    std::vector<uint8_t>& skip = m_markerSkip[s];
    skip.assign(n, 0);
    if (m_pHostBlockFlags == nullptr || m_dwBlockMap[s] == nullptr) return;
    auto markerOnly = [&](uint32_t k) { return k + 2 < n && m_pHostBlockFlags[k] == 0; };
    std::vector<uint8_t> taken(n, 0);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t p = MarkerTarget(s, k);
        if (p != NOT_MAPPED && !markerOnly(k)) taken[p] = 1;
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t p = MarkerTarget(s, k);
        if (p == NOT_MAPPED || !markerOnly(k)) continue;
        if (taken[p] != 0) skip[k] = 1;
        taken[p] = 1;
    }
}

void BBMgr_StBbtFrame::TopPlace() {
    const uint32_t n = m_dev_blocks;
    for (uint32_t j : {n - 1, n - 2}) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t t = TopGoodBlock(m_bad_blk_list[s], m_bad_blk_cnt[s], j, n);
            m_dwTopGoodBlock[s] = t;
            if (m_dwBlockMap[s] != nullptr) m_dwBlockMap[s][j] = t;
        }
    }
}

// Main header, bitmap, mirror header, bitmap; every page protected.
void BBMgr_StBbtFrame::HeaderPagesCompose(uint32_t s) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* header = RegionPage(s, COPY_PAGES * copy);
        std::memset(header, 0xFF, COPY_PAGES * m_dwPageBytes);
        std::memset(header, 0x00, HEADER_ZERO_BYTES);
        HeaderWrite(header, copy == 0, m_table.tools);
    }
    const BadBlkTable* list = m_bad_blk_list[s];
    for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i) {
        const uint32_t b = list[i].dwBlock;
        if (b >= m_dev_blocks) continue;
        mtdbbt::MarkBad(RegionPage(s, 1), b);
        mtdbbt::MarkBad(RegionPage(s, 3), b);
    }
    for (uint32_t i = 0; i < REGION_PAGES; ++i) GenEccReConstruct(RegionPage(s, i));
}

// The main block image (bitmap in page 0, header in the last page), the
// mirror a copy of it with its own signature; both pages of each protected.
void BBMgr_StBbtFrame::BlockImagesCompose(uint32_t s) {
    uint8_t* main = BlockImage(s, 0);
    uint8_t* mirror = BlockImage(s, 1);
    const uint32_t lastAt = (m_pages_per_blk - 1) * m_dwPageBytes;
    std::memset(main, 0xFF, 2 * m_dwBlockBytes);
    const BadBlkTable* list = m_bad_blk_list[s];
    for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i)
        if (list[i].dwBlock < m_dev_blocks) mtdbbt::MarkBad(main, list[i].dwBlock);
    std::memset(main + lastAt, 0x00, HEADER_ZERO_BYTES);
    HeaderWrite(main + lastAt, true, m_table.tools);
    std::memcpy(mirror, main, m_dwBlockBytes);
    std::memcpy(mirror + lastAt, mtdbbt::kMirrorSignature, 4);
    for (uint8_t* image : {main, mirror}) {
        GenEccReConstruct(image);
        GenEccReConstruct(image + lastAt);
    }
}

// Bitmap in the main area of page 0, signature and version in its spare
// area; the mirror a copy with its own signature.
void BBMgr_StBbtFrame::SpareTablesCompose(uint32_t s) {
    uint8_t* main = BlockImage(s, 0);
    uint8_t* mirror = BlockImage(s, 1);
    std::memset(main, 0xFF, 2 * m_dwBlockBytes);
    const BadBlkTable* list = m_bad_blk_list[s];
    for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i)
        if (list[i].dwBlock < m_dev_blocks) mtdbbt::MarkBad(main, list[i].dwBlock);
    std::memcpy(main + m_dwMainBytes + kSpareSignatureAt, mtdbbt::kMainSignature, 4);
    main[m_dwMainBytes + kSpareVersionAt] = mtdbbt::kVersion;
    std::memcpy(mirror, main, m_dwBlockBytes);
    std::memcpy(mirror + m_dwMainBytes + kSpareSignatureAt, mtdbbt::kMirrorSignature, 4);
}

void BBMgr_StBbtFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                   uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    const uint32_t n = m_dev_blocks;
    const bool top = block + 2 >= n && block < n;
    // The whole table blocks come from the work space alone.
    if (m_table.layout == StTableConfig::BLOCK_IMAGES && top && page < m_pages_per_blk &&
        m_pWorkSpace != nullptr) {
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = BlockImage(s, block == n - 1 ? 0 : 1) + page * m_dwPageBytes;
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (m_pWorkSpace == nullptr || m_table.layout == StTableConfig::BLOCK_IMAGES) return;

    if (m_table.layout == StTableConfig::HEADER_PAGES) {
        if (!top || (page != 0 && page != HEADER_PAGE)) return;
        const uint32_t copy = block == n - 1 ? 0 : 1;
        mode = DATA_MODE_PER_SKT;
        uint8_t* image = data[0];
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (page == 0) {
                data[s] = RegionPage(s, 1);
                continue;
            }
            // An image that brings its own header keeps it.
            const bool own = image[0] != 0xFF;
            data[s] = own ? image : RegionPage(s, COPY_PAGES * copy);
            if (s == 0)
                dbgprintf("%s Signatures DUT%X  %x %x %x %x \n",
                          own ? "Using Pre-exiting" : "Adding", unsigned(s), data[s][0], data[s][1],
                          data[s][2], data[s][3]);
        }
        return;
    }

    // SPARE_SIGNATURE.
    if (top) {
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = BlockImage(s, block == n - 1 ? 0 : 1) + page * m_dwPageBytes;
        return;
    }
    if (block >= n) return;
    // A socket whose map gives block 0 for another block gets nothing there.
    bool skip[MAX_SOCKET_NUM];
    bool anySkip = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        skip[s] = (block != 0 && m_dwBlockMap[s] != nullptr && m_dwBlockMap[s][block] == 0) ||
                  (block < m_markerSkip[s].size() && m_markerSkip[s][block] != 0);
        anySkip = anySkip || skip[s];
    }
    uint8_t* out;
    if (m_pHostBlockFlags != nullptr && m_pHostBlockFlags[block] != 0) {
        // The image page, with the block marker in page 0: the host's image
        // stays as it is, the marker goes into the scheme's copy.
        out = data[0];
        if (page == 0) {
            std::memcpy(MarkedImagePage(), out, m_dwPageBytes);
            out = MarkedImagePage();
            std::memcpy(out + m_dwMainBytes + kSpareSignatureAt, kHccMarker, sizeof kHccMarker);
        }
        if (!anySkip) {
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = out;
            return;
        }
    } else {
        // A block the host left out gets the marker page alone.
        std::memcpy(MarkerPage() + m_dwMainBytes + kSpareSignatureAt, kHccMarker,
                    sizeof kHccMarker);
        out = page == 0 ? MarkerPage() : nullptr;
    }
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = skip[s] ? nullptr : out;
}

uint32_t BBMgr_StBbtFrame::GetNumBlocksPreProg() {
    return m_table.layout == StTableConfig::HEADER_PAGES ? 1 : 0;
}

// The main table block goes first, wherever it lies in each socket.
int BBMgr_StBbtFrame::GetPreProgBlock(uint32_t index, uint32_t* block) {
    if (m_table.layout != StTableConfig::HEADER_PAGES)
        return BBMgr_SgPartitionFrame::GetPreProgBlock(index, block);
    const uint32_t logical = m_dev_blocks - 1;
    BlockNumTranslate(logical, block);
    dbgprintf("PreProgram (BB-table) Block # %d\n", int(logical));
    return int(logical);
}

// ---- Table read-back ------------------------------------------------------------------------

int BBMgr_StBbtFrame::BB_TableGetNumPages() {
    // Header pages: page 63 and page 0 of each of the last four blocks, so a
    // main table that a bad last block moved down is found too.
    return 8;
}

int BBMgr_StBbtFrame::BB_TableQueryPage(int pageIndex, int& block, int& page) {
    const int n = int(m_dev_blocks);
    switch (m_table.layout) {
        case StTableConfig::HEADER_PAGES:
            if (pageIndex < 0 || pageIndex > 7) return 0;
            block = n - 1 - pageIndex / 2;
            page = pageIndex % 2 == 0 ? int(HEADER_PAGE) : 0;
            return 1;
        case StTableConfig::BLOCK_IMAGES:
            if (pageIndex < 0 || pageIndex > 7) return 0;
            block = n - 1 - pageIndex / 2;
            page = pageIndex % 2 == 0 ? int(HEADER_PAGE) : 0;
            return 1;
        case StTableConfig::SPARE_SIGNATURE:
            if (pageIndex < 0 || pageIndex > 3) return 0;
            block = n - 1 - pageIndex;
            page = 0;
            return 1;
    }
    return 0;
}

bool BBMgr_StBbtFrame::SignatureAt(const uint16_t* values, uint32_t at, bool main, bool lowByte) {
    const uint8_t* sig = mtdbbt::Signature(main);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint16_t v = lowByte ? uint16_t(values[at + i] & 0xFF) : values[at + i];
        if (v != sig[i]) return false;
    }
    return true;
}

void BBMgr_StBbtFrame::BitmapDecode(uint32_t s, const uint16_t* values, bool debugLines) {
    const uint32_t n = m_dev_blocks;
    if (m_pBBInfo == nullptr) return;
    for (uint32_t i = 0; i < m_mainarea_sz_bytes && 8 * i < 2 * n; ++i) {
        const uint16_t v = values[i];
        if (v == 0xFF) continue;
        for (uint32_t j = 0; j < 4; ++j) {
            if ((v >> (2 * j)) & 0x3) continue;
            const uint32_t b = 4 * i + j;
            m_pBBInfo[b] = uint8_t(m_pBBInfo[b] | (1u << s));
            if (debugLines) dbgprintf("dut#%d found bb at block = #%d\n", int(s), int(b));
        }
    }
}

int BBMgr_StBbtFrame::BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) {
    const uint32_t n = m_dev_blocks;
    const StTableConfig::Layout layout = m_table.layout;
    if (pageIndex < 0) return 0;
    if (layout == StTableConfig::HEADER_PAGES) {
        if (pageIndex >= 20) return 0;
        if (pageIndex < 10) {
            char text[64];
            std::snprintf(text, sizeof text, "- Searching BBTABLE pageindex:  %d %x", pageIndex,
                          unsigned(m_page_size));
            m_flashprogapi_p->EvtLogPost(text);
        }
    } else if (pageIndex > (layout == StTableConfig::BLOCK_IMAGES ? 7 : 3)) {
        return 0;
    }
    const uint16_t active = ActiveDUTMaskGet() & 0xFF;
    if (layout != StTableConfig::SPARE_SIGNATURE) OwnTablePagesNote(pageIndex, data, active);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] != 0 || data[s] == nullptr) continue;
        const uint16_t* e = data[s];
        uint32_t found = 0;
        switch (layout) {
            case StTableConfig::HEADER_PAGES:
                if (pageIndex % 2 == 0) {
                    m_bMainBBTFound[s] = SignatureAt(e, 0, true, false) ? 1 : 0;
                } else if (m_bMainBBTFound[s]) {
                    found = n - 1 - uint32_t(pageIndex) / 2;
                }
                break;
            case StTableConfig::BLOCK_IMAGES:
                if (pageIndex % 2 == 0) {
                    if (SignatureAt(e, 0, true, false)) m_bMainBBTFound[s] = 1;
                    if (SignatureAt(e, 0, false, false)) m_bMirrorBBTFound[s] = 1;
                } else if (m_bMainBBTFound[s] || m_bMirrorBBTFound[s]) {
                    found = n - uint32_t(pageIndex) / 2 - 1;
                }
                break;
            case StTableConfig::SPARE_SIGNATURE:
                if (SignatureAt(e, m_dwBBTSigOffset, true, true)) m_bMainBBTFound[s] = 1;
                if (SignatureAt(e, m_dwBBTSigOffset, false, true)) m_bMirrorBBTFound[s] = 1;
                if (m_bMainBBTFound[s] || m_bMirrorBBTFound[s]) found = n - uint32_t(pageIndex) - 1;
                break;
        }
        if (found == 0) continue;
        BitmapDecode(s, e, layout != StTableConfig::HEADER_PAGES);
        m_dwBBTFoundBlock[s] = found;
        m_iBBTPageIndex = pageIndex;
    }
    return active != 0 ? 1 : 0;
}

// The protected table blocks read back (page 63, then page 0 of one block):
// a block whose page 0 is a whole protected page (the bitmap) and whose page
// 63, where it is a header, holds its code's own byte at the mark position
// is the scheme's, whichever socket's table the read-back takes (a mirror
// whose page 63 the image gave has no header to go by). The spare-signature
// table keeps the spare bytes before its signature erased.
void BBMgr_StBbtFrame::OwnTablePagesNote(int pageIndex, uint16_t* data[MAX_SOCKET_NUM],
                                         uint16_t active) {
    const uint32_t markAt = GetBadBlockMarkOffset();
    if (markAt >= m_spare_size) return;
    const uint32_t block = m_dev_blocks - 1 - uint32_t(pageIndex) / 2;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || data[s] == nullptr) continue;
        const uint16_t* e = data[s];
        if (pageIndex % 2 == 0) {
            const bool header = SignatureAt(e, 0, true, false) || SignatureAt(e, 0, false, false);
            m_bHeaderPageOwn[s] = !header || TableCodeAtMark(e, markAt);
        } else if (m_bHeaderPageOwn[s] && ProtectedPageWhole(e)) {
            m_ownPages.Note(block, s);
        }
    }
}
