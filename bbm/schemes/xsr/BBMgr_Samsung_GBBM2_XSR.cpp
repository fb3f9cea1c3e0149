/*
 * Turns the partition settings and each socket's bad-block lists into the pages of the scheme's
 * three special blocks. SettingsBeforeAreas loads the partition list and fixes the record count,
 * RecordsBuild converts the records, and the compose overrides fill one page buffer per kind and
 * socket. SpecialPageGet composes nothing itself: it picks a finished buffer by special block k
 * and page, then hands it out as it is, doubled or assembled from sectors. The buffers must
 * therefore be cleared and composed before a page is asked for.
 */
#include "bbm/schemes/xsr/BBMgr_Samsung_GBBM2_XSR.h"

#include <cstring>
#include <utility>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/xsr/XsrRecords.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Samsung GBBM2 XSR", "BBMgr_Samsung_GBBM2_XSR", 262,
                   BBMgr_Samsung_GBBM2_XSR::Construct);

namespace {
const char kFile[] = "BBMgr_Samsung_GBBM2_XSR";
constexpr uint8_t kLockedMapHeader[4] = {0xFE, 0xFC, 0x00, 0x00};
constexpr uint32_t kSec = gbbm::kSectorBytes;
// Main bytes of an assembled page, 2048; the chunk of sector i starts at kMain + 16 * i.
constexpr uint32_t kMain = 4 * kSec;
constexpr uint32_t kChunk = 16;
// The 16-bit halves of every 4-byte group exchanged renumber the bit
// addresses by XOR 16.
constexpr uint32_t kHalvesExchanged = 16;
}  // namespace

BBMgr_Samsung_GBBM2_XSR::BBMgr_Samsung_GBBM2_XSR(uint32_t dev_blocks, uint32_t img_blocks,
                                                 uint32_t pages_per_blk, uint32_t blk_bad_max,
                                                 uint32_t page_size, uint32_t spare_size,
                                                 FlashProgAPI* flashapi_p, uint8_t data_width,
                                                 uint32_t die_avail_start, uint32_t die_data_start,
                                                 uint32_t die_avail_end, uint32_t die_data_end,
                                                 uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BBMgr_GBBM2(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset,
                  Texts{.fileName = kFile, .dtorText = "BBMgr_Samsung_GBBM2_XSR: dtor\n"},
                  /*specialBlocks=*/3) {
    dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
}

BadBlockMgr* BBMgr_Samsung_GBBM2_XSR::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Samsung_GBBM2_XSR>(params, 0);
}

void BBMgr_Samsung_GBBM2_XSR::ECC_GenM(uint8_t* ecc, const uint8_t* data, uint8_t width) {
    (void)width;
    // The width is dropped, so a caller gets the same code whatever it passes. The argument order
    // is the reverse of the library routine's.
    ecc::ECC_GenM(data, ecc);
}

void BBMgr_Samsung_GBBM2_XSR::SettingsBeforeAreas() {
    dbgprintf("OK1\n");
    m_partInfo.InitializePartInfo(*this, gbbm::XsrPartInfo::kOpenEnded, kFile);
    for (uint32_t i = 0; i < m_partInfo.m_partitions_read; ++i) {
        dbgprintf(
            "m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = "
            "%4X, m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
            int(i), unsigned(m_partInfo.m_dwDevicePartitionID[i]),
            unsigned(m_partInfo.m_dwDevicePartitionAttribute[i]),
            unsigned(m_partInfo.m_dwDevicePartitionStart[i]),
            unsigned(m_partInfo.m_dwDevicePartitionLength[i]));
    }
    dbgprintf("OK1\n");
    // Replaces the count used for both the records and the page. Partitions starting at 0, 10 and
    // 20 give 1 + 2 = 3. It needs the arrays that InitializePartInfo has just filled.
    m_partInfo.m_partition_num = xsr::CountWithLeadRecord(m_partInfo);
    dbgprintf("m_partition_num = %d\n", int(m_partInfo.m_partition_num));
}

void BBMgr_Samsung_GBBM2_XSR::RecordsBuild() {
    // The third argument is one block's main bytes, the divisor for byte settings: 64 pages of
    // 1024 two-byte words give 131072.
    xsr::RecordsBuild(*this, m_partInfo, m_pages_per_blk * m_page_size * m_dev_word_size, kFile);
}

void BBMgr_Samsung_GBBM2_XSR::PagesClear(uint32_t s) {
    BBMgr_GBBM2::PagesClear(s);
    const uint32_t main = m_page_size * m_dev_word_size;
    // The partition buffer is cleared to 0x00 in its main area but to 0xFF in its spare bytes, so
    // spare bytes that nothing sets stay erased.
    std::memset(m_pPartInfoBuf[s], 0x00, main);
    std::memset(m_pPartInfoBuf[s] + main, 0xFF, m_dwPageBytes - main);
}

void BBMgr_Samsung_GBBM2_XSR::MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) {
    if (kind == gbbm::PCB_PAGE_PARTINFO) {
        const uint32_t main = m_page_size * m_dev_word_size;
        gbbm::XsrPartiFormat format;
        const char sig[8] = {'P', 'A', 'R', 'T', 'I', 0, 0, 0};
        std::memcpy(format.signature, sig, 8);
        format.fill = 0x00;
        m_partInfo.PartInfoPageWrite(page, m_dwPageBytes, m_partInfo.m_partition_num, format);
        // Only the first sector of the partition page is kept, whatever the writer put behind it.
        // With 512 main bytes there is nothing behind it and the clear is skipped.
        if (main > kSec) std::memset(page + kSec, 0x00, main - kSec);
        return;
    }
    if (kind == gbbm::PCB_PAGE_LBMP) {
        gbbm::BlockMapWrite(page, m_bad_blk_list[s], m_bad_blk_cnt[s],
                            {.first = 0, .end = m_UnlockedAreaStartBlk}, m_usRBAStartNo, 1,
                            kLockedMapHeader);
        return;
    }
    BBMgr_GBBM2::MainAreaCompose(kind, s, page);
}

void BBMgr_Samsung_GBBM2_XSR::SpareAreaCompose(uint8_t kind, uint8_t* page) {
    if (m_page_size == 512 && m_dev_word_size == 2) {
        uint8_t* spare = page + m_page_size * m_dev_word_size;
        std::memset(spare, 0xFF, m_spare_size * m_dev_word_size);
        // The same offset in the first two 16-byte chunks: 21 = 16 + 5. The kind is not looked at
        // here, so all special pages of this size carry identical spare bytes.
        spare[5] = 0xFE;
        spare[21] = 0xFE;
        return;
    }
    BBMgr_GBBM2::SpareAreaCompose(kind, page);
}

void BBMgr_Samsung_GBBM2_XSR::ChunkCodesPut(uint8_t* out) {
    for (uint32_t i = 0; i < 4; ++i) {
        // For i = 2 the sector is bytes 1024-1535, its chunk starts at 2080 and the code goes to
        // 2088.
        uint8_t* c = out + kMain + i * kChunk;
        // The code of a copy of the sector with the 16-bit halves of every
        // 4-byte group exchanged.
        ecc::ECC_GenM(out + i * kSec, c + 8, kHalvesExchanged);
        // The code has three bytes, so the second swap also moves the byte already at c[11] to
        // c[10]. The chunk must be freshly assembled: a second call would move the old third code
        // byte there.
        std::swap(c[8], c[9]);
        std::swap(c[10], c[11]);
    }
}

bool BBMgr_Samsung_GBBM2_XSR::LargePageCompose(uint32_t k, uint32_t page, uint32_t s,
                                               uint8_t* out) const {
    // Returns before out is touched, so after false the caller must not use the buffer.
    if (k == 1 || page > 1) return false;
    if (page == 1) {
        PageAssemble(out, PcbBuf(k == 0 ? gbbm::PCB_PAGE_UBMP : gbbm::PCB_PAGE_LBMP, s), true,
                     nullptr);
        return true;
    }
    const uint8_t* pcb = PcbBuf(k == 0 ? gbbm::PCB_PAGE_UPCB : gbbm::PCB_PAGE_LPCB, s);
    PageAssemble(out, pcb, false, nullptr);
    if (k == 0) {
        static const uint8_t kMark[4] = {0x01, 0xF8, 0x00, 0x00};
        // Sectors 2 and 3 get the mark at bytes 1028 and 1540, their chunks 0xFE at 2084 and 2100.
        // This has to precede ChunkCodesPut, whose codes cover the sector contents.
        std::memcpy(out + 2 * kSec + 4, kMark, 4);
        std::memcpy(out + 3 * kSec + 4, kMark, 4);
        out[kMain + 2 * kChunk + 4] = 0xFE;
        out[kMain + 3 * kChunk + 4] = 0xFE;
        return true;
    }
    const uint8_t* part = PcbBuf(gbbm::PCB_PAGE_PARTINFO, s);
    for (uint32_t i = 2; i < 4; ++i) {
        // Both upper sectors receive the same partition sector and chunk; ChunkCodesPut later
        // replaces bytes 8-11 of each chunk copy.
        std::memcpy(out + i * kSec, part, kSec);
        std::memcpy(out + kMain + i * kChunk, part + kMain, kChunk);
    }
    return true;
}

void BBMgr_Samsung_GBBM2_XSR::SpecialPageGet(uint32_t k, uint32_t block, uint32_t page,
                                             DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                                             ImagePageInfo& info) {
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", int(k));
    if (m_page_size == 512 && m_dev_word_size == 1) {
        // Tested before the core's placement, which would otherwise decide these two pages.
        if (k == 2 && (page == 2 || page == 3)) {
            mode = DATA_MODE_PER_SKT;
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPartInfoBuf[s];
            return;
        }
        SmallSpecialPageGet(k, block, page, mode, data, info);
        return;
    }
    if (m_page_size == 512) {
        // 1024 main bytes: the whole page with main bytes 512-1023 a second
        // copy of 0-511.
        uint8_t kind = 0xFF;
        // Block k = 1 matches no case, nor does any page above 3, so kind stays 0xFF and the page
        // is blank.
        if (k == 0 && page == 0)
            kind = gbbm::PCB_PAGE_UPCB;
        else if (k == 0 && (page == 2 || page == 3))
            kind = gbbm::PCB_PAGE_UBMP;
        else if (k == 2 && page == 0)
            kind = gbbm::PCB_PAGE_LPCB;
        else if (k == 2 && page == 1)
            kind = gbbm::PCB_PAGE_PARTINFO;
        else if (k == 2 && (page == 2 || page == 3))
            kind = gbbm::PCB_PAGE_LBMP;
        if (kind == 0xFF) {
            BlankPagesGive(mode, data);
            return;
        }
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* out = m_pComposeBuf[s];
            std::memcpy(out, PcbBuf(kind, s), m_dwPageBytes);
            // Runs after the full copy, so main bytes 512-1023 are overwritten while the spare
            // bytes behind them survive.
            std::memcpy(out + kSec, out, kSec);
            data[s] = out;
        }
        return;
    }
    // No size test follows, so the assembly below depends on the refusal not returning.
    if (m_page_size != 1024 || !AssemblyFits()) {
        // 2048 words, and 1024 words of an 8-bit bus, have no placement.
        if (m_page_size == 1024) Error(host_error::kAlgInternal, __LINE__, "Under development.");
        PageSizeRefuse(__LINE__);
    }
    mode = DATA_MODE_PER_SKT;
    // Sockets are decided one by one, but the blank result depends only on k and page. The compose
    // buffers are reused by the next call, so the pointers hold one page at a time.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* out = m_pComposeBuf[s];
        if (!LargePageCompose(k, page, s, out)) {
            data[s] = m_pBlankPage;
            continue;
        }
        // Last step, because the codes must match the final sector bytes.
        ChunkCodesPut(out);
        data[s] = out;
    }
}
