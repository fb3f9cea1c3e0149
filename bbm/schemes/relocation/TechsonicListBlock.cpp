// The list block shared by the Mode4 and Mode5 layouts: placement one good
// block (plus the offset) higher than the skip scheme, the list page per
// socket, and the list block's flags.
#include "bbm/schemes/relocation/TechsonicListBlock.h"

#include <cstring>

#include "alg/include/ResultCodes.h"
#include "lm/LM_Phapi.h"

BBMgr_TechsonicList::~BBMgr_TechsonicList() {
    for (auto& p : m_pPageBuf) {
        delete[] p;
        p = nullptr;
    }
}

void BBMgr_TechsonicList::Initialize() {
    BadBlockMgr::Initialize();
    for (auto& p : m_pPageBuf)
        if (p == nullptr) {
            p = new uint8_t[m_page_sz_bytes];
            std::memset(p, 0xFF, m_page_sz_bytes);
        }
    uint32_t k = 0;
    if (m_flashprogapi_p->SFValueGet(m_spec_func_offset, &k) == 0) k = 0;
    // The offset and the bad-block reserve must leave room on the device.
    if (uint64_t(k) + m_blk_bad_max >= m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, m_layout.fileName,
                   "Unexpected setting for BB: device blocks offset");
    m_dwBlockOffset = k;
    // Every listed block must fit the page.
    if (uint64_t(ListStart()) + 2ull * m_blk_bad_max > m_page_sz_bytes)
        ErrorRaise(host_error::kSetting, __LINE__, m_layout.fileName,
                   "Unexpected setting for BB: bad block list exceeds the page");
    uint32_t list = 0;
    if ((ListBlock(&list) || m_layout.flagsLastBlockAlways) && NumBlocksProgGet() != 0) {
        const uint32_t b = NumBlocksProgGet() - 1;
        m_flashprogapi_p->BlockFlagSet(1, b, 1);
        m_flashprogapi_p->BlockFlagSet(0, b, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }
}

bool BBMgr_TechsonicList::ListBlock(uint32_t* logical) {
    if (m_dwBlockOffset != 0) return false;
    *logical = NumBlocksProgGet() - 1;
    return true;
}

void BBMgr_TechsonicList::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    uint32_t list = 0;
    if (ListBlock(&list) && logical == list) {
        BBMgr_Skip::BlockNumTranslate(0, physical, 0);
        return;
    }
    // A walk past the device's end names no block: the scan failed every
    // socket whose image data needs one there (RoomCheck), and an erased
    // image block needs none.
    const uint32_t at = logical + m_dwBlockOffset + 1;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = SkipWalk(s, at, 0);
        physical[s] = p < m_dev_blocks ? uint32_t(p) : kNoBlock;
    }
}

int BBMgr_TechsonicList::RoomCheck() {
    uint32_t list = 0;
    const bool hasList = ListBlock(&list);
    const uint32_t end = hasList ? list : NumBlocksProgGet();
    // The highest image block the host programs that carries data (an
    // erased one, such as the blocks past a short image, needs no block).
    uint32_t top = end;
    for (uint32_t b = end; b-- > 0;)
        if (m_flashprogapi_p->BlockFlagGet(1, b) != 0 && ImageBlockHasData(b)) {
            top = b;
            break;
        }
    if (top == end) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    int result = 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((active & (1u << s)) == 0) continue;
        if (SkipWalk(s, top + m_dwBlockOffset + 1, 0) < m_dev_blocks) continue;
        if (SocketFail(s, TextFormat(kNoRoomText, int(SocketNumChange(s + 1)), int(top)).c_str()))
            result = 1;
    }
    return result;
}

uint32_t BBMgr_TechsonicList::NumBlocksReadGet() {
    const uint32_t n = Room();
    return m_img_blocks < n ? m_img_blocks : n;
}

void BBMgr_TechsonicList::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        ErrorRaise(host_error::kOutsideImage, m_layout.rangeLine, m_layout.fileName, "");
    uint32_t list = 0;
    if (ListBlock(&list) && block == list) {
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPageBuf[s];
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

int BBMgr_TechsonicList::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    const uint16_t active = ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* page = m_pPageBuf[s];
        if (page == nullptr) continue;
        const uint32_t c = (active & (1u << s)) ? m_bad_blk_cnt[s] : 0;
        std::memset(page, 0xFF, m_page_sz_bytes);
        ListHeaderWrite(page, c);
        uint32_t at = ListStart();
        for (uint32_t j = 0; j < c; ++j, at += 2) {
            const uint32_t b = m_bad_blk_list[s][j].dwBlock;
            page[at] = uint8_t(b);
            page[at + 1] = uint8_t(b >> 8);
        }
    }
    return RoomCheck();
}

void BBMgr_TechsonicList::ListHeaderWrite(uint8_t* page, uint32_t count) const {
    for (uint32_t i = 0; i < 13; ++i) page[i] = uint8_t(m_layout.signature[i]);
    page[13] = 0x00;
    page[14] = 0xFF;
    page[15] = 0xFF;
    for (uint32_t i = 0; i < m_layout.countBytes; ++i)
        page[16 + i] = uint8_t((count + 1) >> (8 * i));
    page[16 + m_layout.countBytes] = 0x00;
    page[17 + m_layout.countBytes] = 0x00;
}
