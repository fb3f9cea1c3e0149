#include "bbm/schemes/gbbm/BBMgr_GBBM2_UPCB.h"

#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB", 28, BBMgr_GBBM2_UPCB::Construct);

namespace {
const char kFile[] = "BBMgr_GBBM2_UPCB";
}  // namespace

BBMgr_GBBM2_UPCB::BBMgr_GBBM2_UPCB(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                   uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                                   FlashProgAPI* flashapi_p, uint8_t data_width,
                                   uint32_t die_avail_start, uint32_t die_data_start,
                                   uint32_t die_avail_end, uint32_t die_data_end,
                                   uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BBMgr_GBBM2(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset,
                  Texts{.fileName = kFile, .dtorText = "BBMgr_GBBM2_UPCB: dtor\n"},
                  /*specialBlocks=*/3),
      m_LPCB_Location(0),
      m_pExtraPage(nullptr) {}

BadBlockMgr* BBMgr_GBBM2_UPCB::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM2_UPCB>(params, 0);
}

BBMgr_GBBM2_UPCB::~BBMgr_GBBM2_UPCB() { delete[] m_pExtraPage; }

void BBMgr_GBBM2_UPCB::SettingsAfterAreas() {
    SFValueGetPrivate(m_LPCB_location_str, &m_LPCB_Location, __LINE__, kFile);
    switch (m_LPCB_Location) {
        case 0: LogPost("m_LPCB_Location=0, Next block after UPCB#2"); break;
        case 1: LogPost("m_LPCB_Location=1, Last block of device image"); break;
        case 2: LogPost("m_LPCB_Location=2, Last block of device image (DLL handle)"); break;
        default:
            LogPost(Format("Error: m_LPCB_Location = %d is larger than 2", int(m_LPCB_Location)));
            m_LPCB_Location = 0;
    }
    // With 1 or 2 the LPCB's image data come from the image's last block,
    // which lies past the blocks the layout places: the scheme reads it
    // itself.
    ImageBlocksOwnReadSet(m_dev_blocks - 1, m_LPCB_Location != 0 ? 1 : 0);
    if (m_LPCB_Location == 0) return;
    LastImageBlockCheck();
}

int BBMgr_GBBM2_UPCB::BadBlocksReadNotify() {
    if (m_streaming && m_LPCB_Location != 0)
        Error(host_error::kAlgInternal, __LINE__,
              Format("QL not compatible with this BBM: %s %u takes the LPCB's image data from "
                     "block %u, outside the stream (set \"Disable Quickline\" = 1)",
                     m_LPCB_location_str, unsigned(m_LPCB_Location), unsigned(m_dev_blocks - 1))
                  .c_str());
    return BBMgr_GBBM2::BadBlocksReadNotify();
}

void BBMgr_GBBM2_UPCB::LastImageBlockCheck() {
    // The LPCB's first page takes its image data from page 0 of the image's
    // block for the device's last block: an image that ends before it is
    // refused before anything is written (the page could never be given).
    const uint64_t offset = uint64_t(m_dev_blocks - 1) * m_pages_per_blk * m_page_sz_bytes;
    if (m_pExtraPage == nullptr) m_pExtraPage = new uint8_t[m_page_sz_bytes];
    uint8_t* buf = m_pExtraPage;
    if (offset <= 0xFFFFFFFFu &&
        m_flashprogapi_p->ImageBufGet(uint32_t(offset), &buf, m_page_sz_bytes) == m_page_sz_bytes)
        return;
    Error(host_error::kOutsideImage, __LINE__,
          Format("%s %u: the image ends before block %u, whose first page the LPCB carries",
                 m_LPCB_location_str, unsigned(m_LPCB_Location), unsigned(m_dev_blocks - 1))
              .c_str());
}

void BBMgr_GBBM2_UPCB::SpareAreaCompose(uint8_t kind, uint8_t* page) {
    if (m_page_size == 512) {
        // The code covers the first 512 main bytes; on a 16-bit bus only the
        // first 16 of the 32 spare bytes are written.
        SetSpareAreaValues(page, page + m_page_size * m_dev_word_size, kind);
        return;
    }
    BBMgr_GBBM2::SpareAreaCompose(kind, page);
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                        uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    const uint64_t length = uint64_t(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= length || page >= m_pages_per_blk)
        Error(host_error::kOutsideImage, __LINE__, nullptr);
    uint8_t* p = nullptr;
    if (info.beg_data_p != nullptr && info.end_data_p != nullptr &&
        info.end_data_p >= info.beg_data_p) {
        const uint64_t rel = uint32_t(uint32_t(offset) - info.offset_lo);
        const uint64_t window = uint64_t(info.end_data_p - info.beg_data_p) + 1;
        if (rel + m_page_sz_bytes <= window) p = info.beg_data_p + rel;
    }
    if (p == nullptr) {
        // The host copies the page into the scheme's own buffer, whole.
        if (m_pExtraPage == nullptr) m_pExtraPage = new uint8_t[m_page_sz_bytes];
        uint8_t* buf = m_pExtraPage;
        if (offset > 0xFFFFFFFFu ||
            m_flashprogapi_p->ImageBufGet(uint32_t(offset), &buf, m_page_sz_bytes) !=
                m_page_sz_bytes) {
            Error(host_error::kOutsideImage, __LINE__, nullptr);
        }
        p = m_pExtraPage;
    }
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = p;
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                                       ImagePageInfo& info) {
    if (m_LPCB_Location == 1 && block == m_dwLogicalBlocks + 2) {
        DATA_MODE_E mode;
        uint8_t* d[MAX_SOCKET_NUM] = {};
        PageDataGetExtra(m_dev_blocks - 1, page, mode, d, info);
        data = d[0];
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, data, info);
}

void BBMgr_GBBM2_UPCB::SpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (m_page_size == 512) {
        SmallSpecialPageGet(k, block, page, mode, data, info);
        return;
    }
    const bool assembled = (m_page_size == 1024 && m_dev_word_size == 2) ||
                           (m_page_size == 2048 && m_dev_word_size == 1);
    if (!assembled || !AssemblyFits()) {
        // 1024 words of an 8-bit bus and 2048 words of a 16-bit bus do not
        // match the assembly's fixed 2048-byte offsets.
        if (m_page_size == 1024 || m_page_size == 2048)
            Error(host_error::kAlgInternal, __LINE__, "Under development.");
        PageSizeRefuse(__LINE__);
    }
    if (page >= 2) {
        BlankPagesGive(mode, data);
        return;
    }
    const bool map = page == 1;
    uint8_t kind;
    if (k == 2)
        kind = map ? gbbm::PCB_PAGE_LBMP : gbbm::PCB_PAGE_LPCB;
    else
        kind = map ? gbbm::PCB_PAGE_UBMP : gbbm::PCB_PAGE_UPCB;
    uint8_t* image = nullptr;
    if (!map) {
        DATA_MODE_E m = DATA_MODE_SHARED;
        uint8_t* d[MAX_SOCKET_NUM] = {};
        if (k == 2 && m_LPCB_Location != 0) {
            PageDataGetExtra(m_dev_blocks - 1, 0, m, d, info);
        } else {
            BadBlockMgr::PageDataGet(block, 0, m, d, info);
        }
        image = d[0];
    }
    const bool swapped = m_flashprogapi_p->DataFlagGet(8) == 0;
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* out = m_pComposeBuf[s];
        PageAssemble(out, PcbBuf(kind, s), map, image);
        if (k == 1 && !map) {
            // UPCB #2 names UPCB #1 in both copies of its record.
            for (uint32_t at : {10u, 522u}) {
                gbbm::PutLE16(out + at, m_dwUPCB1Block[s]);
                if (swapped) std::swap(out[at], out[at + 1]);
            }
        }
        data[s] = out;
    }
}
