#include "bbm/schemes/mediatek/BBMgr_MTK_WCT.h"

#include <cstdio>
#include <cstring>

#include "alg/include/BigEndian.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Checksum.h"
#include "bbm/schemes/mediatek/MtkSpare.h"
#include "bbm/schemes/mediatek/MtkWctLayout.h"
#include "lm/LM_Phapi.h"

using namespace mtk::wct;

BB_SCHEME_REGISTER("MTK WCT/SE2/CS5 Style", "BBMgr_MTK_WCT", 178, BBMgr_MTK_WCT::Construct);

namespace {

// The scheme reads its partition settings itself: the frame gets its names
// and the line of "Partition Address exceeds device size.".
BBMgr_MtkPartitionFrame::Config WctConfig(bool v306) {
    BBMgr_MtkPartitionFrame::Config c{};
    c.className = v306 ? "BBMgr_MTK_WCT_V306" : "BBMgr_MTK_WCT";
    c.fileName = c.className;
    c.fourthNames = nullptr;
    c.rangeLine = v306 ? 491 : 481;
    c.maxBlocks = false;
    c.mappingDebug = false;
    c.silent = v306;  // the revision writes no debug output
    return c;
}

}  // namespace

BBMgr_MTK_WCT::BBMgr_MTK_WCT(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_MTK_WCT(BBM_SCHEME_CTOR_ARGS, Revision::First) {}

BBMgr_MTK_WCT::BBMgr_MTK_WCT(BBM_SCHEME_CTOR_PARAMS, Revision revision)
    : BBMgr_MtkPartitionFrame(BBM_SCHEME_CTOR_ARGS, WctConfig(revision == Revision::V306)),
      m_dwPartitionAttribute{},
      m_dwECCVersion(0),
      m_dwFMDVersion(0),
      m_Feature(0),
      m_num_partitions(0),
      m_num_fs_partitions(0),
      m_dwMapTableOffset(0),
      m_pattern_data(nullptr),
      m_pExHeader{},
      m_FS_Start_P(0),
      m_dwFSPhysBlocks(0),
      m_dwFirstBlock(0),
      m_ex_header0(0),
      m_ex_header1(0),
      m_ex_addr(0),
      m_dwUImagePartition(NOT_USED),
      m_dwListIndex{},
      m_RemapRecord{},
      m_recordCount{},
      m_logical_remap_blk(nullptr),
      m_v306(revision == Revision::V306),
      m_lastCodePhys{} {}

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
    delete[] m_pattern_data;
    m_pattern_data = nullptr;
    for (uint8_t*& h : m_pExHeader) {
        delete[] h;
        h = nullptr;
    }
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwListIndex[s] != nullptr) m_flashprogapi_p->MemFree(m_dwListIndex[s]);
        m_dwListIndex[s] = nullptr;
        if (m_RemapRecord[s] != nullptr) m_flashprogapi_p->MemFree(m_RemapRecord[s]);
        m_RemapRecord[s] = nullptr;
    }
    if (m_logical_remap_blk != nullptr) m_flashprogapi_p->MemFree(m_logical_remap_blk);
    m_logical_remap_blk = nullptr;
}

void BBMgr_MTK_WCT::SwapBuff(uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint8_t b = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = b;
    }
}

void BBMgr_MTK_WCT::ImageBytes(uint64_t at, uint8_t* into, uint32_t bytes, const char* what) {
    uint8_t* p = into;
    if (at + bytes > 0xFFFFFFFFull ||
        m_flashprogapi_p->ImageBufGet(uint32_t(at), &p, bytes) != bytes)
        Refuse(what);
    if (p != into) std::memcpy(into, p, bytes);
}

// A 16-bit image holds each bus word high byte first and the target reads
// a word low byte first: its byte at offset x is the image's byte x ^ 1.
// Reads of whole words are swapped in place; a read that starts or ends
// inside a word takes the whole words around it.
void BBMgr_MTK_WCT::ImageRead(uint64_t at, uint8_t* into, uint32_t bytes, const char* what) {
    if (m_data_width != 16) {
        ImageBytes(at, into, bytes, what);
        return;
    }
    if (at % 2 == 0 && bytes % 2 == 0) {
        ImageBytes(at, into, bytes, what);
        SwapBuff(into, bytes);
        return;
    }
    const uint64_t lo = at & ~uint64_t(1);
    const uint64_t hi = (at + bytes + 1) & ~uint64_t(1);
    std::vector<uint8_t> words(size_t(hi - lo));
    ImageBytes(lo, words.data(), uint32_t(words.size()), what);
    SwapBuff(words.data(), uint32_t(words.size()));
    std::memcpy(into, words.data() + (at - lo), bytes);
}

bool BBMgr_MTK_WCT::IsBad(uint32_t s, uint32_t block) const {
    return Bad(s).CountIn(block, block) != 0;
}

BadBlockMgr* BBMgr_MTK_WCT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MTK_WCT>(params, 0);
}

void BBMgr_MTK_WCT::Refuse(const char* what) {
    char text[200];
    std::snprintf(text, sizeof text, "Unexpected setting for BB: %s", what);
    Error553(__LINE__, text);
}

bool BBMgr_MTK_WCT::UImageLast() const {
    const uint32_t n = m_Codepart_num;
    return !m_v306 && Layout() == 1 && n > 0 && (m_dwPartitionAttribute[n - 1] & kAttrUImage) != 0;
}

bool BBMgr_MTK_WCT::BImage() const {
    const uint32_t n = m_Codepart_num;
    return m_v306 && Layout() == 1 && n > 0 && (m_dwPartitionAttribute[n - 1] & kAttrBImage) != 0;
}

// ---- Settings and block flags ------------------------------------------------------------

void BBMgr_MTK_WCT::Initialize() {
    BadBlockMgr::Initialize();
    WCT_TRACE("BBMgr_MTK_WCT: Initialize\n");
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < mtk::SpareLayoutBytes(m_mainarea_sz_bytes))
        Refuse("a page too small for the spare layout");
    LayoutSettingsRead();
    AreaSettingsRead();
    PartitionSettingsRead();
    LayoutCheck();
    BuffersMake();
    if (m_bHasFSPartition && m_dwFMDVersion != FMD5) Fmd4ImageRead();
    if (Layout() == 1) ExHeaderBuffersMake();
    BlockFlagsSet();
    ImageLeftOutPost();
    WCT_TRACE("end of BBMgr_MTK_WCT: Initialize\n");
}

uint32_t BBMgr_MTK_WCT::SettingGet(const char* name) {
    uint32_t v = 0;
    if (m_flashprogapi_p->SFValueGet(name, &v) == 0) v = 0;
    return v;
}

// "FMD Version", "ECC Version", "Feature set" and "Map Table Offset".
void BBMgr_MTK_WCT::LayoutSettingsRead() {
    m_dwFMDVersion = SettingGet("FMD Version");
    m_dwECCVersion = SettingGet("ECC Version");
    m_Feature = SettingGet("Feature set");
    m_dwMapTableOffset = SettingGet("Map Table Offset");
    WCT_TRACE("m_Feature = 0x%4X\n", unsigned(m_Feature));
    WCT_TRACE("FMD Version = 0x%4X\n", unsigned(m_dwFMDVersion));
    if (Layout() == 0) Refuse("Feature set (bits 0-1 choose no layout)");
}

// The ex-header layout's ex-header place, or the file-system area of the
// other layouts (its data count from the image at "Map Table Offset").
void BBMgr_MTK_WCT::AreaSettingsRead() {
    m_bHasFSPartition = false;
    m_FS_Start = m_dev_blocks;
    m_region_num = 0;
    m_logical_blk_num = 0;
    if (Layout() == 1) {
        uint32_t ex = 0;
        ex = SettingGet("Ex-Header Block");
        m_ex_addr = SettingGet("Ex-Header Addr");
        m_ex_header0 = uint16_t(ex);
        m_ex_header1 = uint16_t(ex >> 16);
        WCT_TRACE("m_ex_header0 = 0x%4X\n", unsigned(m_ex_header0));
        WCT_TRACE("m_ex_header1 = 0x%4X\n", unsigned(m_ex_header1));
        WCT_TRACE("m_ex_addr = 0x%4X\n", unsigned(m_ex_addr));
    } else {
        uint32_t start = 0;
        start = SettingGet("FielSystem Start Block");
        if (start != NOT_USED) {
            m_bHasFSPartition = true;
            m_FS_Start = start;
            uint8_t count[4];
            ImageRead(m_dwMapTableOffset, count, 4, "Map Table Offset (past the image end)");
            m_logical_blk_num = GetLE32(count);
            m_FS_Start_P = SettingGet("FielSystem Start Physical Block");
            m_dwFSPhysBlocks = SettingGet("FileSystem Physical number of Blocks");
            m_region_num = m_dwFSPhysBlocks >> 8;
        }
    }
}

// "Max Partitions" and each partition's Start, Size, Attribute and Max Blks.
void BBMgr_MTK_WCT::PartitionSettingsRead() {
    m_num_partitions = SettingGet("Max Partitions");
    if (m_num_partitions == 0)
        Error553(m_v306 ? 466 : 457, "Image Error: Number of Partitions set to 0.");
    if (m_num_partitions > PARTITIONS) Refuse("Max Partitions (at most 16)");
    m_Codepart_num = m_num_partitions;
    char name[64];
    for (uint32_t i = 0; i < m_num_partitions; ++i) {
        std::snprintf(name, sizeof name, "MTK Partition %u Start", unsigned(i));
        // A partition counted by "Max Partitions" but not given would read
        // as Start 0, Size 0 and take the blocks of the others.
        if (m_flashprogapi_p->SFValueGet(name, &m_dwPartitionStartBlock[i]) == 0) {
            char what[96];
            std::snprintf(what, sizeof what, "%s (not set; Max Partitions is %u)", name,
                          unsigned(m_num_partitions));
            Refuse(what);
        }
        std::snprintf(name, sizeof name, "MTK Partition %u Size", unsigned(i));
        m_dwPartitionSize[i] = SettingGet(name);
        std::snprintf(name, sizeof name, "MTK Partition %u Attribute", unsigned(i));
        m_dwPartitionAttribute[i] = SettingGet(name);
        std::snprintf(name, sizeof name, "MTK Partition %u Max Blks", unsigned(i));
        m_dwPartitionMaxblocks[i] = SettingGet(name);
        const uint32_t start = m_dwPartitionStartBlock[i];
        if (start > m_dev_blocks && start != NOT_USED)
            Error553(m_v306 ? 491 : 481, "Partition Address exceeds device size.");
        if (Layout() == 1 && !m_bHasFSPartition &&
            (m_dwPartitionAttribute[i] & kAttrFileSystem) != 0) {
            m_Codepart_num = i;
            m_bHasFSPartition = true;
        }
        WCT_TRACE("m_dwPartitionMaxblocks[%d] = %4X, MFlash = %X\n", int(i),
                  unsigned(m_dwPartitionMaxblocks[i]),
                  unsigned(m_dwPartitionAttribute[i] & kAttrTable));
    }
    m_dwFirstBlock = m_dwPartitionStartBlock[0];
    m_num_fs_partitions = m_num_partitions - m_Codepart_num;
    WCT_TRACE("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n",
              int(m_num_partitions), int(m_Codepart_num), int(m_num_fs_partitions));
}

// Everything that cannot make a layout is refused before any block flag is
// set: the error ends the job.
void BBMgr_MTK_WCT::LayoutCheck() {
    // The layout's pages count code partitions from index 1 (F3, F2) or 2 (F1).
    const uint32_t least = Layout() == 1 ? 3 : 2;
    if (m_Codepart_num < least) Refuse("Max Partitions (too few code partitions for the layout)");
    m_dwUImagePartition = NOT_USED;
    if (Layout() == 1 && !m_v306)
        for (uint32_t i = 0; i + 1 < m_Codepart_num; ++i)
            if ((m_dwPartitionAttribute[i] & kAttrUImage) != 0)
                Error553(650, "U-Image is not the last code image");
    if (Layout() == 1 && m_v306) {
        const uint32_t n = m_Codepart_num;
        for (uint32_t k = 0; k + 1 < n; ++k) {
            if ((m_dwPartitionAttribute[k] & kAttrBImage) != 0)
                Error553(652, "B-Image is not the last code image");
            if ((m_dwPartitionAttribute[k] & kAttrUImage) == 0) continue;
            if ((m_dwPartitionAttribute[n - 1] & kAttrBImage) == 0)
                Error553(658, "U-Image is not the last code image");
            m_dwUImagePartition = k;
        }
    }
    const bool fmd5 = m_dwFMDVersion == FMD5;
    if (Layout() == 1 && m_bHasFSPartition && !fmd5)
        Refuse("FMD Version (Format 3 does not use FMD4x)");
    if (Layout() == 1 && m_bHasFSPartition) m_FS_Start = m_dwPartitionStartBlock[m_Codepart_num];
    CodePartitionsCheck();
    if (Layout() == 1) {
        const uint64_t blockMain = uint64_t(m_mainarea_sz_bytes) * m_pages_per_blk;
        if (uint64_t(m_ex_addr) + EX_HEADER_BYTES > blockMain)
            Refuse("Ex-Header Addr (the ex-header passes its block)");
        if (m_ex_header0 >= m_dev_blocks || m_ex_header1 >= m_dev_blocks)
            Refuse("Ex-Header Block (past the device)");
    }
    ExtentsCheck();
    if (fmd5) Fmd5ImageRead();
    if (m_bHasFSPartition && !fmd5) {
        if (m_dwMapTableOffset < m_page_sz_bytes)
            Refuse("Map Table Offset (no pattern page before the file-system list)");
        if (uint64_t(m_region_num) * mtk::kRegionUsable < m_logical_blk_num)
            Refuse("FileSystem Physical number of Blocks (fewer usable blocks than data blocks)");
        if (uint64_t(m_FS_Start_P) + uint64_t(mtk::kRegionBlocks) * m_region_num > m_dev_blocks)
            Refuse("FielSystem Start Physical Block (the regions pass the device end)");
        if (uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num > NumBlocksProgGet())
            Refuse("FielSystem Start Block (the data and pattern blocks pass the device)");
    }
}

// Each socket's map and page buffer (FMD5: its list index).
void BBMgr_MTK_WCT::BuffersMake() {
    const uint32_t pageBytes = m_page_sz_bytes;
    const bool fmd5 = m_dwFMDVersion == FMD5;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] == nullptr) {
            m_dwBlockMap[s] = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * m_dev_blocks));
            if (m_dwBlockMap[s] == nullptr) Refuse("no host memory for the block map");
        }
        std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = new uint8_t[pageBytes];
        std::memset(m_pPageBuf[s], 0xFF, pageBytes);
        if (fmd5 && m_dwListIndex[s] == nullptr) {
            m_dwListIndex[s] = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * m_dev_blocks));
            if (m_dwListIndex[s] == nullptr) Refuse("no host memory for the list index");
        }
        if (fmd5) std::memset(m_dwListIndex[s], 0xFF, 4 * size_t(m_dev_blocks));
    }
}

// FMD4: the region header pattern and the file-system list, read once.
void BBMgr_MTK_WCT::Fmd4ImageRead() {
    const uint32_t pageBytes = m_page_sz_bytes;
    // The region header pattern and the file-system list, read once.
    // The pattern stays as the image holds it: its pages are composed
    // like any image page.
    if (m_pattern_data == nullptr) m_pattern_data = new uint8_t[pageBytes];
    WCT_TRACE("Make m_pattern_data : %4X\n", unsigned(m_dwMapTableOffset - pageBytes));
    ImageBytes(m_dwMapTableOffset - pageBytes, m_pattern_data, pageBytes,
               "Map Table Offset (past the image end)");
    m_fsList.assign(m_logical_blk_num, 0);
    if (m_logical_blk_num != 0) {
        std::vector<uint8_t> raw(4 * size_t(m_logical_blk_num));
        ImageRead(uint64_t(m_dwMapTableOffset) + 4, raw.data(), uint32_t(raw.size()),
                  "Map Table Offset (the file-system list passes the image end)");
        for (uint32_t l = 0; l < m_logical_blk_num; ++l) m_fsList[l] = GetLE32(&raw[4 * l]);
    }
    // The blocks holding the pattern page and the list are the map's own.
    const uint64_t B = uint64_t(pageBytes) * m_pages_per_blk;
    const uint64_t mapLo = (m_dwMapTableOffset - pageBytes) / B;
    const uint64_t mapHi =
        (uint64_t(m_dwMapTableOffset) + 4 + 4 * uint64_t(m_logical_blk_num) - 1) / B + 1;
    char what[120];
    std::snprintf(what, sizeof what,
                  "The file-system list at Map Table Offset names %u data blocks",
                  unsigned(m_logical_blk_num));
    ImageTailNote(uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num, mapLo, mapHi, what);
}

// The ex-header layout: one ex-header per socket (the revision keeps one
// work buffer); the image must hold it.
void BBMgr_MTK_WCT::ExHeaderBuffersMake() {
    const uint8_t fill = m_v306 ? 0xFF : 0x00;
    for (uint32_t s = 0; s < (m_v306 ? 1u : MAX_SOCKET_NUM); ++s) {
        if (m_pExHeader[s] == nullptr) m_pExHeader[s] = new uint8_t[EX_HEADER_BYTES];
        std::memset(m_pExHeader[s], fill, EX_HEADER_BYTES);
    }
    ExHeaderRead(m_pExHeader[0]);  // refused here when the image lacks it
    std::memset(m_pExHeader[0], fill, EX_HEADER_BYTES);
}

// The host's program flags: blocks before the first partition and the gaps
// after each code partition are not programmed; the file-system table
// blocks (FMD5) or pattern blocks (FMD4) are.
void BBMgr_MTK_WCT::BlockFlagsSet() {
    const bool fmd5 = m_dwFMDVersion == FMD5;
    for (uint32_t b = 0; b < m_dwFirstBlock && b < m_dev_blocks; ++b) {
        WCT_TRACE("header_blk = %d does not programmed\n", int(b));
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
    }
    if (!m_v306) m_flashprogapi_p->BlockFlagsUpdate();
    if (m_bHasFSPartition && fmd5) {
        WCT_TRACE("Make MakeFSData\n");
        MakeFSData();
        WCT_TRACE("Make m_dwReMapIndex\n");
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t bytes = RECORD_BYTES * m_blk_bad_max;
            if (m_RemapRecord[s] == nullptr && bytes != 0) {
                m_RemapRecord[s] = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(bytes));
                if (m_RemapRecord[s] == nullptr) Refuse("no host memory for the remap records");
            }
            if (m_RemapRecord[s] != nullptr) std::memset(m_RemapRecord[s], 0xFF, bytes);
            m_recordCount[s] = 0;
        }
    } else if (m_bHasFSPartition) {
        const uint32_t patterns = m_FS_Start + m_logical_blk_num;
        for (uint32_t r = 0; r < m_region_num; ++r) {
            WCT_TRACE("pattern block %d programmed\n", int(patterns + r));
            m_flashprogapi_p->BlockFlagSet(1, patterns + r, 1);
        }
        if (!m_v306) m_flashprogapi_p->BlockFlagsUpdate();
        for (uint32_t b = patterns + m_region_num; b < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        if (!m_v306) m_flashprogapi_p->BlockFlagsUpdate();
        WCT_TRACE("Make m_dwReMapIndex\n");
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            delete[] m_BadBlksInRegion[s];
            m_BadBlksInRegion[s] = new uint32_t[m_region_num + 1]();
        }
    }
    for (uint32_t i = 0; i < m_Codepart_num; ++i) {
        const uint32_t start = m_dwPartitionStartBlock[i];
        if (start < m_dev_blocks) {
            WCT_TRACE("m_dwPartitionStartBlock %d programmed\n", int(start));
            m_flashprogapi_p->BlockFlagSet(1, start, 1);
        }
        const uint64_t end = uint64_t(start) + m_dwPartitionSize[i];
        const uint64_t next =
            i + 1 < m_Codepart_num ? uint64_t(m_dwPartitionStartBlock[i + 1]) : m_FS_Start;
        if (end < next)
            WCT_TRACE("part_end = %d ~ next_st = %d does not programmed\n", int(end),
                      int(next - 1));
        for (uint64_t b = end; b < next && b < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, uint32_t(b), 0);
        m_flashprogapi_p->BlockFlagsUpdate();
    }
    if (m_v306) m_flashprogapi_p->BlockFlagsUpdate();
}

// The code partitions follow each other in the image and end at or before
// the file-system area: a partition below the end of the one before it, or
// a file-system start inside or below a code partition, would place one
// image block over another (or flag a code partition's blocks as not
// programmed).
void BBMgr_MTK_WCT::CodePartitionsCheck() {
    char what[160];
    for (uint32_t k = 0; k < m_Codepart_num; ++k) {
        const uint64_t start = m_dwPartitionStartBlock[k];
        const uint64_t end = start + m_dwPartitionSize[k];
        if (k + 1 < m_Codepart_num && m_dwPartitionStartBlock[k + 1] < end) {
            std::snprintf(what, sizeof what,
                          "MTK Partition %u Start (block %u lies below the end of MTK Partition "
                          "%u, block %u)",
                          unsigned(k + 1), unsigned(m_dwPartitionStartBlock[k + 1]), unsigned(k),
                          unsigned(end));
            Refuse(what);
        }
        if (!m_bHasFSPartition || end <= m_FS_Start) continue;
        if (Layout() == 1) {
            std::snprintf(what, sizeof what,
                          "MTK Partition %u Start (the file-system start %u lies below the end of "
                          "MTK Partition %u, block %u)",
                          unsigned(m_Codepart_num), unsigned(m_FS_Start), unsigned(k),
                          unsigned(end));
        } else {
            std::snprintf(what, sizeof what,
                          "FielSystem Start Block (block %u lies below the end of MTK Partition "
                          "%u, block %u)",
                          unsigned(m_FS_Start), unsigned(k), unsigned(end));
        }
        Refuse(what);
    }
}

// True when the image holds block `block` and any byte of it is not erased.
bool BBMgr_MTK_WCT::ImageBlockHasData(uint64_t block) {
    const uint64_t B = uint64_t(m_page_sz_bytes) * m_pages_per_blk;
    const uint64_t at = B * block;
    if (at + B > 0xFFFFFFFFull) return false;
    std::vector<uint8_t> bytes(size_t(B), 0xFF);
    uint8_t* p = bytes.data();
    if (m_flashprogapi_p->ImageBufGet(uint32_t(at), &p, uint32_t(B)) != B) return false;
    for (uint64_t i = 0; i < B; ++i)
        if (p[i] != 0xFF) return true;
    return false;
}

// The file-system area ends before the image does: the image blocks past it
// are not written, and the event log says so.
void BBMgr_MTK_WCT::ImageTailNote(uint64_t from, uint64_t skipLo, uint64_t skipHi,
                                  const char* what) {
    for (uint64_t b = from; b < m_dev_blocks; ++b) {
        if (b >= skipLo && b < skipHi) continue;
        const uint64_t B = uint64_t(m_page_sz_bytes) * m_pages_per_blk;
        uint8_t probe[1];
        uint8_t* p = probe;
        if (B * b + 1 > 0xFFFFFFFFull || m_flashprogapi_p->ImageBufGet(uint32_t(B * b), &p, 1) != 1)
            return;  // the image ends here
        if (!ImageBlockHasData(b)) continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s: image blocks from %u on are not written (image block %u holds data)\n",
                      what, unsigned(from), unsigned(b));
        m_flashprogapi_p->EvtLogPost(text);
        return;
    }
}

// A partition whose fixed extent places the next one ("Max Blks" list
// entries or good blocks after its own first block) must fit in it: a
// smaller extent starts the next partition on blocks this one holds. A
// rotated partition's recorded first block is its second placement, so its
// extent counts from there.
void BBMgr_MTK_WCT::ExtentsCheck() {
    const bool fmd5 = m_dwFMDVersion == FMD5;
    const uint32_t n = m_Codepart_num;
    uint32_t first = 2;
    if (!fmd5) {
        if (Layout() == 3) return;
        first = Layout() == 2 ? 2 : 4;
        while (first < n && m_dwPartitionMaxblocks[first] == 0) ++first;
    }
    for (uint32_t k = first; k < n; ++k) {
        const uint32_t prev = k - 1;
        const uint64_t max = m_dwPartitionMaxblocks[prev];
        const uint64_t size = m_dwPartitionSize[prev];
        const bool rotated =
            fmd5 && m_v306 && (m_dwPartitionAttribute[prev] & kAttrRotate) != 0 && size > 1;
        if (max == 0 || max + (rotated ? 1 : 0) >= size) continue;
        char what[96];
        std::snprintf(what, sizeof what,
                      "MTK Partition %u Max Blks (the extent is smaller than the partition)",
                      unsigned(prev));
        Refuse(what);
    }
}

// ---- Translation, checks, mapping ------------------------------------------------------------

// An unmapped logical block names no block: the socket takes no part in it,
// so image blocks outside every partition and group are never written onto
// a block of the device (several of them would otherwise share one).
void BBMgr_MTK_WCT::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (logical >= m_dev_blocks)
        ErrorRaise(host_error::kOutsideImage, __LINE__, "BBMgr_MTK_WCT", "");
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t p = Phys(s, logical);
        if (p == NOT_USED && s == 0) WCT_TRACE("unused %d blk has called\n", int(logical));
        physical[s] = p;
    }
}

int BBMgr_MTK_WCT::BadBlocksReadNotify() {
    WCT_TRACE("BBMgr_MTK_WCT: BadBlocksReadNotify\n");
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    m_mapResult = 0;
    for (bool& f : m_socketFailed) f = false;
    // The file-system count only for the layouts with regions of their own.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        if (BadCountCheck(s) && m_bHasFSPartition && Layout() != 1) FsAreaBadCheck(s, m_FS_Start_P);
    if (m_mapResult != 0) return m_mapResult;
    const int r = m_dwFMDVersion == FMD5 ? FMD5MapBlocks() : FMD4MapBlocks();
    if (r == 0 && Layout() == 1 && !m_v306)
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) ExHeaderBuild(s);
    return r;
}
