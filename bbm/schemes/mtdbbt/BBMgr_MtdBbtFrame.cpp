#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/schemes/mtdbbt/FactoryMarkScan.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr auto kFailOp = AlgorithmTypes::READ;

BBMgr_MPFBase::Texts FrameTexts(const char* className) {
    return {.className = className,
            .fileName = className,
            .limitLine = "Not enough blocks in partition %d on DUT%d \n"};
}

}  // namespace

BBMgr_MtdBbtFrame::BBMgr_MtdBbtFrame(BBM_SCHEME_CTOR_PARAMS, const char* className)
    : BBMgr_MPFBase(BBM_SCHEME_CTOR_ARGS, FrameTexts(className), PARTITIONS),
      m_className(className),
      m_markValid(0),
      m_markOffset(0),
      m_markMasks(0),
      m_pBBTPageBuf{},
      m_iBBTFoundIndex(-1),
      m_pBadBlockInfo(nullptr),
      m_dwBBTFoundBlock{},
      m_dwPartCount(0),
      m_dwBBTEnabled(0),
      m_dwDebugLevel(1),
      m_szMsgBuf{} {}

BBMgr_MtdBbtFrame::~BBMgr_MtdBbtFrame() {
    for (auto& page : m_pBBTPageBuf) {
        if (page != nullptr) m_flashprogapi_p->MemFree(page);
        page = nullptr;
    }
    if (m_pBadBlockInfo != nullptr) m_flashprogapi_p->MemFree(m_pBadBlockInfo);
    m_pBadBlockInfo = nullptr;
}

void BBMgr_MtdBbtFrame::Post(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(m_szMsgBuf, sizeof m_szMsgBuf, fmt, args);
    va_end(args);
    m_flashprogapi_p->EvtLogPost(m_szMsgBuf);
}

void BBMgr_MtdBbtFrame::Malloc553(uint32_t line) { Error553(line, "Malloc is not successful."); }

// ---- Initialize ---------------------------------------------------------------------------------

void BBMgr_MtdBbtFrame::SettingsRead() {
    // A job without "BBT Enabled" writes the tables (an absent optional
    // setting counts as 0).
    m_dwBBTEnabled = 0;
    m_flashprogapi_p->SFValueGet("BBT Enabled", &m_dwBBTEnabled);
    m_dwDebugLevel = 1;
    m_flashprogapi_p->SFValueGet("Debug Messages in Eventlog", &m_dwDebugLevel);
    Post("%s was built on %s %s    Bbt-P?:%d dbg:%d", m_className, __DATE__, __TIME__,
         int(m_dwBBTEnabled), int(m_dwDebugLevel));
}

void BBMgr_MtdBbtFrame::Initialize() {
    SettingsRead();

    BadBlockMgr::Initialize();

    // The table and the scheme's fixed positions must lie inside the page.
    if (m_page_sz_bytes < TablePageMinBytes())
        Error553(__LINE__, Format("Unexpected setting for BB: a page of %u bytes; the table page "
                                  "needs %u bytes",
                                  unsigned(m_page_sz_bytes), unsigned(TablePageMinBytes())));
    if (mtdbbt::TableBytes(m_dev_blocks) > TableBytesRoom())
        Error553(__LINE__, Format("Unexpected setting for BB: a table of %u blocks does not fit "
                                  "a page of %u bytes",
                                  unsigned(m_dev_blocks), unsigned(m_page_sz_bytes)));
    BuffersAllocate();
    PartitionsReadCheck();
    MarkSettingsRead();
    BlocksFlag();
    for (auto& map : m_dwBlockMap) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * m_dev_blocks));
        if (map == nullptr) Malloc553(__LINE__);
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
    }
    MarkListBuild();
}

void BBMgr_MtdBbtFrame::BuffersAllocate() {
    for (auto& page : m_pBBTPageBuf) {
        if (page != nullptr) continue;
        page = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
        if (page == nullptr) Malloc553(__LINE__);
    }
    if (m_pBadBlockInfo == nullptr) {
        m_pBadBlockInfo = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks));
        if (m_pBadBlockInfo == nullptr) Malloc553(__LINE__);
        std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
    }
}

void BBMgr_MtdBbtFrame::PartitionsReadCheck() {
    PartitionNamesForm("QMP", 1);
    BBMgr_MPFBase::PartitionSettingsRead();
    m_dwPartCount = 0;
    for (uint32_t j = 0; j < m_num_partitions; ++j)
        if (IsPartitionUsed(j)) m_dwPartCount = j + 1;
    // Without a partition there is no table partition to hold the tables.
    if (m_dwPartCount == 0 && m_dwBBTEnabled == 0)
        Error553(__LINE__,
                 "Unexpected setting for BB: QMP Partition 1 Start (no partition in use "
                 "to hold the bad-block tables)");
}

// The four checks of partition j, right after its three settings are read.
void BBMgr_MtdBbtFrame::PartitionSettingsReadMore(uint32_t j) {
    const uint32_t start = m_dwPartStart[j];
    const uint32_t end = m_dwPartEnd[j];
    if (end == 0xFFFFFFFFu) {
        // A partition in use needs an End on the device: without one its
        // blocks would be flagged and walked past the device.
        if (start != PART_NOT_USED)
            Error553(__LINE__, "Partition End Address exceeds device size.");
        return;
    }
    const uint32_t size = end - start + 1;
    if (end >= m_dev_blocks) Error553(__LINE__, "Partition End Address exceeds device size.");
    if (end < start) Error553(__LINE__, "Partition Start address exceeds end address.");
    if (size < m_dwPartLength[j]) Error553(__LINE__, "Partition length exceeds partition size.");
    if (j > 0 && start <= m_dwPartEnd[j - 1]) Error553(__LINE__, "Partition overlap.");
}

void BBMgr_MtdBbtFrame::MarkSettingsRead() {
    m_markValid = 0;
    m_markOffset = 0;
    m_markMasks = 0;
    m_flashprogapi_p->SFValueGet("Special BB Mark Valid", &m_markValid);
    m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &m_markOffset);
    m_flashprogapi_p->SFValueGet("Bad Block Mark Masks", &m_markMasks);
    // The offset names a position of the list; the last entry is its end code.
    if (m_pSpecialBBmark == nullptr && m_markValid != 0 && m_markOffset >= MARK_ENTRIES - 1)
        Error553(__LINE__, Format("Unexpected setting for BB: Bad Block Marker Offset %u (the mark "
                                  "list has positions 0 to %u)",
                                  unsigned(m_markOffset), unsigned(MARK_ENTRIES - 2)));
}

int BBMgr_MtdBbtFrame::TablePartition() const {
    if (m_dwBBTEnabled != 0 || m_dwPartCount == 0) return -1;
    return int(m_dwPartCount - 1);
}

void BBMgr_MtdBbtFrame::BlocksFlag() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    const int table = TablePartition();
    for (uint32_t k = 0; k < m_dwPartCount; ++k) {
        if (int(k) == table) continue;
        for (uint32_t l = 0; l < m_dwPartLength[k]; ++l)
            m_flashprogapi_p->BlockFlagSet(1, m_dwPartStart[k] + l, 1);
    }
    if (table >= 0) {
        const uint32_t t = uint32_t(table);
        for (uint32_t l = 0; l < m_dwPartLength[t]; ++l)
            m_flashprogapi_p->BlockFlagSet(1, m_dwPartEnd[t] - l, 1);
    }
    m_flashprogapi_p->BlockFlagsUpdate();
}

void BBMgr_MtdBbtFrame::MarkListBuild() {
    if (m_pSpecialBBmark != nullptr) return;
    int16_t* list = MarkListTake(MARK_ENTRIES);
    // StdNand would take a list the scheme announces but cannot give.
    if (list == nullptr) Malloc553(__LINE__);
    if (m_dev_word_size == 1) {
        if (m_page_size == 512)
            list[5] = SPBBMARK_LOWBYTE;
        else
            list[0] = SPBBMARK_LOWBYTE;
        if (m_markValid != 0) list[m_markOffset] = SPBBMARK_LOWBYTE;
    } else if (m_dev_word_size == 2) {
        list[0] = SPBBMARK_WORD;
        if (m_page_size == 256) list[5] = SPBBMARK_WORD;
        if (m_markValid != 0) {
            list[m_markOffset] = SPBBMARK_WORD;
            const int16_t code = m_markMasks == 1   ? SPBBMARK_LOWBYTE
                                 : m_markMasks == 2 ? SPBBMARK_HIGHBYTE
                                                    : SPBBMARK_IGNORE;
            if (code != SPBBMARK_IGNORE) {
                list[m_markOffset] = code;
                list[0] = code;
                if (m_page_size == 256) list[5] = code;
            }
        }
    } else {
        Error553(__LINE__, "device data width specified nither 16 nor 8!?");
    }
}

// ---- Placement --------------------------------------------------------------------------------

void BBMgr_MtdBbtFrame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (logical > m_dev_blocks - 1)
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_className, "Wrong Block # Passed In");
    BBMgr_MPFBase::BlockNumTranslate(logical, physical);
}

void BBMgr_MtdBbtFrame::SocketMapCleared(uint32_t s) {
    uint32_t* map = m_dwBlockMap[s];
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
}

void BBMgr_MtdBbtFrame::TablePartitionFail(uint32_t s, uint32_t j) {
    const uint32_t bad = m_dwPartBadBlks[s][j];
    Post("Too many bad (%d) blocks in partition %d on DUT%d", int(bad), int(j),
         int(SocketNumChange(s + 1)));
    m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), bad, 0x4444);
}

bool BBMgr_MtdBbtFrame::PartitionPlace(uint32_t s, uint32_t j) {
    if (int(j) != TablePartition()) return false;
    const uint32_t start = m_dwPartStart[j];
    const uint32_t end = m_dwPartEnd[j];
    if (int32_t(end) <= int32_t(start)) {
        TablePartitionFail(s, j);
        return true;
    }
    uint32_t* map = m_dwBlockMap[s];
    // The next good block at or below c, or false below Start.
    auto goodAtOrBelow = [&](int64_t& c) {
        while (c >= int64_t(start) && IsListedBad(s, uint32_t(c))) --c;
        return c >= int64_t(start);
    };
    int64_t c = end;
    if (!goodAtOrBelow(c)) {
        TablePartitionFail(s, j);
        return true;
    }
    const uint32_t mainBlock = uint32_t(c);
    map[m_dev_blocks - 1] = mainBlock;
    if (mainBlock != m_dev_blocks - 1)
        Post("Mapped socket: %d  BB/PP-table blocks to: %d ", int(4 - s), int(mainBlock));
    // The programmed blocks below the main table (the mirror first) take the
    // next good blocks downwards. A socket without enough of them has
    // already failed the partition's limit; what is left names no block.
    for (uint32_t l = 1; l < m_dwPartLength[j]; ++l) {
        --c;
        map[end - l] = goodAtOrBelow(c) ? uint32_t(c) : NOT_MAPPED;
    }
    return true;
}

int BBMgr_MtdBbtFrame::GetPreProgBlock(uint32_t index, uint32_t* block) {
    const uint32_t logical = m_dev_blocks - 1;
    BlockNumTranslate(logical, block);
    Post("PreProgram (BB-table) Block # %d ", int(logical));
    return int(logical);
}

// ---- Scan ---------------------------------------------------------------------------------------

int BBMgr_MtdBbtFrame::BadBlocksReadNotify() {
    const int result = BBMgr_MPFBase::BadBlocksReadNotify();
    if (result != 0) return result;
    if (DiagnosticListsWanted()) {
        const uint16_t active = ActiveDUTMaskGet();
        for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
            if (!(active & (1u << s))) continue;
            for (uint32_t j = 0; j < m_dwPartCount; ++j) PrintPartitionTable(uint32_t(s), j);
        }
        for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) PrintMappedBlocks(uint32_t(s));
    }
    return 0;
}

int BBMgr_MtdBbtFrame::BB_InitialHandleBBMark() {
    m_iBBTFoundIndex = -1;
    if (m_pBadBlockInfo != nullptr) std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
    // Every scan starts without recognised tables: a fresh device put where a
    // re-programmed one was is fresh.
    for (auto& found : m_dwBBTFoundBlock) found = 0;
    return 1;
}

int BBMgr_MtdBbtFrame::BB_TableQueryPage(int pageIndex, int& block, int& page) {
    if (pageIndex < 0 || pageIndex > 3) return 0;
    block = int(m_dev_blocks) - 4 + pageIndex;
    page = 0;
    return 1;
}

int BBMgr_MtdBbtFrame::MarkPageAnalyze(int index, int ownPages, uint16_t* data[MAX_SOCKET_NUM]) {
    int block = 0, page = 0;
    if (!markscan::Query(index, ownPages, m_dev_blocks, block, page)) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    bool any = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] == 0 || data[s] == nullptr) continue;
        any = true;
        const uint16_t* spare = data[s] + m_page_size;
        const bool bad = m_pSpecialBBmark != nullptr
                             ? markscan::ListSaysBad(m_pSpecialBBmark, MarkListLength(), spare,
                                                     m_spare_size, m_dev_word_size)
                             : markscan::MarkAt(spare, GetBadBlockMarkOffset(),
                                                m_dev_word_size == 2 ? 0xFFFF : 0x00FF);
        if (bad && m_pBadBlockInfo != nullptr)
            m_pBadBlockInfo[block] = uint8_t(m_pBadBlockInfo[block] | (1u << s));
    }
    return any ? 1 : 0;
}

bool BBMgr_MtdBbtFrame::BB_GetBadBlockInfo(uint8_t* badBlockInfo) {
    if (badBlockInfo == nullptr || m_iBBTFoundIndex == -1 || m_pBadBlockInfo == nullptr)
        return false;
    const uint16_t active = ActiveDUTMaskGet();
    // The mixed-gang rule judges the devices as they were at power-up, not
    // the tables this job has just written (the power-down re-check).
    for (int s = 0; s < MAX_SOCKET_NUM && !m_recheck_scan; ++s) {
        if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] != 0) continue;
        Post("Fresh and Reprogram devices are mixed %x", unsigned(m_iBBTFoundIndex));
        m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0x4242, 1);
    }
    std::memcpy(badBlockInfo, m_pBadBlockInfo, m_dev_blocks);
    return true;
}

// ---- Lists ----------------------------------------------------------------------------------------

void BBMgr_MtdBbtFrame::PrintPartitionTable(uint32_t socket, uint32_t partition) {
    if (partition == 0) Post("Skt P StartB EndB Size BB");
    if (!IsPartitionUsed(partition)) return;
    Post("%3X %1X %4d %4d %4d %4d", unsigned(4 - socket), unsigned(partition),
         int(m_dwPartStart[partition]), int(m_dwPartEnd[partition]), int(m_dwPartLength[partition]),
         int(m_dwPartBadBlks[socket][partition]));
}

void BBMgr_MtdBbtFrame::PrintMappedBlocks(uint32_t socket) {
    const uint32_t* map = m_dwBlockMap[socket];
    const BadBlkTable* list = m_bad_blk_list[socket];
    if (map == nullptr || list == nullptr) return;
    for (uint32_t i = 0; i < m_bad_blk_cnt[socket]; ++i) {
        const uint32_t b = list[i].dwBlock;
        if (b >= m_dev_blocks) continue;
        MappedLinePost(socket, b, map[b]);
    }
}

void BBMgr_MtdBbtFrame::MappedLinePost(uint32_t socket, uint32_t b, uint32_t mapped) {
    if (mapped == b)
        Post("SKT:%d, Blocks mapped %d --> Not used", int(4 - socket), int(b));
    else
        Post("SKT:%d, Blocks mapped %d --> %d", int(4 - socket), int(b), int(mapped));
}

void BBMgr_MtdBbtFrame::SwapEndianBuff(uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint8_t t = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = t;
    }
}

void BBMgr_MtdBbtFrame::Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t length, uint8_t width) {
    if (width != 0 && width != 8 && width != 16) Error553(__LINE__, "Flexmemcpy Error\n");
    BBTable_Flexmemcpy(dst, src, length, width);
}

// ---- Table pages ------------------------------------------------------------------------------

void BBMgr_MtdBbtFrame::TablePagePrepare(uint8_t* page, const uint8_t* imagePage) {
    std::memset(page, 0xFF, m_page_sz_bytes);
}

void BBMgr_MtdBbtFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                    uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (block < m_dev_blocks - 2 || page != 0) return;
    if (m_dwBBTEnabled != 0 && !TableLineWhenDisabled()) return;
    Post("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", int(block), int(page),
         int(m_page_sz_bytes), unsigned(m_dwBBTEnabled));
    if (m_dwBBTEnabled != 0) return;

    mode = DATA_MODE_PER_SKT;
    const uint8_t* image = data[0];
    for (uint8_t* buf : m_pBBTPageBuf) TablePagePrepare(buf, image);
    const bool main = block == m_dev_blocks - 1;
    const uint16_t active = ActiveDUTMaskGet();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s))) continue;
        uint8_t* buf = m_pBBTPageBuf[s];
        TableSignatureWrite(buf, main);
        const BadBlkTable* list = m_bad_blk_list[s];
        for (uint32_t e = 0; list != nullptr && e < m_bad_blk_cnt[s]; ++e) {
            const uint32_t b = list[e].dwBlock;
            if (b >= m_dev_blocks) continue;
            const uint32_t at = TableByteAt(b / 4);
            buf[at] = uint8_t(buf[at] & mtdbbt::BadMask(b));
            if (TableAddLineWanted())
                Post("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", unsigned(4 - s),
                     unsigned(m_dev_blocks - block), int(b), unsigned(at), unsigned(buf[at]),
                     unsigned(b % 4));
        }
        if (TableSwapWanted()) SwapEndianBuff(buf, m_page_sz_bytes);
        TableCodeStore(s, buf);
        data[s] = buf;
    }
    if (m_dwDebugLevel != 0)
        Post("Added BB-TABLE in image.bin %d %d %x %x", int(block), int(page),
             unsigned(data[0][512]), unsigned(data[0][513]));
}

void BBMgr_MtdBbtFrame::ChunkCodes3Store(uint8_t* page, uint32_t codeAt, ChunkCode3Fn code) {
    for (uint32_t j = 0; j < m_page_sz_bytes / 512; ++j) {
        uint8_t e[3];
        code(page, e, 512 * j);
        std::memcpy(page + codeAt + 3 * j, e, 3);
        if (m_dwDebugLevel != 0)
            Post("ecc-tbl0Check %X %X %X %X   %X %X %X", page[0], page[1], page[2], page[3], e[0],
                 e[1], e[2]);
    }
}
