/*
 * Keeps image block n on device block n as long as its partition has no bad block before it, and
 * otherwise moves it, for each socket on its own, up into the partition's spare blocks. Initialize
 * reads and checks the partition settings, flags the blocks between the data areas and allocates
 * one block map per socket. The maps can only be filled once the bad blocks are known, so
 * BadBlocksReadNotify runs MapBlocks and then DroppedDataCheck, which reads them.
 * BlockNumTranslate and PageDataGet look blocks up there, where 0xFFFFFFFF means the socket has no
 * block for that number.
 */
#include "bbm/schemes/ftl/BBMgr_Visteon_UBI.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char kFile[] = "BBMgr_Visteon_UBI";
}  // namespace

// The unused value in m_MTD1_StartBLK lies above the start of every used partition, so without the
// setting MapBlocks counts each one as strict and DroppedDataCheck skips them all.
BBMgr_Visteon_UBI::BBMgr_Visteon_UBI(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBM_SCHEME_CTOR_ARGS),
      m_dwPartStart(kPartitions, kUnused),
      m_dwPartEnd(kPartitions, kUnused),
      m_dwPartLength(kPartitions, 0),
      m_dwPartSize(kPartitions, 0),
      m_pSpecialBBmark(nullptr),
      m_dwPad(kPartitions, 0),
      m_dwBlockMap{},
      m_MTD1_StartBLK(kUnused),
      m_MTD2_StartBLK(kUnused),
      m_MTD3_StartBLK(kUnused),
      m_MTD4_StartBLK(kUnused) {
    for (auto& v : m_dwPartBadBlks) v.assign(kPartitions, 0);
}

BadBlockMgr* BBMgr_Visteon_UBI::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Visteon_UBI>(params, 0);
}

// The maps and the mark list come from MemAlloc and must go back through MemFree. Some may still
// be null if Initialize raised an error before reaching them.
BBMgr_Visteon_UBI::~BBMgr_Visteon_UBI() {
    dbgprintf("BBMgr_Visteon_UBI: dtor\n");
    for (uint32_t*& m : m_dwBlockMap) {
        if (m != nullptr) m_flashprogapi_p->MemFree(m);
        m = nullptr;
    }
    if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
    m_pSpecialBBmark = nullptr;
}

// Does not return. Callers depend on that: after a failed allocation they go straight on to use
// the pointer.
void BBMgr_Visteon_UBI::Error553(uint16_t line, const char* text) const {
    ErrorRaise(host_error::kSetting, line, kFile, text);
}

void BBMgr_Visteon_UBI::Initialize() {
    BadBlockMgr::Initialize();
    PartitionsRead();
    PartitionsCheck();
    // Everything that can refuse the job comes before the first flag.
    const uint32_t mainBytes = m_page_size * m_dev_word_size;
    if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096 && mainBytes != 8192)
        Error553(__LINE__, "Page Size is not supported");
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Error553(__LINE__, "device data width specified niether 16 nor 8!?");
    uint32_t offset = 0, masks = 0;
    bool valid = false;
    // The mark settings matter only while no list exists; a repeated Initialize keeps the first
    // list and its position.
    if (m_pSpecialBBmark == nullptr) MarkPositionCheck(&offset, &masks, &valid);
    BlocksMark();
    ImageLeftOutPost();
    for (uint32_t*& m : m_dwBlockMap) {
        if (m != nullptr) continue;
        m = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks * 4));
        if (m == nullptr) Error553(__LINE__, "No enough memory for the block maps");
        // All ones is the "no block" value, so a lookup made before MapBlocks has run finds no
        // block instead of block 0.
        std::memset(m, 0xFF, size_t(m_dev_blocks) * 4);
    }
    if (m_pSpecialBBmark == nullptr) MarkListBuild(offset, masks, valid);
    uint32_t* mtd[4] = {&m_MTD1_StartBLK, &m_MTD2_StartBLK, &m_MTD3_StartBLK, &m_MTD4_StartBLK};
    for (int k = 0; k < 4; ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "MTD%d Start block", k + 1);
        uint32_t v = 0;
        // A setting that is not found leaves the member as it was, which after construction is
        // kUnused.
        if (!m_flashprogapi_p->SFValueGet(name, &v)) continue;
        *mtd[k] = v;
        dbgprintf("m_MTD%d_StartBLK=%x\n", k + 1, unsigned(v));
    }
}

void BBMgr_Visteon_UBI::PartitionsRead() {
    for (uint32_t i = 0; i < kPartitions; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "QMP Partition %u Start", unsigned(i + 1));
        SFValueGetPrivate(name, &m_dwPartStart[i], __LINE__, kFile);
        std::snprintf(name, sizeof name, "QMP Partition %u End", unsigned(i + 1));
        SFValueGetPrivate(name, &m_dwPartEnd[i], __LINE__, kFile);
        std::snprintf(name, sizeof name, "QMP Partition %u Length", unsigned(i + 1));
        SFValueGetPrivate(name, &m_dwPartLength[i], __LINE__, kFile);
        // Both ends belong to the partition: Start 100 and End 149 give 50 blocks. MapBlocks takes
        // Length from this to get the number of spare blocks.
        m_dwPartSize[i] = m_dwPartEnd[i] - m_dwPartStart[i] + 1;
        if (m_dwPartEnd[i] > m_dev_blocks && m_dwPartEnd[i] != kUnused)
            Error553(__LINE__, "Partition End Address exceeds device size.");
    }
}

// Raises on the first bad setting, so after it returns the unsigned subtractions in BlocksMark
// cannot wrap and no block belongs to two partitions.
void BBMgr_Visteon_UBI::PartitionsCheck() {
    char text[128];
    bool ended = false;
    for (uint32_t i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) {
            ended = true;
            continue;
        }
        const uint32_t n = i + 1;
        // Held in 64 bits so that start + length cannot wrap around for large settings and slip
        // under the device size.
        const uint64_t start = m_dwPartStart[i], end = m_dwPartEnd[i], length = m_dwPartLength[i];
        if (ended) {
            std::snprintf(
                text, sizeof text,
                "Unexpected setting for BB: QMP Partition %u Start (partition %u is not used)",
                unsigned(n), unsigned(n - 1));
            Error553(__LINE__, text);
        }
        // With Start 100 and End 149 a Length of 50 is accepted and leaves no spare block, while
        // 51 is refused.
        if (end < start || length > end - start + 1 || start + length > m_dev_blocks) {
            std::snprintf(
                text, sizeof text,
                "Unexpected setting for BB: QMP Partition %u Length (%u blocks from %u to %u)",
                unsigned(n), unsigned(length), unsigned(start), unsigned(end));
            Error553(__LINE__, text);
        }
        // Partition i - 1 is known to be in use here, because a gap in the numbering has already
        // raised an error above.
        if (i > 0 && start <= m_dwPartEnd[i - 1]) {
            std::snprintf(
                text, sizeof text,
                "Unexpected setting for BB: QMP Partition %u Start (%u is not after partition "
                "%u's end %u)",
                unsigned(n), unsigned(start), unsigned(n - 1), unsigned(m_dwPartEnd[i - 1]));
            Error553(__LINE__, text);
        }
    }
}

void BBMgr_Visteon_UBI::MarkPositionCheck(uint32_t* offset, uint32_t* masks, bool* valid) {
    FlashProgAPI* h = m_flashprogapi_p;
    uint32_t v = 0;
    if (h->SFValueGet("Special BB Mark Valid", &v)) *valid = v != 0;
    h->SFValueGet("Bad Block Marker Offset", offset);
    h->SFValueGet("Bad Block Mark Masks", masks);
    const uint32_t n = m_spare_size * m_dev_word_size;
    // The last entry of the list is its end mark, so with 64 entries the highest usable offset is
    // 62. The test for n == 0 comes first because n - 1 would wrap.
    if (*valid && (n == 0 || *offset >= n - 1)) {
        char text[112];
        std::snprintf(
            text, sizeof text,
            "Unexpected setting for BB: Bad Block Marker Offset %u lies outside the mark list "
            "of %u entries",
            unsigned(*offset), unsigned(n));
        Error553(__LINE__, text);
    }
}

// The k <= from condition stops at block 0: from 4 with a count of 5 flags 4, 3, 2, 1 and 0, and a
// larger count flags no more.
void BBMgr_Visteon_UBI::MarkBelow(uint32_t from, uint32_t count) {
    // count blocks from `from` downward, not to be programmed.
    for (uint32_t k = 0; k < count && k <= from; ++k)
        m_flashprogapi_p->BlockFlagSet(1, from - k, 0);
}

// Flags whatever lies outside the data areas, going from the last partition to the first. Take 256
// blocks, partition 1 from 0 to 99 with 90 data blocks and partition 2 from 100 to 199 with 95.
// The unused third entry flags 255 down to 195, partition 2 flags 99 down to 90, and partition 1
// has a pad of 0.
void BBMgr_Visteon_UBI::BlocksMark() {
    for (uint32_t i = kPartitions; i-- > 0;) {
        const bool used = IsPartitionUsed(i);
        const bool prevUsed = i > 0 && IsPartitionUsed(i - 1);
        const uint32_t prevDataEnd = i > 0 ? m_dwPartStart[i - 1] + m_dwPartLength[i - 1] : 0;
        if (!used) {
            m_dwPad[i] = prevUsed ? m_dev_blocks - prevDataEnd : 0;
            if (prevUsed) {
                dbgprintf("m_dwPad[%d]=%x\n", int(i), unsigned(m_dwPad[i]));
                MarkBelow(m_dev_blocks - 1, m_dwPad[i]);
            }
        } else if (i == 0) {
            dbgprintf("PassCCCCC\n");
            m_dwPad[0] = m_dwPartStart[0];
            dbgprintf("m_dwPad[%d]=%x\n", 0, unsigned(m_dwPad[0]));
            if (m_dwPad[0] != 0) MarkBelow(m_dwPad[0] - 1, m_dwPad[0]);
        } else {
            const uint32_t start = m_dwPartStart[i];
            // The tail of the device is normally flagged by the first unused entry after the last
            // partition. With all 256 in use there is no such entry, so the last partition does it
            // here.
            if (i == kPartitions - 1) {
                const uint32_t dataEnd = start + m_dwPartLength[i];
                if (dataEnd < m_dev_blocks) MarkBelow(m_dev_blocks - 1, m_dev_blocks - dataEnd);
            } else {
                dbgprintf("PassCCCCC\n");
            }
            m_dwPad[i] = start - prevDataEnd;
            if (m_dwPad[i] != 0) MarkBelow(start - 1, m_dwPad[i]);
        }
        m_flashprogapi_p->BlockFlagsUpdate();
    }
}

// Builds one 16-bit entry per spare byte, all ignored except the mark positions and the closing
// end entry. Later calls of put overwrite earlier ones, so their order decides the result.
void BBMgr_Visteon_UBI::MarkListBuild(uint32_t offset, uint32_t masks, bool valid) {
    const uint32_t n = m_spare_size * m_dev_word_size;
    if (n == 0) return;
    m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(m_flashprogapi_p->MemAlloc(n * 2));
    if (m_pSpecialBBmark == nullptr)
        Error553(__LINE__, "No enough memory for the special bad block marks");
    SPECIAL_BBMARK_TABLE* list = m_pSpecialBBmark;
    for (uint32_t k = 0; k + 1 < n; ++k) list[k] = SPBBMARK_IGNORE;
    list[n - 1] = SPBBMARK_END;
    // Entry 5 is the mark of the small pages; n > 6 whenever they have it.
    auto put = [&](uint32_t at, int16_t code) {
        // Drops a position that would hit the end entry or lie beyond the list.
        if (at + 1 < n) list[at] = code;
    };
    if (m_dev_word_size == 1) {
        put(0, SPBBMARK_LOWBYTE);
        if (m_page_size == 512) put(5, SPBBMARK_LOWBYTE);
        if (valid) put(offset, SPBBMARK_LOWBYTE);
        return;
    }
    put(0, SPBBMARK_WORD);
    if (m_page_size == 256) put(5, SPBBMARK_WORD);
    if (!valid) return;
    put(offset, SPBBMARK_WORD);
    // A mask of 1 or 2 narrows all the marks set above to the low or high byte; with other values
    // they stay whole words.
    if (masks == 1 || masks == 2) {
        const int16_t code = masks == 1 ? SPBBMARK_LOWBYTE : SPBBMARK_HIGHBYTE;
        put(offset, code);
        put(0, code);
        if (m_page_size == 256) put(5, code);
    }
}

// The base class goes first and its nonzero result ends the work before any map is built.
// DroppedDataCheck needs the finished maps, so it comes last.
int BBMgr_Visteon_UBI::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    MapBlocks();
    return DroppedDataCheck() ? 1 : 0;
}

bool BBMgr_Visteon_UBI::ImageBlockHasData(uint32_t logical) {
    uint8_t* page = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
    if (page == nullptr) Error553(__LINE__, "No enough memory for an image page");
    bool data = false;
    for (uint32_t p = 0; p < m_pages_per_blk && !data; ++p) {
        const uint64_t at = (uint64_t(logical) * m_pages_per_blk + p) * m_page_sz_bytes;
        // ImageBufGet is given a 32-bit offset; a position beyond that range counts as past the
        // image's end.
        if (at > 0xFFFFFFFFu) break;
        uint8_t* buf = page;
        const uint32_t got = m_flashprogapi_p->ImageBufGet(uint32_t(at), &buf, m_page_sz_bytes);
        // Leaving by break rather than return keeps the page buffer from leaking, as it is freed
        // below the loop.
        if (got == 0) break;
        for (uint32_t i = 0; i < got && !data; ++i) data = page[i] != 0xFF;
    }
    m_flashprogapi_p->MemFree(page);
    return data;
}

// Reports at most one lost block per socket, the first that holds data. The holds table is shared
// by the sockets, so an image block is read once even if several sockets dropped it.
bool BBMgr_Visteon_UBI::DroppedDataCheck() {
    // -1 not looked at yet, else whether the image block holds data.
    std::vector<int8_t> holds(m_dev_blocks, -1);
    bool end = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        for (uint32_t i = 0; i < kPartitions; ++i) {
            if (!IsPartitionUsed(i) || m_dwPartStart[i] < m_MTD1_StartBLK) continue;
            const uint64_t dataEnd = uint64_t(m_dwPartStart[i]) + m_dwPartLength[i];
            uint32_t lost = 0xFFFFFFFFu;
            for (uint32_t logical = m_dwPartStart[i]; logical < dataEnd && logical < m_dev_blocks;
                 ++logical) {
                if (map[logical] != 0xFFFFFFFFu) continue;
                if (holds[logical] < 0) holds[logical] = ImageBlockHasData(logical) ? 1 : 0;
                if (holds[logical] == 1) {
                    lost = logical;
                    break;
                }
            }
            if (lost == 0xFFFFFFFFu) continue;
            char text[112];
            std::snprintf(text, sizeof text,
                          "No good block in partition %d for data block %u on SKT %d \n", int(i),
                          unsigned(lost), int(SocketNumChange(s + 1)));
            end |= SocketFail(s, text);
            break;
        }
    }
    return end;
}

// Rebuilds the maps and counts from scratch, so it can run again after a new bad block read. Spare
// blocks get map entries too, since the walk covers the whole partition.
void BBMgr_Visteon_UBI::MapBlocks() {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        std::memset(map, 0xFF, size_t(m_dev_blocks) * 4);
        for (uint32_t& c : m_dwPartBadBlks[s]) c = 0;
        for (uint32_t i = 0; i < kPartitions; ++i) {
            if (!IsPartitionUsed(i)) continue;
            const uint32_t start = m_dwPartStart[i], end = m_dwPartEnd[i];
            for (uint32_t k = 0; k < m_bad_blk_cnt[s]; ++k) {
                const uint32_t b = m_bad_blk_list[s][k].dwBlock;
                if (b >= start && b <= end) ++m_dwPartBadBlks[s][i];
            }
            // A strict partition of 50 blocks with 45 for data stands 5 bad blocks; the sixth
            // fails the socket. The mapping still goes on afterwards.
            if (start < m_MTD1_StartBLK &&
                m_dwPartBadBlks[s][i] > m_dwPartSize[i] - m_dwPartLength[i]) {
                char text[80];
                std::snprintf(text, sizeof text, "Not enough blocks in partition %d on SKT %d \n",
                              int(i), int(SocketNumChange(s + 1)));
                m_flashprogapi_p->EvtLogPost(text);
                m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
            }
            // Keeps the map index inside the table and lets the loop up to and including end come
            // to a stop.
            if (!(end < m_dev_blocks))
                ErrorRaise(host_error::kInternalCheck, __LINE__, kFile,
                           "assert failed: endPart<m_dev_blocks");
            if (int32_t(start) < 0)
                ErrorRaise(host_error::kInternalCheck, __LINE__, kFile,
                           "assert failed: logBlock>=0");
            // phys runs ahead of logical by one for each bad block passed. From 100 to 109 with
            // 102 bad, 101 stays at 101, 102 goes to 103, 108 goes to 109, and 109 finds no block.
            uint32_t phys = start;
            for (uint32_t logical = start; logical <= end; ++logical) {
                while (phys <= end && IsListedBad(s, phys)) ++phys;
                if (phys <= end) {
                    map[logical] = phys;
                } else if (phys >= m_MTD1_StartBLK) {
                    map[logical] = 0xFFFFFFFFu;
                    dbgprintf("m_dwBlockMap[3][%x]=%x\n", unsigned(logical),
                              unsigned(map[logical]));
                }
                ++phys;
            }
        }
    }
}

void BBMgr_Visteon_UBI::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        physical[s] = (m_dwBlockMap[s] != nullptr && logical < m_dev_blocks)
                          ? m_dwBlockMap[s][logical]
                          : 0xFFFFFFFFu;
}

void BBMgr_Visteon_UBI::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                    uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk)
        ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, nullptr);
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        // One socket without a block is enough to need per-socket data. This has to follow the
        // base call, which would otherwise overwrite the null pointer.
        if (m_dwBlockMap[s] == nullptr || m_dwBlockMap[s][blk] != 0xFFFFFFFFu) continue;
        mode = DATA_MODE_PER_SKT;
        data[s] = nullptr;
    }
}

BB_SCHEME_REGISTER("BBM_Visteon_UBI", "BBMgr_Visteon_UBI", 276, BBMgr_Visteon_UBI::Construct);
