#include "bbm/schemes/mediatek/MtkPartitionFrame.h"

#include <cstdio>
#include <cstring>

#include "alg/include/BigEndian.h"
#include "bbm/schemes/mediatek/MtkSpare.h"
#include "lm/LM_Phapi.h"

namespace {

const char* const kStartNames[] = MTK_PARTITION_NAMES("Start");
const char* const kSizeNames[] = MTK_PARTITION_NAMES("Size");
const char* const kCodeFlagNames[] = MTK_PARTITION_NAMES("CodeFlag");
const char* const kMaxBlocksNames[] = MTK_PARTITION_NAMES("Max blocks");

const uint8_t kTagENFB[4] = {0x45, 0x4E, 0x46, 0x42};

}  // namespace

BBMgr_MtkPartitionFrame::BBMgr_MtkPartitionFrame(BBM_SCHEME_CTOR_PARAMS, const Config& config)
    : BBMgr_Qualcomm(BBM_SCHEME_CTOR_ARGS),
      m_config(config),
      m_mapResult(0),
      m_pastDevice{},
      m_socketFailed{},
      m_dwPartitionStartBlock{},
      m_dwPartitionSize{},
      m_dwPartitionCodeFlag{},
      m_dwPartitionMFlag{},
      m_dwPartitionMaxblocks{},
      m_dwBlockMap{},
      m_pPageBuf{},
      m_Codepart_num(0),
      m_FS_Start(dev_blocks),
      m_region_num(0),
      m_logical_blk_num(0),
      m_BadBlksInRegion{},
      m_bHasFSPartition(false) {
    if (!m_config.silent) dbgprintf("%s: ctor\n", m_config.className);
}

BBMgr_MtkPartitionFrame::~BBMgr_MtkPartitionFrame() {
    if (!m_config.silent) dbgprintf("%s: dtor\n", m_config.className);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] != nullptr) m_flashprogapi_p->MemFree(m_dwBlockMap[s]);
        m_dwBlockMap[s] = nullptr;
        delete[] m_pPageBuf[s];
        m_pPageBuf[s] = nullptr;
        delete[] m_BadBlksInRegion[s];
        m_BadBlksInRegion[s] = nullptr;
    }
}

void BBMgr_MtkPartitionFrame::Error553(uint16_t line, const char* text) const {
    ErrorRaise(host_error::kSetting, line, m_config.fileName, text);
}

uint32_t BBMgr_MtkPartitionFrame::SwapEndian(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t BBMgr_MtkPartitionFrame::SwapEndian(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

// ---- Settings and block flags -------------------------------------------------------------------

void BBMgr_MtkPartitionFrame::Initialize() {
    BadBlockMgr::Initialize();
    // The composed pages' fields and spare layout must fit the page.
    if (m_mainarea_sz_bytes < 512 ||
        m_spare_sz_bytes < mtk::SpareLayoutBytes(m_mainarea_sz_bytes)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Unexpected setting for BB: a page of %u + %u bytes (the spare layout needs "
                      "%u spare bytes)",
                      unsigned(m_mainarea_sz_bytes), unsigned(m_spare_sz_bytes),
                      unsigned(mtk::SpareLayoutBytes(m_mainarea_sz_bytes)));
        Error553(__LINE__, text);
    }
    const uint16_t* lines = m_config.settingLines;
    const char* file = m_config.fileName;
    for (uint32_t j = 0; j < PARTITIONS; ++j) {
        SFValueGetPrivate(kStartNames[j], &m_dwPartitionStartBlock[j], lines[0], file);
        SFValueGetPrivate(kSizeNames[j], &m_dwPartitionSize[j], lines[1], file);
        SFValueGetPrivate(kCodeFlagNames[j], &m_dwPartitionCodeFlag[j], lines[2], file);
        SFValueGetPrivate(m_config.fourthNames[j], &m_dwPartitionMFlag[j], lines[3], file);
        if (m_config.maxBlocks)
            SFValueGetPrivate(kMaxBlocksNames[j], &m_dwPartitionMaxblocks[j], lines[4], file);
        const uint32_t start = m_dwPartitionStartBlock[j];
        if (start > m_dev_blocks && start != NOT_USED)
            Error553(m_config.rangeLine, "Partition Address exceeds device size.");
    }

    // The file-system partition is the first with CodeFlag 0; the code
    // partitions are those before it (without one: the leading partitions in
    // use with CodeFlag 1).
    m_bHasFSPartition = false;
    m_FS_Start = m_dev_blocks;
    m_region_num = 0;
    m_logical_blk_num = 0;
    m_Codepart_num = 0;
    int fs = -1;
    for (uint32_t j = 0; j < PARTITIONS && fs < 0; ++j)
        if (m_dwPartitionCodeFlag[j] == 0) fs = int(j);
    if (fs >= 0 && m_dwPartitionStartBlock[fs] != NOT_USED) {
        m_bHasFSPartition = true;
        m_FS_Start = m_dwPartitionStartBlock[fs];
        m_region_num = m_dwPartitionSize[fs] >> 8;
        m_Codepart_num = uint32_t(fs);
        m_logical_blk_num =
            m_config.maxBlocks ? m_dwPartitionMaxblocks[fs] : m_dwPartitionMFlag[fs];
        if (m_config.mappingDebug)
            dbgprintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
                      int(m_region_num), int(m_logical_blk_num), int(m_Codepart_num));
    } else if (fs >= 0) {
        m_Codepart_num = uint32_t(fs);
    } else {
        while (m_Codepart_num < PARTITIONS && m_dwPartitionCodeFlag[m_Codepart_num] == 1 &&
               m_dwPartitionStartBlock[m_Codepart_num] != NOT_USED)
            ++m_Codepart_num;
    }

    // The code partitions and the file-system partition follow one another
    // in the image: one that starts below the end of the one before would
    // overlay its blocks, or leave image blocks in the gap that the layout
    // does not program.
    {
        const uint32_t last = m_Codepart_num + (m_bHasFSPartition ? 1 : 0);
        uint64_t end = 0;
        for (uint32_t j = 0; j < last; ++j) {
            const uint32_t start = m_dwPartitionStartBlock[j];
            if (start == NOT_USED) continue;
            if (start < end) Error553(__LINE__, "Partition overlap.");
            end = uint64_t(start) + m_dwPartitionSize[j];
        }
    }

    if (m_bHasFSPartition) {
        // The area's blocks on the device and in the image must fit.
        char text[200];
        const uint32_t j = m_Codepart_num + 1;
        const char* what = m_config.maxBlocks ? "Max blocks" : "MFlag";
        // A size of 1 to 255 blocks makes no region: the area would take
        // nothing of the image (Size 0 is an area without regions).
        if (m_region_num == 0 && m_dwPartitionSize[m_Codepart_num] != 0) {
            std::snprintf(text, sizeof text,
                          "Unexpected setting for BB: MTK Partition %u Size (%u blocks make no "
                          "256-block file-system region)",
                          unsigned(j), unsigned(m_dwPartitionSize[m_Codepart_num]));
            Error553(__LINE__, text);
        }
        if (uint64_t(m_region_num) * mtk::kRegionUsable < m_logical_blk_num) {
            std::snprintf(text, sizeof text,
                          "Unexpected setting for BB: MTK Partition %u %s (%u data blocks, %u "
                          "regions hold %u)",
                          unsigned(j), what, unsigned(m_logical_blk_num), unsigned(m_region_num),
                          unsigned(m_region_num * mtk::kRegionUsable));
            Error553(__LINE__, text);
        }
        if (uint64_t(m_FS_Start) + uint64_t(mtk::kRegionBlocks) * m_region_num > m_dev_blocks) {
            std::snprintf(text, sizeof text,
                          "Unexpected setting for BB: MTK Partition %u Size (%u regions from block "
                          "%u pass the device end)",
                          unsigned(j), unsigned(m_region_num), unsigned(m_FS_Start));
            Error553(__LINE__, text);
        }
        if (uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num >= NumBlocksProgGet()) {
            std::snprintf(text, sizeof text,
                          "Unexpected setting for BB: MTK Partition %u %s (the pattern and list "
                          "blocks pass block %u)",
                          unsigned(j), what, unsigned(NumBlocksProgGet()));
            Error553(__LINE__, text);
        }
    }

    SchemeSettingsRead();

    const uint32_t pageBytes = m_page_sz_bytes;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] == nullptr) {
            m_dwBlockMap[s] = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * m_dev_blocks));
            if (m_dwBlockMap[s] == nullptr) Error553(__LINE__, "No enough memory");
            std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        }
        if (m_pPageBuf[s] == nullptr) {
            m_pPageBuf[s] = new uint8_t[pageBytes];
            std::memset(m_pPageBuf[s], 0xFF, pageBytes);
        }
        if (m_bHasFSPartition) {
            // A second Initialize may see another region count.
            delete[] m_BadBlksInRegion[s];
            m_BadBlksInRegion[s] = new uint32_t[m_region_num + 1]();
        }
    }

    // The first block of every code partition is programmed.
    for (uint32_t j = 0; j < m_Codepart_num; ++j)
        if (m_dwPartitionStartBlock[j] < m_dev_blocks)
            m_flashprogapi_p->BlockFlagSet(1, m_dwPartitionStartBlock[j], 1);
    if (!m_bHasFSPartition) {
        ImageLeftOutPost();
        return;
    }

    const uint32_t patterns = m_FS_Start + m_logical_blk_num;
    for (uint32_t r = 0; r < m_region_num; ++r) m_flashprogapi_p->BlockFlagSet(1, patterns + r, 1);
    // The gap between the last code partition and the file-system area.
    uint64_t gap = 0;
    if (m_Codepart_num > 0) {
        const uint32_t last = m_Codepart_num - 1;
        gap = uint64_t(m_dwPartitionStartBlock[last]) + m_dwPartitionSize[last];
    }
    if (m_config.mappingDebug) dbgprintf("nBlk = %d, m_FS_Start = %d\n", int(gap), int(m_FS_Start));
    for (uint64_t b = gap; b < m_FS_Start; ++b) m_flashprogapi_p->BlockFlagSet(1, uint32_t(b), 0);
    const uint32_t list = patterns + m_region_num;
    if (m_config.mappingDebug)
        dbgprintf("nBlk = %d, m_dev_blocks = %d\n", int(list), int(m_dev_blocks));
    for (uint32_t b = list; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();
    ImageLeftOutPost();
}

// ---- Translation ----------------------------------------------------------------------------

uint32_t BBMgr_MtkPartitionFrame::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

void BBMgr_MtkPartitionFrame::BlockNumTranslate(uint32_t logical,
                                                uint32_t physical[MAX_SOCKET_NUM]) {
    // The map has one entry per device block.
    if (logical >= m_dev_blocks)
        ErrorRaise(host_error::kOutsideImage, __LINE__, m_config.fileName, "");
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t p = m_dwBlockMap[s] != nullptr ? m_dwBlockMap[s][logical] : NOT_USED;
        if (p == NOT_USED) {
            dbgprintf("unused %d blk in %d has called\n", int(logical), int(s));
            physical[s] = m_dev_blocks - 1;
        } else {
            physical[s] = p;
        }
    }
}

uint8_t* BBMgr_MtkPartitionFrame::FotaEntryAt(uint8_t* page, uint32_t j) {
    return j < 10 ? page + 8 + 12 * j : page + 144 + 12 * (j - 10);
}

void BBMgr_MtkPartitionFrame::FotaEntryPut(uint8_t* entry, uint32_t first, uint32_t last,
                                           uint32_t maxBlocks) {
    PutLE32(entry, first);
    PutLE32(entry + 4, last);
    PutLE32(entry + 8, maxBlocks != 0 ? first + maxBlocks - 1 : last);
}

uint32_t BBMgr_MtkPartitionFrame::Phys(uint32_t s, uint64_t logical) const {
    if (logical >= m_dev_blocks || m_dwBlockMap[s] == nullptr) return NOT_USED;
    return m_dwBlockMap[s][logical];
}

// ---- Bad-block checks and mapping ------------------------------------------------------------

void BBMgr_MtkPartitionFrame::SocketFail(uint32_t s, const char* text) {
    if (s < MAX_SOCKET_NUM) m_socketFailed[s] = true;
    if (BadBlockMgr::SocketFail(s, text)) m_mapResult = 1;
}

bool BBMgr_MtkPartitionFrame::Programmed(uint32_t logical) const {
    if (logical >= m_dev_blocks) return false;
    if (!m_bHasFSPartition || logical >= m_FS_Start) return true;
    if (m_Codepart_num == 0) return false;
    const uint32_t last = m_Codepart_num - 1;
    return uint64_t(logical) < uint64_t(m_dwPartitionStartBlock[last]) + m_dwPartitionSize[last];
}

bool BBMgr_MtkPartitionFrame::OverlapCheck(uint32_t s) {
    if (m_socketFailed[s]) return false;
    std::vector<uint32_t> owner(m_dev_blocks, NOT_USED);
    for (uint32_t l = 0; l < m_dev_blocks; ++l) {
        const uint32_t p = m_dwBlockMap[s][l];
        if (p >= m_dev_blocks || !Programmed(l)) continue;
        if (owner[p] == NOT_USED) {
            owner[p] = l;
            continue;
        }
        char text[160];
        std::snprintf(text, sizeof text,
                      "Logical blocks %d and %d both land on physical block %d on DUT%d \n",
                      int(owner[p]), int(l), int(p), int(SocketNumChange(s + 1)));
        SocketFail(s, text);
        return false;
    }
    return true;
}

bool BBMgr_MtkPartitionFrame::BadCountCheck(uint32_t s) {
    const uint32_t n = m_bad_blk_cnt[s];
    if (n <= m_blk_bad_max) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(n),
                  int(SocketNumChange(s + 1)), int(m_blk_bad_max));
    SocketFail(s, text);
    return false;
}

bool BBMgr_MtkPartitionFrame::FsAreaBadCheck(uint32_t s, uint32_t physStart) {
    const uint32_t count = Bad(s).CountIn(
        physStart, uint64_t(physStart) + uint64_t(mtk::kRegionBlocks) * m_region_num);
    // Signed: more data blocks than the regions hold must not pass.
    const int64_t allowed = int64_t(mtk::kRegionUsable) * m_region_num - int64_t(m_logical_blk_num);
    if (int64_t(count) <= allowed) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                  int(count), int(SocketNumChange(s + 1)), int(allowed));
    SocketFail(s, text);
    return false;
}

int BBMgr_MtkPartitionFrame::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    m_mapResult = 0;
    for (bool& f : m_socketFailed) f = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        if (BadCountCheck(s) && m_bHasFSPartition) FsAreaBadCheck(s, m_FS_Start);
    if (m_mapResult != 0) return m_mapResult;
    return MapBlocks();
}

void BBMgr_MtkPartitionFrame::Place(uint32_t s, uint64_t logical, uint64_t physical) {
    if (logical >= m_dev_blocks) return;
    if (physical >= m_dev_blocks) {
        if (m_pastDevice[s] == 0) m_pastDevice[s] = logical + 1;
        return;
    }
    m_dwBlockMap[s][logical] = uint32_t(physical);
}

void BBMgr_MtkPartitionFrame::CodeAreaMap(uint32_t s) {
    const mtk::BadList bad = Bad(s);
    for (uint32_t i = 0; i < m_FS_Start && i < m_dev_blocks; ++i) Place(s, i, bad.Walk(0, i));
}

void BBMgr_MtkPartitionFrame::RegionCounted(uint32_t socket, uint32_t region, uint32_t bad) {
    if (m_config.mappingDebug)
        dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", int(socket), int(region), int(bad));
}

void BBMgr_MtkPartitionFrame::PatternPlaced(uint32_t region, uint32_t logical, uint32_t physical) {
    if (m_config.mappingDebug)
        dbgprintf("Make Pattern blk %d ==> %d\n", int(logical), int(physical));
}

int BBMgr_MtkPartitionFrame::MapBlocks() {
    m_mapResult = 0;
    mtk::RegionArea area;
    if (m_bHasFSPartition) {
        area.physStart = m_FS_Start;
        area.regions = m_region_num;
        area.dataLogical = m_FS_Start;
        area.dataBlocks = m_logical_blk_num;
        area.patternLogical = m_FS_Start + m_logical_blk_num;
        // The list block's entries, read once for all sockets.
        m_fsList.assign(m_logical_blk_num, 0);
        if (m_logical_blk_num != 0) {
            const uint64_t blockBytes = uint64_t(m_page_sz_bytes) * m_pages_per_blk;
            const uint64_t at = blockBytes * (area.patternLogical + m_region_num);
            const uint32_t bytes = 4 * m_logical_blk_num;
            std::vector<uint8_t> raw(bytes);
            uint8_t* into = raw.data();
            if (at + bytes > 0xFFFFFFFFull ||
                m_flashprogapi_p->ImageBufGet(uint32_t(at), &into, bytes) != bytes) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "ImageBufGet Failed: the file-system block list of MTK Partition "
                              "%u (image block %u, after its %u data and %u pattern blocks) "
                              "lies past the image end",
                              unsigned(m_Codepart_num + 1),
                              unsigned(area.patternLogical + m_region_num),
                              unsigned(m_logical_blk_num), unsigned(m_region_num));
                ErrorRaise(host_error::kAlgInternal, __LINE__, m_config.fileName, text);
            }
            for (uint32_t l = 0; l < m_logical_blk_num; ++l) m_fsList[l] = GetLE32(into + 4 * l);
        }
    }
    char text[160];
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        m_pastDevice[s] = 0;
        CodeAreaMap(s);
        const int shown = int(SocketNumChange(s + 1));
        if (m_pastDevice[s] != 0) {
            std::snprintf(text, sizeof text, "No good block left for logical block %d on DUT%d \n",
                          int(m_pastDevice[s] - 1), shown);
            SocketFail(s, text);
            continue;
        }
        if (m_bHasFSPartition && !FsAreaPlace(s, area)) continue;
        OverlapCheck(s);
    }
    return m_mapResult;
}

bool BBMgr_MtkPartitionFrame::FsAreaPlace(uint32_t s, const mtk::RegionArea& area) {
    const mtk::RegionFault f =
        mtk::RegionsPlace(s, Bad(s), m_dev_blocks, area, m_fsList.data(), m_dwBlockMap[s],
                          m_BadBlksInRegion[s], m_usable, this);
    const int shown = int(SocketNumChange(s + 1));
    char text[160];
    if (f.kind == mtk::RegionFault::EntryBeyondUsable) {
        std::snprintf(text, sizeof text,
                      "FS block list entry %d (%d) lies beyond the usable FS blocks on DUT%d \n",
                      int(f.entry), int(f.value), shown);
        SocketFail(s, text);
    } else if (f.kind == mtk::RegionFault::PastDevice) {
        std::snprintf(text, sizeof text, "No good block left for logical block %d on DUT%d \n",
                      int(area.dataLogical + f.entry), shown);
        SocketFail(s, text);
    }
    return f.kind == mtk::RegionFault::None;
}

// ---- Pages -----------------------------------------------------------------------------------

uint8_t* BBMgr_MtkPartitionFrame::PageStart(uint32_t s, const uint8_t* image) {
    uint8_t* page = m_pPageBuf[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (image != nullptr) std::memcpy(page, image, m_page_sz_bytes);
    return page;
}

void BBMgr_MtkPartitionFrame::PagesOut(DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPageBuf[s];
    mode = DATA_MODE_PER_SKT;
}

void BBMgr_MtkPartitionFrame::SpareApply(uint8_t* page, bool fsPage, uint32_t value) {
    mtk::SetSpareAreaValues(page, m_mainarea_sz_bytes, page + m_mainarea_sz_bytes, fsPage, value,
                            mtk::SpareFamily::Classic);
}

void BBMgr_MtkPartitionFrame::BootPageFields(uint32_t s, uint8_t* page) {
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t* record = page + 64 * k;
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t v = j < m_dwPartitionSize[0] ? Phys(s, j) : 0;
            PutLE16(record + 50 + 2 * (j - 1), uint16_t(v));
        }
    }
}

const char* BBMgr_MtkPartitionFrame::ListTag(uint32_t flag) const {
    return flag == 1 ? reinterpret_cast<const char*>(kTagENFB) : nullptr;
}

void BBMgr_MtkPartitionFrame::ListPageFields(uint32_t s, uint8_t* page, uint32_t first,
                                             uint32_t count, uint32_t countBytes) {
    for (uint32_t j = 1; j <= 10; ++j) {
        const uint32_t k = first + j;  // partition index
        uint8_t* entry = page + 16 * (j - 1);
        PutLE32(entry + 8, k < m_Codepart_num ? Phys(s, m_dwPartitionStartBlock[k]) : 0);
        const char* tag = ListTag(m_dwPartitionMFlag[k]);
        if (tag != nullptr) std::memcpy(entry + 12, tag, 4);
    }
    if (countBytes == 2) {
        PutLE16(page + 160, uint16_t(count));
    } else {
        PutLE32(page + 160, count);
    }
}

int BBMgr_MtkPartitionFrame::TablePartitionOf(uint32_t block, uint32_t page) const {
    const uint32_t n = m_mainarea_sz_bytes / 4;
    for (uint32_t i = 0; i < m_Codepart_num; ++i) {
        if (m_dwPartitionStartBlock[i] != block || m_dwPartitionMFlag[i] != 1 ||
            m_dwPartitionCodeFlag[i] != 1)
            continue;
        return uint64_t(page) * n <= m_dwPartitionSize[i] ? int(i) : -1;
    }
    return -1;
}

void BBMgr_MtkPartitionFrame::TablePageFields(uint32_t s, uint8_t* page, uint32_t partition,
                                              uint32_t pageIndex) {
    const uint64_t n = m_mainarea_sz_bytes / 4;
    const uint64_t size = m_dwPartitionSize[partition];
    const uint64_t start = m_dwPartitionStartBlock[partition];
    const uint64_t first = pageIndex * n;
    const uint64_t end = size < first + n ? size : first + n;
    for (uint64_t e = first; e < end; ++e) PutLE32(page + 4 * (e - first), Phys(s, start + 1 + e));
}

int BBMgr_MtkPartitionFrame::RegionOfHeader(uint32_t block) const {
    if (!m_bHasFSPartition) return -1;
    const uint32_t first = m_FS_Start + m_logical_blk_num;
    if (block < first || block - first >= m_region_num) return -1;
    return int(block - first);
}

uint32_t BBMgr_MtkPartitionFrame::RegionHeaderValue(uint32_t s, uint32_t region) const {
    return m_BadBlksInRegion[s][region] + mtk::kRegionReserve;
}

void BBMgr_MtkPartitionFrame::RegionHeaderFields(uint8_t* page, uint32_t value) {
    PutLE32(page + 64, value);
    PutLE32(page + 320, value);
}
