#include "bbm/schemes/qmp/BBMgr_MPFBase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"

namespace {

// The failure report of a socket the scheme cannot serve: a program failure
// at address 0 with data 1.
constexpr auto kFailOp = AlgorithmTypes::READ;

}  // namespace

std::string BBMgr_MPFBase::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = TextFormatV(fmt, args);
    va_end(args);
    return text;
}

BBMgr_MPFBase::BBMgr_MPFBase(BBM_SCHEME_CTOR_PARAMS, const Texts& texts, uint32_t partitions)
    : BBMgr_Qualcomm(BBM_SCHEME_CTOR_ARGS),
      m_texts(texts),
      m_pSpecialBBmark(nullptr),
      m_dwBlockMap{},
      m_num_partitions(0),
      m_markListLen(0),
      m_firstNumber(1) {
    BBMgr_MPFBase::PartitionsResize(partitions);
}

BBMgr_MPFBase::~BBMgr_MPFBase() {
    dbgprintf("%s: dtor\n", m_texts.className);
    for (auto& map : m_dwBlockMap) {
        if (map != nullptr) m_flashprogapi_p->MemFree(map);
        map = nullptr;
    }
    if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
    m_pSpecialBBmark = nullptr;
}

void BBMgr_MPFBase::Error553(uint32_t line, const std::string& text) {
    ErrorRaise(host_error::kSetting, uint16_t(line), m_texts.fileName, text.c_str());
}

void BBMgr_MPFBase::PartitionsResize(uint32_t n) {
    m_num_partitions = n;
    m_dwPartStart.assign(n, PART_NOT_USED);
    m_dwPartEnd.assign(n, 0);
    m_dwPartLength.assign(n, 0);
    m_dwPartSize.assign(n, 0);
    for (auto& counts : m_dwPartBadBlks) counts.assign(n, 0);
}

void BBMgr_MPFBase::PartitionNamesForm(const char* prefix, uint32_t firstNumber) {
    const uint32_t n = m_num_partitions;
    m_firstNumber = firstNumber;
    m_part_start_str.resize(n);
    m_part_end_str.resize(n);
    m_part_length_str.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
        const std::string base = Format("%s Partition %u ", prefix, j + firstNumber);
        m_part_start_str[j] = base + "Start";
        m_part_end_str[j] = base + "End";
        m_part_length_str[j] = base + "Length";
    }
}

void BBMgr_MPFBase::PartitionSettingsRead() {
    const char* file = m_texts.fileName;
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        uint32_t start = 0, end = 0, length = 0;
        SFValueGetPrivate(m_part_start_str[j].c_str(), &start, __LINE__, file);
        SFValueGetPrivate(m_part_end_str[j].c_str(), &end, __LINE__, file);
        SFValueGetPrivate(m_part_length_str[j].c_str(), &length, __LINE__, file);
        m_dwPartStart[j] = start;
        m_dwPartEnd[j] = end;
        m_dwPartLength[j] = length;
        PartitionSettingsReadMore(j);
        m_dwPartSize[j] = m_dwPartEnd[j] - m_dwPartStart[j] + 1;
        if (end > m_dev_blocks && end != 0xFFFFFFFFu)
            Error553(__LINE__, "Partition End Address exceeds device size.");
    }
}

void BBMgr_MPFBase::LayoutSizeCheck(uint32_t offsetBlocks) {
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        // A Start that is negative as a signed number is stopped by the map
        // walk's own check ("assert failed: logBlock>=0") before anything is
        // placed; it covers no device block in the flag step either.
        if (int32_t(m_dwPartStart[j]) < 0) continue;
        const uint64_t start = m_dwPartStart[j];
        const uint64_t end = m_dwPartEnd[j];
        const uint64_t length = m_dwPartLength[j];
        const uint32_t number = SettingNumber(j);
        if (end + 1 < start)
            Error553(__LINE__, Format("Partition layout refused: partition %u ends (End %u) "
                                      "before its Start %u",
                                      number, unsigned(end), unsigned(start)));
        const uint64_t size = end + 1 - start;
        if (offsetBlocks == 0 && length > size)
            Error553(__LINE__, Format("Partition layout refused: partition %u Length %u exceeds "
                                      "its size End - Start + 1 = %u",
                                      number, unsigned(length), unsigned(size)));
        if (offsetBlocks != 0 && length + offsetBlocks > size)
            Error553(__LINE__,
                     Format("Partition layout refused: partition %u Length %u and the "
                            "data offset of %u blocks exceed its size End - Start + 1 "
                            "= %u",
                            number, unsigned(length), unsigned(offsetBlocks), unsigned(size)));
    }
}

void BBMgr_MPFBase::LayoutOverlapCheck() {
    std::vector<uint32_t> used;
    for (uint32_t j = 0; j < m_num_partitions; ++j)
        if (IsPartitionUsed(j) && m_dwPartEnd[j] >= m_dwPartStart[j]) used.push_back(j);
    std::stable_sort(used.begin(), used.end(), [this](uint32_t a, uint32_t b) {
        return m_dwPartStart[a] < m_dwPartStart[b];
    });
    for (size_t i = 1; i < used.size(); ++i) {
        const uint32_t lo = used[i - 1];
        const uint32_t hi = used[i];
        if (m_dwPartStart[hi] > m_dwPartEnd[lo]) continue;
        const uint32_t first = std::min(lo, hi);
        const uint32_t second = std::max(lo, hi);
        Error553(__LINE__, Format("Partition layout refused: partition %u (Start %u, End %u) "
                                  "overlaps partition %u (Start %u, End %u)",
                                  SettingNumber(second), unsigned(m_dwPartStart[second]),
                                  unsigned(m_dwPartEnd[second]), SettingNumber(first),
                                  unsigned(m_dwPartStart[first]), unsigned(m_dwPartEnd[first])));
    }
}

void BBMgr_MPFBase::MapsAllocate() {
    for (auto& map : m_dwBlockMap) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * m_dev_blocks));
        if (map == nullptr) Error553(__LINE__, "No enough memory for the block maps");
        // Unmapped until the first scan, so a translation before it names no block.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = NOT_MAPPED;
    }
}

int16_t* BBMgr_MPFBase::MarkListTake(uint32_t len) {
    auto* list = static_cast<int16_t*>(m_flashprogapi_p->MemAlloc(2u * len));
    if (list == nullptr) return nullptr;
    for (uint32_t i = 0; i + 1 < len; ++i) list[i] = SPBBMARK_IGNORE;
    if (len != 0) list[len - 1] = SPBBMARK_END;
    m_pSpecialBBmark = list;
    m_markListLen = len;
    return list;
}

void BBMgr_MPFBase::BusWidthCheck() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Error553(__LINE__, "device data width specified niether 16 nor 8!?");
}

void BBMgr_MPFBase::FlaggedOutDataPost() {
    DataLeftOutPost(
        *this, 0, m_dev_blocks,
        [this](uint32_t b) {
            return m_flashprogapi_p->BlockFlagGet(1, b) == 0 && !LeftOutNamedApart(b);
        },
        "outside every partition's data");
}

void BBMgr_MPFBase::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        physical[s] = (map != nullptr && logical < m_dev_blocks) ? map[logical] : NOT_MAPPED;
    }
}

uint32_t BBMgr_MPFBase::NumBlocksProgGet() { return m_dev_blocks; }

int BBMgr_MPFBase::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) MapBlocks();
    return result;
}

SPECIAL_BBMARK_TABLE* BBMgr_MPFBase::GetSpecialBBmark() { return m_pSpecialBBmark; }

bool BBMgr_MPFBase::IsPartitionUsed(uint32_t index) const {
    return index < m_num_partitions && m_dwPartStart[index] != PART_NOT_USED;
}

bool BBMgr_MPFBase::SocketFail(uint32_t s, const char* text) {
    m_flashprogapi_p->EvtLogPost(text);
    return m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1) == 0;
}

void BBMgr_MPFBase::PartitionLimitFail(uint32_t s, uint32_t j) {
    char text[128];
    std::snprintf(text, sizeof text, m_texts.limitLine, int(j), int(SocketNumChange(s + 1)));
    SocketFail(s, text);
}

bool BBMgr_MPFBase::PartitionOverLimit(uint32_t s, uint32_t j) const {
    return m_dwPartBadBlks[s][j] > m_dwPartSize[j] - m_dwPartLength[j];
}

void BBMgr_MPFBase::MapBlocks() {
    const uint32_t n = m_num_partitions;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr || !SocketMapped(s)) continue;  // no maps before Initialize
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = NOT_MAPPED;
        for (uint32_t j = 0; j < n; ++j) m_dwPartBadBlks[s][j] = 0;
        SocketMapCleared(s);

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
            PartitionCounted(s, j);

            // The host's answer is not used: the other sockets and
            // partitions go on, and this socket's map is built all the same.
            if (PartitionOverLimit(s, j)) PartitionLimitFail(s, j);
            if (PartitionPlace(s, j)) continue;

            if (end >= m_dev_blocks)
                ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                            "assert failed: endPart<m_dev_blocks");
            if (int32_t(start) < 0)
                ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                            "assert failed: logBlock>=0");

            // Logical block k gets the next block from the walk's first block
            // on, passing over the socket's listed bad blocks at or above
            // Start. The walk goes on past End for the partition's spare
            // logical blocks.
            uint32_t p = WalkFirstBlock(j);
            uint32_t pos = 0;
            while (pos < listed && list[pos].dwBlock < start) ++pos;
            for (uint32_t k = start; k <= end; ++k) {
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
