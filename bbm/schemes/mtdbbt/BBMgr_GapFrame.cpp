#include "bbm/schemes/mtdbbt/BBMgr_GapFrame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lm/LM_Phapi.h"

namespace {

constexpr auto kFailOp = AlgorithmTypes::READ;

}  // namespace

BBMgr_GapFrame::BBMgr_GapFrame(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
    : BBMgr_QualcommMPF(BBM_SCHEME_CTOR_ARGS, variant),
      m_pBBTReadBuf{},
      m_pBadBlockInfo(nullptr),
      m_iBBTFoundIndex(-1),
      m_dwBBTFoundBlock{} {}

BBMgr_GapFrame::~BBMgr_GapFrame() {
    for (auto& page : m_pBBTReadBuf) HostBlockGive(page);
    HostBlockGive(m_pBadBlockInfo);
}

void BBMgr_GapFrame::Post(const char* fmt, ...) {
    char text[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    m_flashprogapi_p->EvtLogPost(text);
}

uint8_t* BBMgr_GapFrame::HostBlockTake(uint32_t bytes, uint8_t fill, const char* text) {
    auto* block = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(bytes));
    if (block == nullptr) Error553(__LINE__, text);
    std::memset(block, fill, bytes);
    return block;
}

void BBMgr_GapFrame::HostBlockGive(uint8_t*& block) {
    if (block != nullptr) m_flashprogapi_p->MemFree(block);
    block = nullptr;
}

void BBMgr_GapFrame::ReadBackTake(const char* text) {
    for (auto& page : m_pBBTReadBuf)
        if (page == nullptr) page = HostBlockTake(m_page_sz_bytes, 0xFF, text);
    if (m_pBadBlockInfo == nullptr) m_pBadBlockInfo = HostBlockTake(m_dev_blocks, 0, text);
}

void BBMgr_GapFrame::Initialize() {
    BadBlockMgr::Initialize();
    PartitionSettingsRead();
    LayoutCheck();
    PartitionExtrasRead();
    SchemeSettingsRead();
    if (m_variant.pageSizeCheck) PageSizeCheck();
    if (m_variant.markList != QmpVariant::MARKS_NONE && m_pSpecialBBmark == nullptr) {
        // This list has a defined length only for main areas of 512, 2048
        // and 4096 bytes.
        const uint32_t mainBytes = m_dev_word_size * m_page_size;
        if (m_variant.markList == QmpVariant::MARKS_SPARE_BYTES_3 && mainBytes != 512 &&
            mainBytes != 2048 && mainBytes != 4096)
            Error553(__LINE__, "Page Size is not supported");
        MarkListBuild();
        // A list the scheme announces must exist.
        if (m_pSpecialBBmark == nullptr) Error553(__LINE__, "No enough memory for the mark list");
    }
    SchemeBuffersTake();
    BlocksFlag();
    SchemeBlocksFlag();
    // Image data in the gaps are named.
    ImageLeftOutPost();
    MapsAllocate();
}

uint32_t BBMgr_GapFrame::GoodAtOrBelow(uint32_t s, uint32_t from) const {
    uint32_t c = from;
    while (c < m_dev_blocks && IsListedBad(s, c)) --c;
    return c;
}

bool BBMgr_GapFrame::TableOverDataFail(uint32_t s, uint32_t physical, const uint32_t* tableLogicals,
                                       uint32_t count) {
    const uint32_t* map = m_dwBlockMap[s];
    if (map == nullptr) return false;
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        for (uint32_t k = DataStart(j); k < DataEnd(j) && k < m_dev_blocks; ++k) {
            if (map[k] != physical) continue;
            bool table = false;
            for (uint32_t i = 0; i < count; ++i) table = table || tableLogicals[i] == k;
            if (table) continue;
            Post("Table block %d on SKT %d also holds data of partition %d \n", int(physical),
                 int(SocketNumChange(s + 1)), int(j));
            m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1);
            return true;
        }
    }
    return false;
}

int BBMgr_GapFrame::BB_InitialHandleBBMark() {
    m_iBBTFoundIndex = -1;
    if (m_pBadBlockInfo != nullptr) std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
    // A fresh device put where a re-programmed one was is fresh.
    for (auto& found : m_dwBBTFoundBlock) found = 0;
    return 1;
}

bool BBMgr_GapFrame::BB_GetBadBlockInfo(uint8_t* badBlockInfo) {
    if (badBlockInfo == nullptr || m_iBBTFoundIndex == -1 || m_pBadBlockInfo == nullptr)
        return false;
    const uint16_t active = ActiveDUTMaskGet();
    // The mixed-gang rule judges the devices as they were at power-up, not
    // the tables this job has just written (the power-down re-check).
    for (uint32_t s = 0; s < MAX_SOCKET_NUM && !m_recheck_scan; ++s) {
        if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] != 0) continue;
        Post("Fresh and Reprogram devices are mixed %x", unsigned(m_iBBTFoundIndex));
        m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0x4242, 1);
    }
    std::memcpy(badBlockInfo, m_pBadBlockInfo, m_dev_blocks);
    return true;
}
