#include "bbm/schemes/mediatek/BBMgr_MTK_WCT.h"

#include <cstdio>
#include <cstring>

#include "alg/include/BigEndian.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Checksum.h"
#include "bbm/schemes/mediatek/MtkSpare.h"
#include "lm/LM_Phapi.h"

// The revision writes no debug output.
#define WCT_TRACE(...)                       \
    do {                                     \
        if (!m_v306) dbgprintf(__VA_ARGS__); \
    } while (0)

BB_SCHEME_REGISTER("MTK WCT/SE2/CS5 Style", "BBMgr_MTK_WCT", 178, BBMgr_MTK_WCT::Construct);

namespace {

const BBMgr_MtkPartitionFrame::Config kConfig = {
    "BBMgr_MTK_WCT", "BBMgr_MTK_WCT", nullptr, {0, 0, 0, 0, 0}, 481, false, false};
const BBMgr_MtkPartitionFrame::Config kConfigV306 = {
    "BBMgr_MTK_WCT_V306", "BBMgr_MTK_WCT_V306", nullptr, {0, 0, 0, 0, 0}, 491, false, false, true};

const char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";  // 31 characters on the page
const uint8_t kTagENFB[4] = {0x45, 0x4E, 0x46, 0x42};
const uint8_t kTagRESB[4] = {0x52, 0x45, 0x53, 0x42};

constexpr uint32_t kAttrTable = 0x01;
constexpr uint32_t kAttrReserved = 0x02;
constexpr uint32_t kAttrFileSystem = 0x04;
constexpr uint32_t kAttrEntryZero = 0x08;
constexpr uint32_t kAttrUImage = 0x10;
constexpr uint32_t kAttrTablePage1 = 0x20;
constexpr uint32_t kAttrRotate = 0x40;
constexpr uint32_t kAttrBImage = 0x80;

}  // namespace

BBMgr_MTK_WCT::BBMgr_MTK_WCT(BBM_SCHEME_CTOR_PARAMS) : BBMgr_MTK_WCT(BBM_SCHEME_CTOR_ARGS, false) {}

BBMgr_MTK_WCT::BBMgr_MTK_WCT(BBM_SCHEME_CTOR_PARAMS, bool v306)
    : BBMgr_MtkPartitionFrame(BBM_SCHEME_CTOR_ARGS, v306 ? kConfigV306 : kConfig),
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
      m_v306(v306),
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
    auto get = [&](const char* name, uint32_t& v) {
        v = 0;
        if (m_flashprogapi_p->SFValueGet(name, &v) == 0) v = 0;
    };
    auto image = [&](uint64_t at, uint8_t* into, uint32_t bytes, const char* what) {
        ImageRead(at, into, bytes, what);
    };

    get("FMD Version", m_dwFMDVersion);
    get("ECC Version", m_dwECCVersion);
    get("Feature set", m_Feature);
    get("Map Table Offset", m_dwMapTableOffset);
    WCT_TRACE("m_Feature = 0x%4X\n", unsigned(m_Feature));
    WCT_TRACE("FMD Version = 0x%4X\n", unsigned(m_dwFMDVersion));
    if (Layout() == 0) Refuse("Feature set (bits 0-1 choose no layout)");

    m_bHasFSPartition = false;
    m_FS_Start = m_dev_blocks;
    m_region_num = 0;
    m_logical_blk_num = 0;
    if (Layout() == 1) {
        uint32_t ex = 0;
        get("Ex-Header Block", ex);
        get("Ex-Header Addr", m_ex_addr);
        m_ex_header0 = uint16_t(ex);
        m_ex_header1 = uint16_t(ex >> 16);
        WCT_TRACE("m_ex_header0 = 0x%4X\n", unsigned(m_ex_header0));
        WCT_TRACE("m_ex_header1 = 0x%4X\n", unsigned(m_ex_header1));
        WCT_TRACE("m_ex_addr = 0x%4X\n", unsigned(m_ex_addr));
    } else {
        uint32_t start = 0;
        get("FielSystem Start Block", start);
        if (start != NOT_USED) {
            m_bHasFSPartition = true;
            m_FS_Start = start;
            uint8_t count[4];
            image(m_dwMapTableOffset, count, 4, "Map Table Offset (past the image end)");
            m_logical_blk_num = GetLE32(count);
            get("FielSystem Start Physical Block", m_FS_Start_P);
            get("FileSystem Physical number of Blocks", m_dwFSPhysBlocks);
            m_region_num = m_dwFSPhysBlocks >> 8;
        }
    }

    get("Max Partitions", m_num_partitions);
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
        get(name, m_dwPartitionSize[i]);
        std::snprintf(name, sizeof name, "MTK Partition %u Attribute", unsigned(i));
        get(name, m_dwPartitionAttribute[i]);
        std::snprintf(name, sizeof name, "MTK Partition %u Max Blks", unsigned(i));
        get(name, m_dwPartitionMaxblocks[i]);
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

    // The layout's pages count code partitions from index 1 (F3, F2) or 2 (F1).
    const uint32_t least = Layout() == 1 ? 3 : 2;
    if (m_Codepart_num < least) Refuse("Max Partitions (too few code partitions for the layout)");
    // Checked before any block flag is set: the error ends the job.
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

    const uint32_t pageBytes = m_page_sz_bytes;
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
    if (m_bHasFSPartition && !fmd5) {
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
            image(uint64_t(m_dwMapTableOffset) + 4, raw.data(), uint32_t(raw.size()),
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
    if (Layout() == 1) {
        // One ex-header per socket; the revision keeps one work buffer.
        const uint8_t fill = m_v306 ? 0xFF : 0x00;
        for (uint32_t s = 0; s < (m_v306 ? 1u : MAX_SOCKET_NUM); ++s) {
            if (m_pExHeader[s] == nullptr) m_pExHeader[s] = new uint8_t[EX_HEADER_BYTES];
            std::memset(m_pExHeader[s], fill, EX_HEADER_BYTES);
        }
        ExHeaderRead(m_pExHeader[0]);  // refused here when the image lacks it
        std::memset(m_pExHeader[0], fill, EX_HEADER_BYTES);
    }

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
    WCT_TRACE("end of BBMgr_MTK_WCT: Initialize\n");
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

// Logical blocks of the code area to the socket's good blocks. A block that
// would land past the device stays unmapped; inside a code partition it
// fails the socket.
void BBMgr_MTK_WCT::CodeAreaMapWct(uint32_t s) {
    const mtk::BadList bad = Bad(s);
    const uint32_t n = m_Codepart_num;
    const uint64_t F = m_dwFirstBlock;
    auto inPartition = [&](uint64_t logical) {
        for (uint32_t k = 0; k < n; ++k)
            if (logical >= m_dwPartitionStartBlock[k] &&
                logical < uint64_t(m_dwPartitionStartBlock[k]) + m_dwPartitionSize[k])
                return true;
        return false;
    };
    auto put = [&](uint64_t logical, uint64_t physical) {
        if (logical >= m_dev_blocks) return;
        if (physical >= m_dev_blocks) {
            if (inPartition(logical) && m_pastDevice[s] == 0) m_pastDevice[s] = logical + 1;
            return;
        }
        m_dwBlockMap[s][logical] = uint32_t(physical);
        m_lastCodePhys[s] = uint32_t(physical);
    };
    if (Layout() == 3) {
        for (uint64_t i = F; i < m_FS_Start && i < m_dev_blocks; ++i) put(i, bad.Walk(0, i - F));
        return;
    }
    const uint32_t lo = Layout() == 2 ? 2 : 4;
    uint32_t m = lo;
    while (m < n && m_dwPartitionMaxblocks[m] == 0) ++m;
    const uint64_t L = m < n ? m_dwPartitionStartBlock[m] : m_FS_Start;
    // F1 leaves five physical blocks free before partition 3.
    const uint64_t p3 = Layout() == 1 && n > 3 ? m_dwPartitionStartBlock[3] : L;
    for (uint64_t i = F; i < L && i < m_dev_blocks; ++i)
        put(i, bad.Walk(0, i - F + (i >= p3 ? 5 : 0)));
    for (uint32_t k = m; k < n; ++k) {
        const uint64_t prevStart = m_dwPartitionStartBlock[k - 1];
        const uint32_t prevMax = m_dwPartitionMaxblocks[k - 1];
        const uint32_t base =
            prevMax != 0 ? Phys(s, prevStart) : Phys(s, prevStart + m_dwPartitionSize[k - 1] - 1);
        if (base == NOT_USED) {
            if (m_pastDevice[s] == 0) m_pastDevice[s] = uint64_t(m_dwPartitionStartBlock[k]) + 1;
            return;
        }
        const uint64_t next = prevMax != 0 ? uint64_t(base) + prevMax : uint64_t(base) + 1;
        const uint64_t start = m_dwPartitionStartBlock[k];
        for (uint64_t c = 0; c < m_dwPartitionSize[k]; ++c) put(start + c, bad.Walk(next, c));
    }
}

bool BBMgr_MTK_WCT::Programmed(uint32_t logical) const {
    if (logical >= m_dev_blocks) return false;
    if (m_bHasFSPartition && logical >= m_FS_Start) return true;
    for (uint32_t k = 0; k < m_Codepart_num; ++k)
        if (logical >= m_dwPartitionStartBlock[k] &&
            uint64_t(logical) < uint64_t(m_dwPartitionStartBlock[k]) + m_dwPartitionSize[k])
            return true;
    return false;
}

int BBMgr_MTK_WCT::FMD4MapBlocks() {
    WCT_TRACE("BBMgr_MTK_WCT: FMD4MapBlocks\n");
    m_mapResult = 0;
    mtk::RegionArea area;
    area.physStart = m_FS_Start_P;
    area.regions = m_region_num;
    area.dataLogical = m_FS_Start;
    area.dataBlocks = m_logical_blk_num;
    area.patternLogical = m_FS_Start + m_logical_blk_num;
    char text[160];
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        m_pastDevice[s] = 0;
        m_lastCodePhys[s] = NOT_USED;
        CodeAreaMapWct(s);
        const int shown = int(SocketNumChange(s + 1));
        if (m_pastDevice[s] != 0) {
            std::snprintf(text, sizeof text, "No good block left for logical block %d on DUT%d \n",
                          int(m_pastDevice[s] - 1), shown);
            SocketFail(s, text);
            continue;
        }
        if (!m_bHasFSPartition) {
            OverlapCheck(s);
            continue;
        }
        if (m_lastCodePhys[s] != NOT_USED && m_FS_Start_P < m_lastCodePhys[s]) {
            std::snprintf(text, sizeof text, "FS Image start after %d, on DUT%d, currently %d \n",
                          int(m_FS_Start_P), shown, int(m_lastCodePhys[s]));
            SocketFail(s, text);
            continue;
        }
        WCT_TRACE("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n",
                  int(m_FS_Start), int(m_logical_blk_num), int(m_FS_Start_P));
        if (FsAreaPlace(s, area)) OverlapCheck(s);
    }
    return m_mapResult;
}

// ---- Ex-header ----------------------------------------------------------------------------

// 128 bytes at main-area address m_ex_addr of block m_ex_header0, continued
// at the start of the next page when they cross a page end.
void BBMgr_MTK_WCT::ExHeaderRead(uint8_t* into) {
    const uint32_t P = m_mainarea_sz_bytes;
    const uint64_t block = uint64_t(m_page_sz_bytes) * m_pages_per_blk * m_ex_header0;
    const uint32_t pos = m_ex_addr % P;
    const uint32_t first = pos + EX_HEADER_BYTES <= P ? EX_HEADER_BYTES : P - pos;
    const uint64_t at = block + uint64_t(m_ex_addr / P) * m_page_sz_bytes + pos;
    auto read = [&](uint64_t off, uint8_t* to, uint32_t bytes) {
        ImageRead(off, to, bytes, "Ex-Header Block (the ex-header passes the image end)");
    };
    read(at, into, first);
    if (first < EX_HEADER_BYTES)
        read(block + uint64_t(m_ex_addr / P + 1) * m_page_sz_bytes, into + first,
             EX_HEADER_BYTES - first);
}

void BBMgr_MTK_WCT::ExHeaderBuild(uint32_t s) {
    ExHeaderRead(m_pExHeader[s]);
    MakeExHeaderPage(m_pExHeader[s], s);
}

void BBMgr_MTK_WCT::MakeExHeaderPage(uint8_t* h, uint32_t s) const {
    const uint64_t start1 = m_dwPartitionStartBlock[1];
    const int64_t last1 = int64_t(start1) + int64_t(m_dwPartitionSize[1]) - 1;
    const uint64_t a = m_ex_header0 != 0 ? start1 : 0;
    for (uint32_t k = 0; k < 10; ++k)
        if (int64_t(a + k) <= last1) PutLE32(h + 32 + 8 * k, V(s, a + k));
    PutLE32(h + 108, last1 >= 0 ? V(s, uint64_t(last1)) : NOT_USED);
}

// ---- Pages -------------------------------------------------------------------------------------

void BBMgr_MTK_WCT::Spare(uint8_t* page, bool fsPage, uint32_t value) {
    if (m_dwECCVersion == 2) {
        mtk::SetSpareAreaValues_Ver2(page, m_mainarea_sz_bytes, page + m_mainarea_sz_bytes, fsPage,
                                     mtk::SpareFamily::Wct);
        return;
    }
    mtk::SetSpareAreaValues(page, m_mainarea_sz_bytes, page + m_mainarea_sz_bytes, fsPage, value,
                            mtk::SpareFamily::Wct, m_dwFMDVersion != FMD5);
}

void BBMgr_MTK_WCT::WctBootPageFields(uint32_t s, uint8_t* page) {
    uint32_t x = 0;
    if (Layout() == 1) {
        uint8_t fresh[EX_HEADER_BYTES];
        const uint8_t* h = m_pExHeader[s];
        if (m_v306) {
            std::memset(fresh, 0xFF, sizeof fresh);
            ExHeaderRead(fresh);
            MakeExHeaderPage(fresh, s);
            h = fresh;
        }
        for (uint32_t w = 0; w < EX_HEADER_BYTES / 4; ++w) x ^= GetLE32(h + 4 * w);
    }
    const uint64_t F = m_dwFirstBlock;
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t* record = page + 64 * k;
        if (Layout() == 1) PutLE32(record + 24, GetLE32(record + 24) ^ x);
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t v = F + j < m_dwPartitionStartBlock[1] ? Phys(s, F + j) : 0;
            PutLE16(record + 50 + 2 * (j - 1), uint16_t(v));
        }
    }
}

void BBMgr_MTK_WCT::WctListPageFields(uint32_t s, uint8_t* page) {
    const uint32_t n = m_Codepart_num;
    const bool u = UImageLast();
    const bool bImage = BImage();
    const uint32_t e = Layout() == 3 ? 1 : 2;
    const uint32_t bound = u || bImage ? n - 1 : n;
    const uint32_t uRecorded = m_v306 ? m_dwUImagePartition : NOT_USED;
    for (uint32_t i = e; i < e + 10; ++i) {
        if (i == uRecorded) continue;  // its slot keeps the image's bytes
        uint8_t* entry = page + 16 * (i - e);
        const bool zero = i >= bound || (Layout() == 1 && i == 2);
        const uint32_t attr = i < PARTITIONS ? m_dwPartitionAttribute[i] : 0;
        const uint32_t field = zero ? 0 : V(s, m_dwPartitionStartBlock[i]);
        PutLE32(entry + 8, field);
        if ((attr & kAttrTable) != 0) {
            std::memcpy(entry + 12, kTagENFB, 4);
        } else if ((attr & kAttrReserved) != 0) {
            std::memcpy(entry + 12, kTagRESB, 4);
        }
        if ((attr & kAttrEntryZero) != 0 && !zero) PutLE32(page + 8, field);
    }
    uint32_t count = Layout() == 3 ? n - 1 : (u || bImage ? n - 3 : n - 2);
    if (uRecorded != NOT_USED && uRecorded > 0) --count;
    PutLE32(page + 160, count);
}

void BBMgr_MTK_WCT::SpacePageFields(uint32_t s, uint8_t* page) {
    const uint32_t n = m_Codepart_num;
    const bool u = UImageLast();
    const bool bImage = BImage();
    const uint32_t uRecorded = m_v306 ? m_dwUImagePartition : NOT_USED;
    const uint32_t e = Layout() == 2 ? 2 : 3;
    const uint32_t bound = u || bImage ? n - 1 : n;
    uint32_t count = Layout() == 2 ? n - 2 : (u ? n - 4 : n - 3);
    if (bImage) --count;
    if (uRecorded != NOT_USED) --count;
    PutLE32(page + 4, count);
    for (uint32_t i = e; i < e + 14; ++i) {
        uint8_t* entry = i - e < 10 ? page + 8 + 12 * (i - e) : page + 144 + 12 * (i - e - 10);
        if (i >= bound || i == uRecorded) {
            std::memset(entry, 0x00, 12);
            continue;
        }
        const uint64_t start = m_dwPartitionStartBlock[i];
        const uint32_t first = V(s, start);
        const uint32_t last = V(s, start + m_dwPartitionSize[i] - 1);
        const uint32_t max = m_dwPartitionMaxblocks[i];
        PutLE32(entry, first);
        PutLE32(entry + 4, last);
        PutLE32(entry + 8, max != 0 ? first + max - 1 : last);
    }
    std::memset(page + 128, 0xFF, 16);
    // The first and last blocks of a partition at the given place.
    auto ends = [&](uint8_t* at, uint32_t k) {
        const uint64_t start = m_dwPartitionStartBlock[k];
        PutLE32(at, V(s, start));
        PutLE32(at + 4, V(s, start + m_dwPartitionSize[k] - 1));
    };
    if (u) ends(page + 128, n - 1);
    if (uRecorded != NOT_USED) ends(page + 128, uRecorded);
    if (bImage) ends(page + 136, n - 1);
    std::memset(page + 192, 0x00, 76);
    PutLE32(page + 268, ecc::Sum32LE(page, 67));
}

int64_t BBMgr_MTK_WCT::TableFirstEntry(uint32_t k, uint32_t page) const {
    const uint64_t perPage = m_mainarea_sz_bytes / 4;
    uint64_t first = uint64_t(page) * perPage;
    if (Layout() == 1 && (m_dwPartitionAttribute[k] & kAttrTablePage1) != 0) {
        if (page == 0) return -1;
        first = uint64_t(page - 1) * perPage;
    }
    return first > m_dwPartitionSize[k] ? -1 : int64_t(first);
}

void BBMgr_MTK_WCT::WctTablePageFields(uint32_t s, uint8_t* page, uint32_t k, uint64_t first) {
    const uint64_t perPage = m_mainarea_sz_bytes / 4;
    const uint64_t size = m_dwPartitionSize[k];
    const uint64_t start = m_dwPartitionStartBlock[k];
    const uint64_t end = size < first + perPage ? size : first + perPage;
    for (uint64_t e = first; e < end; ++e) PutLE32(page + 4 * (e - first), V(s, start + 1 + e));
}

void BBMgr_MTK_WCT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint8_t* image = data[0];
    // A composed page is written in the target's view of the page: on a
    // 16-bit device the copy is swapped in 16-bit pairs before its fields
    // and spare bytes are set, and swapped back after them.
    const bool wide = m_data_width == 16;
    auto compose = [&](const uint8_t* from, auto fill, bool fsPage, bool spare) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* pg = PageStart(s, from);
            if (wide) SwapBuff(pg, m_page_sz_bytes);
            const uint32_t value = fill(s, pg);
            if (spare) Spare(pg, fsPage, value);
            if (wide) SwapBuff(pg, m_page_sz_bytes);
        }
        PagesOut(mode, data);
    };
    const uint32_t lay = Layout();
    if (block == m_dwFirstBlock && page == 0) {
        compose(
            image,
            [&](uint32_t s, uint8_t* pg) {
                WctBootPageFields(s, pg);
                return 0u;
            },
            false, true);
        return;
    }
    if (block < m_FS_Start) {
        if (lay == 3 && block == m_dwPartitionStartBlock[1] && page == m_pages_per_blk - 1) {
            compose(
                image,
                [&](uint32_t s, uint8_t* pg) {
                    WctListPageFields(s, pg);
                    return 0u;
                },
                false, true);
            return;
        }
        if (lay == 1 && (block == m_ex_header0 || block == m_ex_header1)) {
            const uint32_t P = m_mainarea_sz_bytes;
            const uint32_t pos = m_ex_addr % P;
            const uint32_t q = m_ex_addr / P;
            const uint32_t first = pos + EX_HEADER_BYTES <= P ? EX_HEADER_BYTES : P - pos;
            if (m_v306 && (page == q || (page == q + 1 && first < EX_HEADER_BYTES))) {
                // The block's own page with the socket's fields at the
                // ex-header's place, through the work buffer when it
                // crosses the page end.
                compose(
                    image,
                    [&](uint32_t s, uint8_t* pg) {
                        uint8_t* work = m_pExHeader[0];
                        if (first == EX_HEADER_BYTES) {
                            MakeExHeaderPage(pg + pos, s);
                        } else if (page == q) {
                            std::memcpy(work, pg + pos, first);
                            MakeExHeaderPage(work, s);
                            std::memcpy(pg + pos, work, first);
                        } else {
                            std::memcpy(work + first, pg, EX_HEADER_BYTES - first);
                            MakeExHeaderPage(work, s);
                            std::memcpy(pg, work + first, EX_HEADER_BYTES - first);
                        }
                        return 0u;
                    },
                    false, true);
                return;
            }
            if (page == q || (page == q + 1 && first < EX_HEADER_BYTES)) {
                compose(
                    image,
                    [&](uint32_t s, uint8_t* pg) {
                        if (page == q) {
                            std::memcpy(pg + pos, m_pExHeader[s], first);
                        } else {
                            std::memcpy(pg, m_pExHeader[s] + first, EX_HEADER_BYTES - first);
                        }
                        return 0u;
                    },
                    false, true);
                return;
            }
        }
        const uint32_t listPartition = lay == 2 ? 1 : 2;
        if (lay != 3 && block == m_dwPartitionStartBlock[listPartition] && page <= 2) {
            if (page == 0) {
                compose(
                    image,
                    [&](uint32_t, uint8_t* pg) {
                        std::memcpy(pg, kFotaHeader, sizeof kFotaHeader - 1);
                        return 0u;
                    },
                    false, false);
            } else if (page == 1) {
                compose(
                    image,
                    [&](uint32_t s, uint8_t* pg) {
                        SpacePageFields(s, pg);
                        return 0u;
                    },
                    false, true);
            } else {
                compose(
                    image,
                    [&](uint32_t s, uint8_t* pg) {
                        WctListPageFields(s, pg);
                        return 0u;
                    },
                    false, true);
            }
            return;
        }
        const uint32_t from = lay == 3 ? 2 : lay == 2 ? 3 : 4;
        for (uint32_t k = from; k < m_Codepart_num; ++k) {
            const uint32_t tableBits = m_v306 && lay == 1 ? kAttrTable | kAttrRotate : kAttrTable;
            if (m_dwPartitionStartBlock[k] != block || (m_dwPartitionAttribute[k] & tableBits) == 0)
                continue;
            const int64_t first = TableFirstEntry(k, page);
            if (first < 0) return;
            compose(
                image,
                [&](uint32_t s, uint8_t* pg) {
                    WctTablePageFields(s, pg, k, uint64_t(first));
                    return 0u;
                },
                false, true);
            return;
        }
        return;
    }
    if (!m_bHasFSPartition) return;
    if (m_dwFMDVersion == FMD5) {
        if (lay != 1) return;
        for (uint32_t g = 0; g < m_groups.size(); ++g) {
            if (m_groups[g].table != block) continue;
            if (uint64_t(page) * m_mainarea_sz_bytes >= m_groups[g].tableBytes) return;
            compose(
                image,
                [&](uint32_t s, uint8_t* pg) {
                    MappingTablePageFields(s, pg, g, page);
                    return 0u;
                },
                true, true);
            return;
        }
        return;
    }
    if (page != 0) return;
    const uint64_t patterns = uint64_t(m_FS_Start) + m_logical_blk_num;
    if (block < patterns || block - patterns >= m_region_num) return;
    const uint32_t r = uint32_t(block - patterns);
    compose(
        m_pattern_data,
        [&](uint32_t s, uint8_t* pg) {
            const uint32_t value = m_BadBlksInRegion[s][r] + mtk::kRegionReserve;
            RegionHeaderFields(pg, value);
            return value;
        },
        true, true);
}

// ---- FMD5: the image's lists ------------------------------------------------------------------

// The code list (a count, then physical blocks, at main-area offsets from
// "Map Table Offset") and the groups of every file-system disk: each a
// 48-byte header and a list of (block << 8 | group byte) entries. Nothing
// in them may point past the image or the device, overlap, or overrun the
// group's mapping table: no block is named twice in or across the lists,
// and a group's reserved entries follow its data entries.
void BBMgr_MTK_WCT::Fmd5ImageRead() {
    const uint64_t P = m_mainarea_sz_bytes;
    const uint64_t S = m_page_sz_bytes - m_mainarea_sz_bytes;
    auto mainAt = [&](uint64_t o) { return o + (o / P) * S; };
    // 1: a block of the code list; 2: of a group's list.
    std::vector<uint8_t> seen(m_dev_blocks, 0);
    uint8_t w[4];
    ImageRead(mainAt(m_dwMapTableOffset), w, 4,
              "Map Table Offset (the code list passes the image end)");
    const uint32_t count = GetLE32(w);
    if (count > m_dev_blocks) Refuse("Map Table Offset (the code list is longer than the device)");
    m_codeList.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        ImageRead(mainAt(uint64_t(m_dwMapTableOffset) + 4 + 4 * uint64_t(i)), w, 4,
                  "Map Table Offset (the code list passes the image end)");
        m_codeList[i] = GetLE32(w);
        if (m_codeList[i] >= m_dev_blocks)
            Refuse("Map Table Offset (a code list block past the device)");
        if (seen[m_codeList[i]] != 0) Refuse("Map Table Offset (a code list block named twice)");
        seen[m_codeList[i]] = 1;
    }
    m_groups.clear();
    m_groupEntries.clear();
    if (!m_bHasFSPartition) return;

    struct Disk {
        uint64_t start, blocks;
    };
    std::vector<Disk> disks;
    if (Layout() == 1) {
        for (uint32_t i = m_Codepart_num; i < m_num_partitions; ++i)
            disks.push_back({m_dwPartitionStartBlock[i], m_dwPartitionSize[i]});
    } else {
        disks.push_back({m_FS_Start, m_logical_blk_num});
    }
    const uint64_t B = uint64_t(m_page_sz_bytes) * m_pages_per_blk;
    const uint64_t blockMain = P * m_pages_per_blk;
    std::vector<uint8_t> raw;
    char text[200];
    for (size_t d = 0; d < disks.size(); ++d) {
        const Disk disk = disks[d];
        if (disk.start + disk.blocks > m_dev_blocks)
            Refuse("file-system disk (it passes the device end)");
        for (uint64_t o = 0; o < disk.blocks;) {
            const uint32_t g = uint32_t(m_groups.size());
            auto bad = [&](const char* why) {
                std::snprintf(text, sizeof text, "file-system group %u of the image (%s)",
                              unsigned(g), why);
                Refuse(text);
            };
            if (g >= 256) bad("more than 256 groups");
            uint8_t h[48];
            ImageRead(B * (disk.start + o), h, 48, "file-system group header (past the image end)");
            Group grp;
            grp.lead = GetLE32(h);
            grp.groupBytes = GetLE32(h + 4);
            grp.entries = GetLE32(h + 8);
            grp.data = GetLE32(h + 12);
            grp.reserved = GetLE32(h + 20);
            grp.tableBytes = GetLE32(h + 28);
            grp.firstDisk = d == 0;
            if (grp.groupBytes == 0 || grp.groupBytes > 8) bad("group bytes not 1 to 8");
            if (grp.entries == 0 || grp.entries > m_dev_blocks) bad("physical list length");
            if (grp.data > grp.entries || grp.reserved >= grp.entries)
                bad("data or reserved entries past the list");
            if (o + uint64_t(grp.lead) + grp.data + 1 > disk.blocks)
                bad("the group passes its disk");
            if (grp.tableBytes < 16 || grp.tableBytes > blockMain ||
                2 * uint64_t(grp.data) > grp.tableBytes - 16)
                bad("the mapping table size");
            if (grp.reserved < grp.data) bad("reserved entries among the data entries");
            grp.table = uint32_t(disk.start + o + grp.lead);
            grp.firstEntry = uint32_t(m_groupEntries.size());
            raw.resize(4 * size_t(grp.entries));
            ImageRead(B * (disk.start + o) + 48, raw.data(), uint32_t(raw.size()),
                      "file-system group list (past the image end)");
            for (uint32_t i = 0; i < grp.entries; ++i) {
                const uint32_t e = GetLE32(&raw[4 * i]);
                const uint32_t block = e >> 8;
                if (block >= m_dev_blocks) bad("a list block past the device");
                if ((e & 0xFFu) >= grp.groupBytes) bad("a group byte not in use");
                if (seen[block] == 1) bad("a list block also in the code list");
                if (seen[block] == 2) bad("a list block named twice");
                seen[block] = 2;
                m_groupEntries.push_back(e);
            }
            m_groups.push_back(grp);
            o += uint64_t(grp.lead) + grp.data + 1;
        }
    }
    // One disk of the length at "Map Table Offset": the image may go on.
    if (Layout() != 1 && !disks.empty()) {
        char what[120];
        std::snprintf(what, sizeof what,
                      "The file-system disk from block %u is %u blocks long (Map Table Offset)",
                      unsigned(disks[0].start), unsigned(disks[0].blocks));
        ImageTailNote(disks[0].start + disks[0].blocks, 0, 0, what);
    }
}

void BBMgr_MTK_WCT::MakeFSData() {
    WCT_TRACE("BBMgr_MTK_WCT: MakeFSData\n");
    m_region_num = 0;
    for (const Group& g : m_groups) {
        for (uint32_t b = g.table - g.lead; b < g.table; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        if (!m_v306) m_flashprogapi_p->BlockFlagsUpdate();
        m_flashprogapi_p->BlockFlagSet(1, g.table, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        WCT_TRACE("logical_blk_idx = %d \n", int(g.table));
        ++m_region_num;
    }
    WCT_TRACE("m_region_num = %d \n", int(m_region_num));
    if (m_logical_remap_blk != nullptr) m_flashprogapi_p->MemFree(m_logical_remap_blk);
    m_logical_remap_blk = nullptr;
    if (m_region_num == 0) return;
    m_logical_remap_blk = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(8 * m_region_num));
    if (m_logical_remap_blk == nullptr) Refuse("no host memory for the group tables");
    for (uint32_t r = 0; r < m_region_num; ++r) {
        m_logical_remap_blk[2 * r] = m_groups[r].table;
        m_logical_remap_blk[2 * r + 1] = m_groups[r].tableBytes;
        WCT_TRACE("m_logical_remap_blk[%d].log_blk_num = %d \n", int(r), int(m_groups[r].table));
        WCT_TRACE("m_logical_remap_blk[%d].mapping_table_size = %d \n", int(r),
                  int(m_groups[r].tableBytes));
    }
}

int BBMgr_MTK_WCT::FMD5MapBlocks() {
    WCT_TRACE("BBMgr_MTK_WCT: FMD5MapBlocks\n");
    m_mapResult = 0;
    char text[160];
    const uint32_t n = m_Codepart_num;
    const uint64_t count = m_codeList.size();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        std::memset(m_dwListIndex[s], 0xFF, 4 * size_t(m_dev_blocks));
        m_recordCount[s] = 0;
        if (!m_v306 && m_RemapRecord[s] != nullptr)
            std::memset(m_RemapRecord[s], 0xFF, RECORD_BYTES * size_t(m_blk_bad_max));
        const int shown = int(SocketNumChange(s + 1));
        const mtk::BadList bad = Bad(s);
        auto fail = [&](const char* fmt, long a) {
            std::snprintf(text, sizeof text, fmt, a, shown);
            SocketFail(s, text);
        };
        // Partition 0 by the skip walk.
        const uint64_t F = m_dwFirstBlock;
        const uint64_t size0 = m_dwPartitionSize[0];
        bool ok = true;
        for (uint64_t i = F; i < F + size0 && ok; ++i) {
            const uint64_t p = bad.Walk(0, i - F);
            if (i >= m_dev_blocks || p >= m_dev_blocks) {
                fail("No good block left for logical block %ld on DUT%d \n", long(i));
                ok = false;
            } else {
                m_dwBlockMap[s][i] = uint32_t(p);
            }
        }
        if (!ok) continue;
        // The code list continues after partition 0's last block.
        uint64_t idx = 0;
        if (size0 != 0) {
            const uint32_t last = m_dwBlockMap[s][F + size0 - 1];
            while (idx < count && m_codeList[idx] != last) ++idx;
            if (idx == count) {
                fail("The code list holds no block %ld for DUT%d \n", long(last));
                continue;
            }
            ++idx;
        }
        WCT_TRACE("remap_idx = %d, m_dwPartitionStartBlock[1] = %d, fs_start_blk = %d \n", int(idx),
                  int(m_dwPartitionStartBlock[1]), int(m_FS_Start));
        for (uint32_t k = 1; k < n && ok; ++k) {
            const uint64_t prevStart = m_dwPartitionStartBlock[k - 1];
            const uint64_t prevEnd = prevStart + m_dwPartitionSize[k - 1];
            if (k >= 2 && m_dwPartitionMaxblocks[k - 1] != 0) {
                const uint32_t at =
                    prevStart < m_dev_blocks ? m_dwListIndex[s][prevStart] : NOT_USED;
                idx = at == NOT_USED ? count : uint64_t(at) + m_dwPartitionMaxblocks[k - 1];
            }
            if (n > 3 && m_dwPartitionStartBlock[3] == prevEnd) idx += 5;
            const uint64_t start = m_dwPartitionStartBlock[k];
            for (uint64_t j = start; j < start + m_dwPartitionSize[k]; ++j) {
                while (idx < count && IsBad(s, m_codeList[idx])) ++idx;
                if (idx >= count || j >= m_dev_blocks) {
                    fail("No code list entry left for logical block %ld on DUT%d \n", long(j));
                    ok = false;
                    break;
                }
                m_dwBlockMap[s][j] = m_codeList[idx];
                m_dwListIndex[s][j] = uint32_t(idx);
                ++idx;
            }
            // V306: a rotated partition's first placement moves to its end.
            const uint64_t size = m_dwPartitionSize[k];
            if (ok && m_v306 && (m_dwPartitionAttribute[k] & kAttrRotate) != 0 && size > 1) {
                uint32_t* map = m_dwBlockMap[s] + start;
                uint32_t* index = m_dwListIndex[s] + start;
                const uint32_t firstMap = map[0], firstIndex = index[0];
                std::memmove(map, map + 1, 4 * size_t(size - 1));
                std::memmove(index, index + 1, 4 * size_t(size - 1));
                map[size - 1] = firstMap;
                index[size - 1] = firstIndex;
            }
        }
        if (!ok) continue;
        if (!m_bHasFSPartition) {
            OverlapCheck(s);
            continue;
        }

        uint32_t h = 0;
        for (uint32_t gc = 0; gc < m_groups.size() && ok; ++gc) {
            const Group& grp = m_groups[gc];
            const uint32_t* list = &m_groupEntries[grp.firstEntry];
            uint32_t t[8];
            for (uint32_t g = 0; g < grp.groupBytes; ++g) t[g] = grp.reserved;
            for (uint32_t j = 0; j < grp.data && ok; ++j) {
                uint32_t p = list[j] >> 8;
                const uint32_t g = list[j] & 0xFFu;
                while (IsBad(s, p)) {
                    while (t[g] < grp.entries && (list[t[g]] & 0xFFu) != g) ++t[g];
                    if (t[g] >= grp.entries || h >= m_blk_bad_max) {
                        fail("No reserved block left in FS group %ld on DUT%d \n", long(gc));
                        ok = false;
                        break;
                    }
                    p = list[t[g]] >> 8;
                    uint8_t* r = m_RemapRecord[s] + RECORD_BYTES * h;
                    const uint32_t slot = t[g] / grp.groupBytes;
                    r[0] = uint8_t(gc);
                    PutLE16(r + 2, uint16_t(j));
                    r[4] = uint8_t(g);
                    PutLE16(r + 6, uint16_t(slot + 1));
                    PutLE16(r + 8, uint16_t(slot));
                    ++h;
                    ++t[g];
                }
                if (!ok) break;
                m_dwBlockMap[s][grp.table + 1 + j] = p;
                if (grp.firstDisk && j == 0 && m_FS_Start_P > p) {
                    std::snprintf(text, sizeof text,
                                  "FS Image start after %d, on DUT%d, currently %d \n",
                                  int(m_FS_Start_P), shown, int(p));
                    SocketFail(s, text);
                }
            }
            if (!ok) break;
            // The table block: the highest good entry of group byte 0 above
            // the reserved entries in use.
            int64_t top = int64_t(grp.entries) - 1;
            const int64_t floor = t[0];
            bool found = false;
            uint32_t taken = 0;
            while (floor < top) {
                while (top > floor && IsBad(s, list[top] >> 8)) --top;
                if (top <= floor) break;
                taken = list[top];
                --top;
                WCT_TRACE("physical_blk = %d  \n", int(taken >> 8));
                if ((taken & 0xFFu) == 0) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                std::snprintf(
                    text, sizeof text,
                    "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n",
                    shown);
                SocketFail(s, text);
                continue;
            }
            m_dwBlockMap[s][grp.table] = taken >> 8;
            WCT_TRACE("FS map block : m_dwBlockMap[%d][%d] = %d  \n", int(s), int(grp.table),
                      int(taken >> 8));
        }
        m_recordCount[s] = h;
        OverlapCheck(s);
    }
    return m_mapResult;
}

void BBMgr_MTK_WCT::MappingTablePageFields(uint32_t s, uint8_t* page, uint32_t g,
                                           uint32_t pageIndex) {
    const Group& grp = m_groups[g];
    const uint64_t P = m_mainarea_sz_bytes;
    const uint64_t lo = uint64_t(pageIndex) * P;
    // A 16-bit value at table offset x, as far as it lies in this page.
    auto put = [&](uint64_t x, uint16_t v) {
        for (uint64_t i = 0; i < 2; ++i)
            if (x + i >= lo && x + i < lo + P && x + i < grp.tableBytes)
                page[x + i - lo] = uint8_t(v >> (8 * i));
    };
    const uint64_t groupBytesAt = grp.tableBytes - 16;
    const bool tailHere = groupBytesAt >= lo && groupBytesAt < lo + P;
    for (uint32_t i = 0; i < m_recordCount[s]; ++i) {
        const uint8_t* r = m_RemapRecord[s] + RECORD_BYTES * i;
        if (r[0] != g) continue;
        const uint32_t j = uint32_t(r[2]) | uint32_t(r[3]) << 8;
        const uint16_t slot = uint16_t(r[8] | r[9] << 8);
        put(2 * uint64_t(j), slot);
        if (tailHere) put(groupBytesAt + 2 * uint64_t(r[4]), uint16_t(slot + 1));
    }
}
