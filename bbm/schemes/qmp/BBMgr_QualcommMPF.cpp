#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

const QmpVariant kQmpEngineVariant = {
    "BBMgr_QualcommMPF",
    "BBMgr_QualcommMPF",
    16,
    "QMP",
    QmpVariant::FLAG_GAPS_AND_TAIL,
    true,
    QmpVariant::MARKS_SPARE_BYTES,
    QmpVariant::USE_ALWAYS,
    "Not enough blocks in partition %d on SKT %d \n",
    nullptr,
};

namespace {

// The failure report of a socket the scheme cannot serve: a program failure
// at address 0 with data 1.
constexpr auto kFailOp = static_cast<AlgorithmTypes::DEV_OP_E>(6);

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

}  // namespace

BBMgr_QualcommMPF::BBMgr_QualcommMPF(uint32_t dev_blocks, uint32_t img_blocks,
                                     uint32_t pages_per_blk, uint32_t blk_bad_max,
                                     uint32_t page_size, uint32_t spare_size,
                                     FlashProgAPI* flashapi_p, uint8_t data_width,
                                     uint32_t die_avail_start, uint32_t die_data_start,
                                     uint32_t die_avail_end, uint32_t die_data_end,
                                     uint32_t dev_avail_size, uint32_t bbmark_offset,
                                     const QmpVariant& variant)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                     flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                     die_data_end, dev_avail_size, bbmark_offset),
      m_variant(variant),
      m_dwPartStart(variant.partitions, PART_NOT_USED),
      m_dwPartEnd(variant.partitions, 0),
      m_dwPartLength(variant.partitions, 0),
      m_dwPartSize(variant.partitions, 0),
      m_pSpecialBBmark(nullptr),
      m_dwPartGap(variant.partitions, 0),
      m_dwBlockMap{},
      m_markListLen(0) {
    for (auto& counts : m_dwPartBadBlks) counts.assign(variant.partitions, 0);
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() {
    dbgprintf("%s: dtor\n", m_variant.className);
    for (auto& map : m_dwBlockMap) {
        if (map != nullptr) m_flashprogapi_p->MemFree(map);
        map = nullptr;
    }
    if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
    m_pSpecialBBmark = nullptr;
}

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructAs<BBMgr_QualcommMPF>(params, kQmpEngineVariant);
}

void BBMgr_QualcommMPF::Error553(uint32_t line, const std::string& text) {
    ErrorRaise(553, uint16_t(line), m_variant.fileName, text.c_str());
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    PartitionSettingsRead();
    LayoutCheck();
    PartitionExtrasRead();
    BlocksFlag();
    MapsAllocate();
    if (m_variant.pageSizeCheck) PageSizeCheck();
    MarkListBuild();
}

void BBMgr_QualcommMPF::PartitionSettingsRead() {
    const uint32_t n = m_variant.partitions;
    m_part_start_str.resize(n);
    m_part_end_str.resize(n);
    m_part_length_str.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
        const std::string base = Format("%s Partition %u ", m_variant.namePrefix, j + 1);
        m_part_start_str[j] = base + "Start";
        m_part_end_str[j] = base + "End";
        m_part_length_str[j] = base + "Length";
    }
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t start = 0, end = 0, length = 0;
        SFValueGetPrivate(m_part_start_str[j].c_str(), &start, __LINE__, m_variant.fileName);
        SFValueGetPrivate(m_part_end_str[j].c_str(), &end, __LINE__, m_variant.fileName);
        SFValueGetPrivate(m_part_length_str[j].c_str(), &length, __LINE__, m_variant.fileName);
        m_dwPartStart[j] = start;
        m_dwPartEnd[j] = end;
        m_dwPartLength[j] = length;
        m_dwPartSize[j] = end - start + 1;
        if (end > m_dev_blocks && end != 0xFFFFFFFFu)
            Error553(__LINE__, "Partition End Address exceeds device size.");
    }
}

// The flag step and the map walk rely on the partitions in use being 1 to k
// in ascending order, each holding its data and not reaching into the next,
// with all data inside the device. A layout that breaks these rules would
// make the gap counts wrap (flag runs over the whole 32-bit block range) or
// place two partitions' data on the same blocks, so it is refused before any
// flag is set. An End equal to the device size (or all ones) on the last
// partition in use is left to the map walk's own check.
void BBMgr_QualcommMPF::LayoutCheck() {
    const uint32_t n = m_variant.partitions;
    uint32_t firstUnused = n;
    for (uint32_t j = 0; j < n; ++j) {
        if (!IsPartitionUsed(j)) {
            if (firstUnused == n) firstUnused = j;
            continue;
        }
        const uint64_t start = m_dwPartStart[j];
        const uint64_t end = m_dwPartEnd[j];
        const uint64_t length = m_dwPartLength[j];
        if (firstUnused < j)
            Error553(__LINE__, Format("Partition layout refused: partition %u is in use after "
                                      "partition %u, which is not in use",
                                      j + 1, firstUnused + 1));
        if (end + 1 < start)
            Error553(__LINE__, Format("Partition layout refused: partition %u ends (End %u) "
                                      "before its Start %u",
                                      j + 1, unsigned(end), unsigned(start)));
        if (length > end + 1 - start)
            Error553(__LINE__, Format("Partition layout refused: partition %u Length %u exceeds "
                                      "its size End - Start + 1 = %u",
                                      j + 1, unsigned(length), unsigned(end + 1 - start)));
        if (start + length > m_dev_blocks)
            Error553(__LINE__, Format("Partition layout refused: the data of partition %u "
                                      "(Start %u, Length %u) end beyond the device's %u blocks",
                                      j + 1, unsigned(start), unsigned(length),
                                      unsigned(m_dev_blocks)));
        if (j > 0 && start <= m_dwPartEnd[j - 1])
            Error553(__LINE__, Format("Partition layout refused: partition %u (Start %u) "
                                      "overlaps partition %u (Start %u, End %u)",
                                      j + 1, unsigned(start), j, unsigned(m_dwPartStart[j - 1]),
                                      unsigned(m_dwPartEnd[j - 1])));
    }
}

void BBMgr_QualcommMPF::FlagRun(uint32_t fromHigh, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) m_flashprogapi_p->BlockFlagSet(1, fromHigh - i, 0);
}

void BBMgr_QualcommMPF::BlocksFlag() {
    const uint32_t n = m_variant.partitions;
    const bool withTail = m_variant.flagRule == QmpVariant::FLAG_GAPS_AND_TAIL;
    for (uint32_t j = n; j-- > 0;) {
        const bool used = IsPartitionUsed(j);
        if (withTail && used && j == n - 1) {
            const uint32_t dataEnd = m_dwPartStart[j] + m_dwPartLength[j];
            if (dataEnd != m_dev_blocks) FlagRun(m_dev_blocks - 1, m_dev_blocks - dataEnd);
        }
        uint32_t gap = 0;
        if (used && j > 0) {
            gap = m_dwPartStart[j] - (m_dwPartStart[j - 1] + m_dwPartLength[j - 1]);
            FlagRun(m_dwPartStart[j] - 1, gap);
        } else if (used) {
            gap = m_dwPartStart[0];
            FlagRun(m_dwPartStart[0] - 1, gap);
        } else if (j > 0 && IsPartitionUsed(j - 1)) {
            const uint32_t dataEnd = m_dwPartStart[j - 1] + m_dwPartLength[j - 1];
            gap = m_dev_blocks - dataEnd;
            FlagRun(m_dev_blocks - 1, gap);
        }
        m_dwPartGap[j] = gap;
        if (withTail) m_flashprogapi_p->BlockFlagsUpdate();
    }
}

void BBMgr_QualcommMPF::MapsAllocate() {
    for (auto& map : m_dwBlockMap) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * m_dev_blocks));
        if (map == nullptr) Error553(__LINE__, "No enough memory for the block maps");
        // Unmapped until the first scan, so a translation before it names no block.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = NOT_MAPPED;
    }
}

void BBMgr_QualcommMPF::PageSizeCheck() {
    const uint32_t mainBytes = m_dev_word_size * m_page_size;
    if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096 && mainBytes != 8192)
        Error553(__LINE__, "Page Size is not supported");
}

void BBMgr_QualcommMPF::MarkListBuild() {
    if (m_variant.markList == QmpVariant::MARKS_NONE || m_pSpecialBBmark != nullptr) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Error553(__LINE__, "device data width specified niether 16 nor 8!?");
    const bool byteBus = m_dev_word_size == 1;

    if (m_variant.markList == QmpVariant::MARKS_FIXED) {
        const QmpFixedMarks& f = *m_variant.fixedMarks;
        auto* list = static_cast<int16_t*>(m_flashprogapi_p->MemAlloc(2u * f.room));
        if (list == nullptr) return;
        for (uint32_t i = 0; i < f.room; ++i) list[i] = SPBBMARK_IGNORE;
        for (uint32_t i = 0; i < f.count; ++i) {
            if (byteBus)
                list[f.pos8[i]] = SPBBMARK_LOWBYTE;
            else
                list[f.pos16[i]] = SPBBMARK_WORD;
        }
        list[byteBus ? f.end8 : f.end16] = SPBBMARK_END;
        m_pSpecialBBmark = list;
        m_markListLen = f.room;
        return;
    }

    // The list's length, in entries.
    const uint32_t mainBytes = m_dev_word_size * m_page_size;
    uint32_t len = 0;
    switch (m_variant.markList) {
        case QmpVariant::MARKS_SPARE_BYTES:
            len = m_dev_word_size * m_spare_size;
            break;
        case QmpVariant::MARKS_SPARE_BYTES_3:
            // Defined for these main areas only; other pages get no list.
            if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096) return;
            len = m_dev_word_size * m_spare_size;
            break;
        case QmpVariant::MARKS_64:
            len = 64;
            break;
        case QmpVariant::MARKS_BY_MAIN_AREA:
            if (mainBytes == 512)
                len = 16;
            else if (mainBytes == 2048)
                len = 64;
            else if (mainBytes == 4096)
                len = 224;
            else
                return;  // not defined for other main areas: no list
            break;
        default:
            return;
    }

    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashprogapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flashprogapi_p->SFValueGet("Bad Block Mark Masks", &masks);

    // Positions that would overwrite the end code or lie past the list are
    // refused: the mark check would otherwise run past the list.
    const bool smallPage = byteBus ? m_page_size == 512 : m_page_size == 256;
    if (uint64_t(0) + 1 >= len || (smallPage && uint64_t(5) + 1 >= len))
        Error553(__LINE__, Format("Special bad block mark list of %u entries is too short for "
                                  "its mark positions",
                                  unsigned(len)));
    if (valid != 0 && uint64_t(offset) + 1 >= len)
        Error553(__LINE__, Format("Bad Block Marker Offset %u lies outside the special bad "
                                  "block mark list of %u entries",
                                  unsigned(offset), unsigned(len)));

    auto* list = static_cast<int16_t*>(m_flashprogapi_p->MemAlloc(2u * len));
    if (list == nullptr) return;
    for (uint32_t i = 0; i + 1 < len; ++i) list[i] = SPBBMARK_IGNORE;
    list[len - 1] = SPBBMARK_END;

    if (byteBus) {
        list[0] = SPBBMARK_LOWBYTE;
        if (smallPage) list[5] = SPBBMARK_LOWBYTE;
        if (valid != 0) list[offset] = SPBBMARK_LOWBYTE;
    } else {
        list[0] = SPBBMARK_WORD;
        if (smallPage) list[5] = SPBBMARK_WORD;
        if (valid != 0) {
            list[offset] = SPBBMARK_WORD;
            int16_t code = SPBBMARK_WORD;
            if (masks == 1) code = SPBBMARK_LOWBYTE;
            if (masks == 2) code = SPBBMARK_HIGHBYTE;
            list[offset] = code;
            list[0] = code;
            if (smallPage) list[5] = code;
        }
    }
    m_pSpecialBBmark = list;
    m_markListLen = len;
}

void BBMgr_QualcommMPF::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        physical[s] = (map != nullptr && logical < m_dev_blocks) ? map[logical] : NOT_MAPPED;
    }
}

uint32_t BBMgr_QualcommMPF::NumBlocksProgGet() { return m_dev_blocks; }

int BBMgr_QualcommMPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) MapBlocks();
    return result;
}

bool BBMgr_QualcommMPF::HasSpecialBBmark() {
    switch (m_variant.markUse) {
        case QmpVariant::USE_ALWAYS:
            return true;
        case QmpVariant::USE_ABOVE_512_WORDS:
            return m_page_size > 512;
        default:
            return false;
    }
}

SPECIAL_BBMARK_TABLE* BBMgr_QualcommMPF::GetSpecialBBmark() { return m_pSpecialBBmark; }

bool BBMgr_QualcommMPF::IsPartitionUsed(uint32_t index) const {
    return index < m_variant.partitions && m_dwPartStart[index] != PART_NOT_USED;
}

uint32_t BBMgr_QualcommMPF::LeadingPartitionsUsed() const {
    uint32_t k = 0;
    while (k < m_variant.partitions && IsPartitionUsed(k)) ++k;
    return k;
}

bool BBMgr_QualcommMPF::SocketFail(uint32_t s, const char* text) {
    m_flashprogapi_p->EvtLogPost(text);
    return m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1) == 0;
}

void BBMgr_QualcommMPF::MapBlocks() {
    const uint32_t n = m_variant.partitions;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;  // Initialize has not run
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = NOT_MAPPED;
        for (uint32_t j = 0; j < n; ++j) m_dwPartBadBlks[s][j] = 0;

        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        for (uint32_t j = 0; j < n; ++j) {
            if (!IsPartitionUsed(j)) continue;
            const uint32_t start = m_dwPartStart[j];
            const uint32_t end = m_dwPartEnd[j];

            uint32_t count = 0;
            for (uint32_t i = 0; i < listed; ++i)
                if (list[i].dwBlock >= start && list[i].dwBlock <= end) ++count;
            m_dwPartBadBlks[s][j] = count;

            // The host's answer is not used: the other sockets and
            // partitions go on, and this socket's map is built all the same.
            if (count > m_dwPartSize[j] - m_dwPartLength[j]) {
                char text[128];
                std::snprintf(text, sizeof text, m_variant.limitLine, int(j),
                              int(SocketNumChange(s + 1)));
                SocketFail(s, text);
            }

            if (end >= m_dev_blocks)
                ExcErrorMsg(32, __LINE__, m_variant.fileName, "assert failed: endPart<m_dev_blocks");
            if (int32_t(start) < 0)
                ExcErrorMsg(32, __LINE__, m_variant.fileName, "assert failed: logBlock>=0");

            // Logical block k gets the (k - start + 1)-th block at or above
            // start that the socket does not list as bad. The walk goes on
            // past End for the partition's spare logical blocks.
            uint32_t p = start;
            uint32_t pos = 0;
            for (uint32_t k = start; k <= end; ++k) {
                while (pos < listed && list[pos].dwBlock < p) ++pos;
                while (pos < listed && list[pos].dwBlock == p) {
                    ++p;
                    ++pos;
                }
                map[k] = p;
                ++p;
            }
        }
    }
}

BB_SCHEME_REGISTER("Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", 26,
                   BBMgr_QualcommMPF::Construct);
