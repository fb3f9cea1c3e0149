// BBMgr_MTK6516: "MTK Android Nand Writer 6516" (238). Plain bad-block
// skipping, and one block after the image data: the re-mark block on the
// device's last block, which tells the target that its bad blocks were
// re-marked (a text and a 0x00 mark on four pages) and lists them (its last
// page, per socket, 32-bit big-endian block numbers).
//
// The last device block is kept out of the image's skip placement: a socket
// whose last image block would land there (all its allowed bad blocks below
// it) cannot take the layout and fails. Where that block is bad the re-mark
// block has no place on the socket: the block keeps its mark, nothing is
// erased or written there.
//
// The list page carries 0x00 over its spare area, where the device's factory
// mark is read: a later job's plain mark scan takes the block for a marked
// one. The scheme's own scan (bad block detection 1 or 2) reads page 0 of the
// last block: a block whose page 0 is the marked page this scheme writes is
// its re-mark block, not a marked block; the factory marks of every other
// block count as they are read.
#include <cstdio>
#include <cstring>

#include "alg/include/BigEndian.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

const char* const kFile = "BBMgr_MTK_Android_NAND_6516";
// With its terminating zero: 41 bytes.
const char kRemarkText[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
// "BB: mark position" when the job does not set it.
constexpr uint32_t kMarkPosUnset = 0xFFFFFFF;
constexpr uint32_t kMarkPosDefault = 24;

}  // namespace

class BBMgr_MTK6516 : public BBMgr_Skip {
public:
    explicit BBMgr_MTK6516(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          m_markerBlock(0),
          m_bSetBBTable(false),
          m_markPos(kMarkPosDefault),
          m_pPageBuf{},
          m_pMarkPage(nullptr),
          m_pBlankPage(nullptr) {}
    ~BBMgr_MTK6516() override {
        for (auto*& p : m_pPageBuf) Free(p);
        Free(m_pMarkPage);
        Free(m_pBlankPage);
        dbgprintf("BBMgr_MTK6516: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MTK6516>(params, 0);
    }

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                           uint32_t startBlk) override;
    // The image blocks and the re-mark block.
    uint32_t NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet() + 1; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override { return true; }

    // The scheme's own scan: page 0 of the device's last block against the
    // marked page; the factory marks of all blocks are the devices' own.
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        m_ownRemark = 0;
        return 1;
    }
    int BB_MarkGetNumPages(int block) override {
        return uint32_t(block) == m_dev_blocks - 1 ? 1 : 0;
    }
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* compData,
                         uint16_t* compMask) override;
    int BB_MarkAnalyzePageResult(int index, int block, uint16_t* compResult) override;
    bool BB_GetBadBlockInfo(uint8_t* map) override {
        if (map != nullptr) std::memset(map, 0, m_dev_blocks);
        return true;
    }
    uint8_t BB_OwnPagesMask(uint32_t block) override {
        return block == m_dev_blocks - 1 ? m_ownRemark : 0;
    }

    // [46] Exchanges the bytes of every pair from the start while the pair's
    // first index is below length.
    virtual void SwapBuff(uint8_t* buffer, uint32_t length) {
        for (uint32_t i = 0; 2 * i < length; ++i) {
            const uint8_t a = buffer[2 * i];
            buffer[2 * i] = buffer[2 * i + 1];
            buffer[2 * i + 1] = a;
        }
    }

    uint16_t m_markerBlock;               // logical block of the re-mark block
    bool m_bSetBBTable;                   // the bad-block check of the current devices has run
    uint32_t m_markPos;                   // "BB: mark position"
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];  // list pages (host memory)

private:
    void Free(uint8_t*& p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
    uint8_t* PageAlloc(uint8_t fill) {
        auto* p = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
        if (p == nullptr) ErrorRaise(host_error::kSetting, __LINE__, kFile, "No enough memory");
        std::memset(p, fill, m_page_sz_bytes);
        return p;
    }
    void ListPageCompose(uint32_t s);

    uint8_t* m_pMarkPage;     // the marked pages (shared)
    uint8_t* m_pBlankPage;    // all 0xFF (shared)
    uint8_t m_ownRemark = 0;  // sockets whose last block is this scheme's re-mark block
};

BB_SCHEME_REGISTER("MTK Android Nand Writer 6516", "BBMgr_MTK_Android_NAND_6516", 238,
                   BBMgr_MTK6516::Construct);

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    uint32_t pos = kMarkPosUnset;
    m_flashprogapi_p->SFValueGet("BB: mark position", &pos);
    m_markPos = pos == kMarkPosUnset ? kMarkPosDefault : pos;
    // The mark is one byte of the spare area.
    if (uint64_t(2) * m_markPos >= m_spare_sz_bytes) {
        char text[120];
        std::snprintf(
            text, sizeof text,
            "Unexpected setting for BB: BB: mark position (%u is past the %u spare bytes)",
            unsigned(m_markPos), unsigned(m_spare_sz_bytes));
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    }
    for (auto*& p : m_pPageBuf)
        if (p == nullptr) p = PageAlloc(0x00);
    if (m_pBlankPage == nullptr) m_pBlankPage = PageAlloc(0xFF);
    if (m_pMarkPage == nullptr) m_pMarkPage = PageAlloc(0xFF);
    std::memset(m_pMarkPage, 0xFF, m_page_sz_bytes);
    std::memcpy(m_pMarkPage, kRemarkText, sizeof kRemarkText);
    if (m_dev_word_size * 8 == 16) SwapBuff(m_pMarkPage, sizeof kRemarkText);
    m_pMarkPage[m_mainarea_sz_bytes + 2 * m_markPos] = 0x00;

    m_markerBlock = uint16_t(NumBlocksProgGet() - 1);
    m_flashprogapi_p->BlockFlagSet(1, m_markerBlock, 1);
    m_flashprogapi_p->BlockFlagsUpdate();
    dbgprintf("BBMgr_MTK6516::Initialize\n");
}

void BBMgr_MTK6516::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                      uint32_t startBlk) {
    if (logical == m_markerBlock) {
        // A bad last block keeps its mark: no re-mark block on that socket.
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = IsListedBad(s, m_dev_blocks - 1) ? 0xFFFFFFFFu : m_dev_blocks - 1;
        return;
    }
    SkipPlace(logical, physical, startBlk);
}

int BBMgr_MTK6516::BadBlocksReadNotify() {
    m_bSetBBTable = false;
    int result = BadBlockMgr::BadBlocksReadNotify();
    dbgprintf("MARK = %s\n", kRemarkText);
    // The last image block the job programs must not land on the re-mark
    // block's place (image blocks past the image's end are not programmed).
    uint32_t last = m_markerBlock;
    while (last > 0 && m_flashprogapi_p->BlockFlagGet(1, last - 1u) == 0) --last;
    if (result == 0 && last > 0) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (SkipWalk(s, last - 1u, 0) < m_dev_blocks - 1) continue;
            char text[120];
            std::snprintf(text, sizeof text,
                          "No room for the re-mark block on block %d of DUT%d \n",
                          int(m_dev_blocks - 1), int(SocketNumChange(s + 1)));
            if (SocketFail(s, text)) result = 1;
        }
    }
    m_bSetBBTable = true;
    dbgprintf("m_bSetBBTable = %d\n", int(m_bSetBBTable));
    uint32_t fill = 0;
    m_flashprogapi_p->SFValueGet("Fill00 to Initial BB", &fill);
    return result;
}

int BBMgr_MTK6516::BB_MarkQueryPage(int, int, int& page, uint16_t* compData, uint16_t* compMask) {
    // Every word of the page against the marked page (the image's byte
    // order: a 16-bit word's high byte first).
    page = 0;
    const bool wide = m_dev_word_size == 2;
    const uint32_t words = m_page_sz_bytes / m_dev_word_size;
    for (uint32_t w = 0; w < words; ++w) {
        compData[w] =
            wide ? uint16_t(m_pMarkPage[2 * w] << 8 | m_pMarkPage[2 * w + 1]) : m_pMarkPage[w];
        compMask[w] = wide ? 0x0000 : 0xFF00;
    }
    return 1;
}

int BBMgr_MTK6516::BB_MarkAnalyzePageResult(int, int block, uint16_t* compResult) {
    if (uint32_t(block) != m_dev_blocks - 1) return 0;
    uint32_t differs = 0;
    const uint32_t words = m_page_sz_bytes / m_dev_word_size;
    for (uint32_t w = 0; w < words; ++w) differs |= compResult[w];
    m_ownRemark = uint8_t(ActiveDUTMaskGet() & ~differs & 0x0F);
    return 0;
}

void BBMgr_MTK6516::ListPageCompose(uint32_t s) {
    uint8_t* page = m_pPageBuf[s];
    std::memset(page, 0x00, m_page_sz_bytes);
    const uint32_t fit = m_page_sz_bytes / 4;
    const uint32_t n = m_bad_blk_cnt[s] < fit ? m_bad_blk_cnt[s] : fit;
    for (uint32_t i = 0; i < n; ++i) PutBE32(page + 4 * i, m_bad_blk_list[s][i].dwBlock);
}

void BBMgr_MTK6516::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    const uint32_t ppb = m_pages_per_blk;
    // The re-mark block lies one block past an image of m_img_blocks blocks:
    // only its list page before the bad-block check comes from the image.
    if (block != m_markerBlock || (page == ppb - 1 && !m_bSetBBTable)) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        return;
    }
    if (page >= ppb) ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
    uint8_t* shared = m_pBlankPage;
    if (page == ppb - 1) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            ListPageCompose(s);
            data[s] = m_pPageBuf[s];
        }
        mode = DATA_MODE_PER_SKT;
        return;
    }
    if (page == 0 || page == 1 || page == ppb - 4 || page == ppb - 2) shared = m_pMarkPage;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = shared;
}
