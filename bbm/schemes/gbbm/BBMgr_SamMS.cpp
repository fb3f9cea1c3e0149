#include "bbm/schemes/gbbm/BBMgr_SamMS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBMgr_ECC.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Samsung Windows CE style", "BBMgr_SamMS", 16, BBMgr_SamMS::Construct);

namespace {
const char kFile[] = "BBMgr_SamMS";
}  // namespace

BBMgr_SamMS::BBMgr_SamMS(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                         FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                         uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                         uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset),
      m_stBBFIInfo{},
      m_pFirstImagePage(nullptr),
      m_pNextBlockPage(nullptr),
      m_pSpareTemplate(nullptr),
      m_dwBBFIBytes(0),
      m_dwSpareBytes(spare_size * (data_width >> 3)) {}

BadBlockMgr* BBMgr_SamMS::Construct(BB_SCHEME_PARAMS* params) {
    // Bad-block marks are read at spare byte 2.
    return ConstructScheme<BBMgr_SamMS>(params, 2);
}

BBMgr_SamMS::~BBMgr_SamMS() {
    dbgprintf("BBMgr_SamMS: dtor\n");
    FlashProgAPI* h = m_flashprogapi_p;
    for (BBFI_INFO& t : m_stBBFIInfo)
        if (t.pBBFI != nullptr) h->MemFree(t.pBBFI);
    for (uint8_t* p : {m_pFirstImagePage, m_pNextBlockPage, m_pSpareTemplate})
        if (p != nullptr) h->MemFree(p);
}

uint8_t* BBMgr_SamMS::HostBuffer(uint8_t* current, uint32_t bytes, uint32_t line) {
    if (current != nullptr) return current;
    uint8_t* p = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(bytes));
    if (p == nullptr)
        ErrorRaise(host_error::kSetting, uint16_t(line), kFile,
                   "No enough memory for the BBFI table");
    return p;
}

uint64_t BBMgr_SamMS::EntryOffset(uint32_t block) const {
    const uint64_t q = (uint64_t(block) + 1) / m_page_size;
    return 2 + 2 * (uint64_t(block) + q * m_spare_size);
}

uint8_t* BBMgr_SamMS::GetPointerToBlockInBBFI(uint16_t* table, uint32_t block) const {
    return reinterpret_cast<uint8_t*>(table) + EntryOffset(block);
}

void BBMgr_SamMS::Initialize() {
    // The offset rule puts entries and spare copies on the device's pages
    // only when a page's main area is counted in 16-bit words.
    if (m_data_width != 16) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "The BBFI table needs a 16-bit device bus, the device has %u bits",
                      unsigned(m_data_width));
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    }
    m_dwBBFIBytes = (m_pages_per_blk - 1) * m_page_sz_bytes;
    // Every device block has its entry inside the table pages.
    if (m_pages_per_blk < 2 || m_page_size == 0 || m_dwSpareBytes < 11 ||
        EntryOffset(m_dev_blocks - 1) + 2 > m_dwBBFIBytes) {
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "The BBFI table of the device does not fit its block");
    }
    m_pFirstImagePage = HostBuffer(m_pFirstImagePage, m_page_sz_bytes, __LINE__);
    m_pNextBlockPage = HostBuffer(m_pNextBlockPage, m_page_sz_bytes, __LINE__);
    m_pSpareTemplate = HostBuffer(m_pSpareTemplate, m_dwSpareBytes, __LINE__);
    uint8_t* buf = m_pFirstImagePage;
    if (m_flashprogapi_p->ImageBufGet(0, &buf, m_page_sz_bytes) != m_page_sz_bytes)
        ErrorRaise(host_error::kAlgInternal, __LINE__, kFile, "ImageBufGet Failed");
    std::memcpy(m_pSpareTemplate, m_pFirstImagePage + m_page_size * m_dev_word_size,
                m_dwSpareBytes);
    for (BBFI_INFO& t : m_stBBFIInfo) {
        t.pBBFI = reinterpret_cast<uint16_t*>(
            HostBuffer(reinterpret_cast<uint8_t*>(t.pBBFI), m_dwBBFIBytes, __LINE__));
    }
    BadBlockMgr::Initialize();
}

uint32_t BBMgr_SamMS::NumBlocksProgGet() {
    return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

bool BBMgr_SamMS::OverMaximum(uint32_t s) {
    char text[64];
    std::snprintf(text, sizeof text, "Number of bad blocks exceeds maximum on dut%d",
                  int(SocketNumChange(s + 1)));
    m_flashprogapi_p->EvtLogPost(text);
    return m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
}

void BBMgr_SamMS::TablePageSpareWrite(uint8_t* table, uint32_t q) const {
    uint8_t* page = table + uint64_t(q) * m_page_sz_bytes;
    uint8_t* spare = page + m_page_size * m_dev_word_size;
    std::memcpy(spare, m_pSpareTemplate, m_dwSpareBytes);
    make_ecc_512(page);
    std::memcpy(spare + 8, ecc_gen, 3);
}

int BBMgr_SamMS::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    const uint32_t max = m_blk_bad_max;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        BBFI_INFO& t = m_stBBFIInfo[s];
        uint8_t* table = reinterpret_cast<uint8_t*>(t.pBBFI);
        t.dwTableBlock = t.dwBadCount = t.dwNextReplacement = 0;
        std::memset(table, 0xFF, m_dwBBFIBytes);
        auto bad = [this, s](uint32_t b) { return IsListedBad(s, b); };
        uint32_t b = m_dev_blocks - 1;
        while (bad(b) && int64_t(b) > int64_t(m_dev_blocks) - int64_t(max) - 2) {
            ++t.dwBadCount;
            --b;
        }
        t.dwTableBlock = b;
        if (t.dwBadCount >= max) {
            if (!OverMaximum(s)) result = 1;
            continue;
        }
        uint16_t c = uint16_t(t.dwTableBlock - 1);
        for (uint32_t x = 0; x < m_dev_blocks; ++x) {
            uint8_t* e = table + EntryOffset(x);
            if (bad(x)) {
                ++t.dwBadCount;
                while (bad(c) && t.dwBadCount <= max) {
                    ++t.dwBadCount;
                    --c;
                }
                e[0] = uint8_t(c);
                e[1] = uint8_t(c >> 8);
                --c;
            } else {
                e[0] = 0xFF;
                e[1] = 0xFF;
            }
            if ((uint64_t(x) + 2) % m_page_size == 0)
                TablePageSpareWrite(table, uint32_t((uint64_t(x) + 1) / m_page_size));
        }
        t.dwNextReplacement = c;
        if (t.dwBadCount >= max && !OverMaximum(s)) result = 1;
        table[0] = uint8_t(t.dwBadCount);
        table[1] = uint8_t(t.dwBadCount >> 8);
        // The code of the first table page covers the count as stored.
        if (m_dev_blocks + 1 >= m_page_size) TablePageSpareWrite(table, 0);
    }
    return result;
}

void BBMgr_SamMS::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BBFI_INFO& t = m_stBBFIInfo[s];
        if (logical == TableLogicalBlock()) {
            physical[s] = t.dwTableBlock;
            continue;
        }
        physical[s] = logical;
        if (t.pBBFI == nullptr || logical >= m_dev_blocks) continue;
        const uint8_t* e = GetPointerToBlockInBBFI(t.pBBFI, logical);
        const uint32_t v = uint32_t(e[0]) | uint32_t(e[1]) << 8;
        if (v != 0xFFFF) physical[s] = v;
    }
}

void BBMgr_SamMS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                              uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block == TableLogicalBlock() && page < m_pages_per_blk) {
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            data[s] = page == 0 ? m_pFirstImagePage
                                : reinterpret_cast<uint8_t*>(m_stBBFIInfo[s].pBBFI) +
                                      uint64_t(page - 1) * m_page_sz_bytes;
        }
        return;
    }
    if (page + 1 < m_pages_per_blk) {
        BadBlockMgr::PageDataGet(block, page + 1, mode, data, info);
        return;
    }
    if (uint64_t(block) + 1 == uint64_t(info.start_sector) + info.num_sectors) {
        // The next block's first page lies beyond the request: the host
        // copies it. Past the image's end there is nothing to program.
        mode = DATA_MODE_SHARED;
        const uint64_t offset = (uint64_t(block) + 1) * m_pages_per_blk * m_page_sz_bytes;
        uint8_t* buf = m_pNextBlockPage;
        const uint32_t got = offset > 0xFFFFFFFFu ? 0
                                                  : m_flashprogapi_p->ImageBufGet(
                                                        uint32_t(offset), &buf, m_page_sz_bytes);
        if (got != 0 && got != m_page_sz_bytes)
            ErrorRaise(host_error::kAlgInternal, __LINE__, kFile, "ImageBufGet Failed");
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = got ? m_pNextBlockPage : nullptr;
        return;
    }
    BadBlockMgr::PageDataGet(block + 1, 0, mode, data, info);
}
