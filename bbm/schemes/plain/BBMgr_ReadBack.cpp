// "BBM_ReadBack": for reading devices back into an image, not for
// programming. A window of device blocks is read, either into the same block
// positions of the image or moved down to the start of the image, with no
// skipping; blocks bad in any socket are left out in every socket unless the
// job asks to read them too. Pages outside the window or left out get no data
// pointer, and the image holds nothing meaningful there. A job that programs
// with it has the event log name the image blocks with data so left out.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "bbm/BadBlockMgr.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_ReadBack";

const std::string kBangs(58, '!');

// A formatted event-log text, however long its numbers make it.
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

class BBMgr_ReadBack : public BadBlockMgr {
public:
    BBMgr_ReadBack(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                   uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                   FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                   uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                   uint32_t dev_avail_size, uint32_t bbmark_offset)
        : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                      flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                      die_data_end, dev_avail_size, bbmark_offset),
          m_bReadBadBlocks(false),
          m_bMoveReadBlocks(false),
          m_dwReadStartBlock(0),
          m_dwReadTotalBlocks(0),
          m_bDefaultBBMarkStyle(true),
          m_pSpecialBBmark(nullptr) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_ReadBack>(params, 0);
    }

    void Initialize() override {
        Post("BBMgr_ReadBack::Initialize()\n");
        Post("\n" + kBangs + "\n");
        Post("This BBM can only be used for 'Load Master' or 'Read Job'\n");
        Post("If you machine get dead while read or verify, Please ask Velmora Algo Engineer\n");
        Post(
            "wether the algo had handled the NULL return of data_p of PageDataGet() and "
            "PageDataGetRead() properly\n");
        Post("\nAnd, it's prefered to close the 'partial download' feature\n");
        Post(kBangs + "\n\n");

        BadBlockMgr::Initialize();

        const uint32_t devOrImage = m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
        m_bReadBadBlocks = false;
        m_bMoveReadBlocks = false;
        m_dwReadStartBlock = 0;
        m_dwReadTotalBlocks = devOrImage;
        m_bDefaultBBMarkStyle = true;

        uint32_t v = 0;
        if (m_flashprogapi_p->SFValueGet("BBM RB: Read Bad Blocks", &v)) m_bReadBadBlocks = v != 0;
        v = 0;
        if (m_flashprogapi_p->SFValueGet("BBM RB: Move Read Blocks", &v))
            m_bMoveReadBlocks = v != 0;

        // The window's first block.
        v = 0;
        if (m_flashprogapi_p->SFValueGet("BBM RB: Read Chip Blocks From", &v)) {
            const uint32_t limit = m_bMoveReadBlocks ? m_dev_blocks : devOrImage;
            m_dwReadStartBlock = v < limit ? v : 0;
        }

        // The window's length, summed wide so that no setting can wrap it.
        const uint32_t start = m_dwReadStartBlock;
        const uint32_t limit = m_bMoveReadBlocks ? m_dev_blocks : devOrImage;
        v = 0;
        const bool given = m_flashprogapi_p->SFValueGet("BBM RB: Total Read Blocks", &v) != 0;
        const bool fits = given && v != 0 && uint64_t(start) + v <= limit;
        if (m_bMoveReadBlocks) {
            uint32_t count = (fits && v <= m_img_blocks) ? v : limit - start;
            m_dwReadTotalBlocks = count < m_img_blocks ? count : m_img_blocks;
        } else {
            m_dwReadTotalBlocks = fits ? v : limit - start;
        }

        // An optional one-position mark list.
        v = 0;
        if (m_flashprogapi_p->SFValueGet("BBM RB: BB Mark Style", &v)) {
            m_bDefaultBBMarkStyle = v == 0;
            if (v != 0) {
                uint32_t loc = 0;
                if (!m_flashprogapi_p->SFValueGet("BBM RB: BB Mark Location", &loc))
                    ErrorRaise(host_error::kSetting, __LINE__, kFile,
                               "'BBM RB: BB Mark Location' missed");
                if (loc >= m_spare_size)
                    ErrorRaise(host_error::kSetting, __LINE__, kFile,
                               "'BBM RB: BB Mark Location' has bad value");
                if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
                m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(m_flashprogapi_p->MemAlloc(
                    (m_spare_size + 10) * uint32_t(sizeof(SPECIAL_BBMARK_TABLE))));
                if (m_pSpecialBBmark == nullptr)
                    ErrorRaise(host_error::kSetting, __LINE__, kFile,
                               "No enough memory for the bad block mark list");
                for (uint32_t i = 0; i <= m_spare_size; ++i)
                    m_pSpecialBBmark[i] = i < loc    ? SPECIAL_BBMARK_TABLE(SPBBMARK_IGNORE)
                                          : i == loc ? SPECIAL_BBMARK_TABLE(v & 0xFFFF)
                                                     : SPECIAL_BBMARK_TABLE(SPBBMARK_END);
                Post(
                    Format("BB mark located at #%dth of spare area, style is 0x%X\n", int(loc), v));
            }
        }

        Post("\nAccording the default settings and/or the special feature settings, \n");
        Post("This BBM will work as below information: \n");
        if (m_bReadBadBlocks) {
            Post(
                "As enabled to read the bad block, Please pay attention to the below "
                "settings:\n");
            Post(
                "___1st, If it's a OneNand device, please disable the 'Spare Area' and "
                "'Hardware ECC';\n");
            Post("___2nd, Verify may have errors because of the error-bits;\n\n");
        }
        const int first = int(m_dwReadStartBlock);
        const int last = int(m_dwReadStartBlock + m_dwReadTotalBlocks - 1);
        Post(
            Format("Only blocks #%dth ~ #%dth of the chip will be read and other location of the "
                   "image file is meaningless\n",
                   first, last));
        if (m_bMoveReadBlocks)
            Post(
                Format("#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of "
                       "the image file.\n",
                       first, last, int(m_dwReadTotalBlocks - 1)));
        else
            Post(
                Format("#%dth ~ #%dth blocks of the chip will located at the same location of "
                       "the image file.\n",
                       first, last));
        Post(
            "\nPlease Note that this BBM may automatically adjust some parameters if you "
            "settings had been over range!\n");
        if (!m_bMoveReadBlocks)
            DataLeftOutPost(
                *this, 0, NumBlocksProgGet(),
                [this](uint32_t b) {
                    return b < m_dwReadStartBlock ||
                           uint64_t(b) >= uint64_t(m_dwReadStartBlock) + m_dwReadTotalBlocks;
                },
                "outside the window of blocks read");
    }

    // No skipping; a block bad in a socket reads block 0 there (its page data
    // are null anyway) unless bad blocks are read too.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        const uint32_t block = DeviceBlock(logical);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = block;
        if (m_bReadBadBlocks) return;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!IsListedBad(s, block)) continue;
            physical[s] = 0;
            dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", int(s), int(block));
        }
    }

    uint32_t NumBlocksProgGet() override {
        if (m_bMoveReadBlocks) return m_dwReadTotalBlocks;
        return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // Program and verify see the same window and the same null pages as a read.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        uint8_t* p = nullptr;
        PageDataGetRead(blk, page, p, info);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = p;
    }

    // The image page, or null outside the window and for a block bad in any
    // socket (unless bad blocks are read too).
    void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data,
                         ImagePageInfo& info) override {
        data = nullptr;
        // The page's place in the window, modulo 2^32 as the host's low offset
        // word is; checked as a number before any pointer is formed.
        const uint32_t offset = (blk * m_pages_per_blk + page) * m_page_sz_bytes;
        const uint64_t rel = uint32_t(offset - info.offset_lo);
        if (info.beg_data_p == nullptr || info.end_data_p == nullptr ||
            info.end_data_p < info.beg_data_p ||
            rel + m_page_sz_bytes > uint64_t(info.end_data_p - info.beg_data_p) + 1)
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
        uint8_t* p = info.beg_data_p + rel;

        if (m_bMoveReadBlocks) {
            if (blk >= m_dwReadTotalBlocks) {
                if (page == 0) dbgprintf("PageDataGetRead Block #%d over range B\n", int(blk));
                return;
            }
        } else if (blk < m_dwReadStartBlock ||
                   uint64_t(blk) >= uint64_t(m_dwReadStartBlock) + m_dwReadTotalBlocks) {
            if (page == 0) dbgprintf("PageDataGetRead Block #%d over range A\n", int(blk));
            return;
        }
        if (!m_bReadBadBlocks) {
            const uint32_t block = DeviceBlock(blk);
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
                if (!IsListedBad(s, block)) continue;
                if (page == 0)
                    dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", int(s),
                              int(block));
                return;
            }
        }
        data = p;
    }

    // No socket is ever failed for its bad blocks, and the lists stay whole.
    // The event log names the image blocks with data that a block bad on some
    // socket leaves out of every socket.
    int BadBlocksReadNotify() override {
        if (m_bReadBadBlocks || m_recheck_scan) return 0;
        const uint32_t first = m_bMoveReadBlocks ? 0 : m_dwReadStartBlock;
        const uint64_t end = m_bMoveReadBlocks ? uint64_t(m_dwReadTotalBlocks)
                                               : uint64_t(m_dwReadStartBlock) + m_dwReadTotalBlocks;
        DataLeftOutPost(
            *this, first, uint32_t(std::min<uint64_t>(end, NumBlocksProgGet())),
            [this](uint32_t b) {
                for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
                    if (IsListedBad(s, DeviceBlock(b))) return true;
                return false;
            },
            "a block bad on any socket is left out on every socket");
        return 0;
    }

    bool HasSpecialBBmark() override { return !m_bDefaultBBMarkStyle; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    ~BBMgr_ReadBack() override {
        if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
        m_pSpecialBBmark = nullptr;
        dbgprintf("BBMgr_ReadBack: dtor\n");
    }

    bool m_bReadBadBlocks;
    bool m_bMoveReadBlocks;
    uint32_t m_dwReadStartBlock;
    uint32_t m_dwReadTotalBlocks;
    bool m_bDefaultBBMarkStyle;
    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;

private:
    void Post(const std::string& text) { m_flashprogapi_p->EvtLogPost(text.c_str()); }

    // The device block that image block blk reads: moved down by the window's
    // start when moving. The bad-block tests look at this block, the one
    // actually read.
    uint32_t DeviceBlock(uint32_t blk) const {
        return m_bMoveReadBlocks ? blk + m_dwReadStartBlock : blk;
    }
};

BB_SCHEME_REGISTER("BBM_ReadBack", kFile, 140, BBMgr_ReadBack::Construct);
