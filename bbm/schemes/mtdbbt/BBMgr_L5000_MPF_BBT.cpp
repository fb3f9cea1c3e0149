// BBMgr_L5000_MPF_BBT: gap-flagged partitions ("SMP Partition 1 Start" ...)
// with a bad-block table of its own format in the first two pages of the
// device's last good block.
//
// Both table pages are laid out for a controller that follows each 512-byte
// sector with a 7-byte BCH code (t = 4 over GF(2^13)) and protects a 29-byte
// field at the end of the page with a further 7-byte code: sector c at
// 519c, its code at 519c + 512, the field at 2076, its code at 2105 (fixed
// positions of a 2048 + 64-byte page). Page 0 is the same signature page on
// every device; page 1 lists the socket's bad blocks, one two-byte entry per
// block for blocks 0 to 1023 (second byte 0x3F when bad). A bad block above
// 1023 has no entry: it is named in the event log and left out. A device
// with four bad blocks in a row fails.
#include <cstring>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/mtdbbt/BBMgr_GapFrame.h"
#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr auto kFailOp = AlgorithmTypes::READ;

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kSectorStep = 519;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kFieldAt = 2076;
constexpr uint32_t kFieldBytes = 29;
constexpr uint32_t kFieldCodeAt = 2105;
constexpr uint32_t kEntries = 1024;  // blocks the table lists
constexpr uint32_t kEntriesPerSector = 256;
constexpr uint8_t kSignature[4] = {0xBB, 0xBB, 0xAC, 0xAC};

const QmpVariant kVariant = GapVariant({
    .className = "BBMgr_L5000_MPF_BBT",
    .namePrefix = "SMP",
    .pageSizeCheck = false,
    .markList = QmpVariant::MARKS_SPARE_BYTES_3,
    .markUse = QmpVariant::USE_ALWAYS,
});

}  // namespace

class BBMgr_L5000_MPF_BBT : public BBMgr_GapFrame {
public:
    BBMgr_L5000_MPF_BBT(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_GapFrame(BBM_SCHEME_CTOR_ARGS, variant) {
        dbgprintf("BBMgr_L5000_MPF_BBT: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_L5000_MPF_BBT>(params, kVariant);
    }

    void Initialize() override {
        dbgprintf("BBMgr_L5000_MPF_BBT: Initialize\n");
        BBMgr_GapFrame::Initialize();
    }

    // Page 0 of the last logical block: the signature page; page 1: the
    // socket's list page; every other page the image's.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != m_dev_blocks - 1) return;
        if (page == 0) {
            dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 1st page\n");
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBBTPage1Buf.data();
        } else if (page == 1) {
            dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 2nd page\n");
            mode = DATA_MODE_PER_SKT;
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBBTPage2Buf[s].data();
        }
    }

    int BadBlocksReadNotify() override {
        dbgprintf("BBMgr_L5000_MPF_BBT: BadBlocksReadNotify\n");
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            if (FourInARowFail(s)) result = 1;
        if (result != 0) return result;
        dbgprintf("BBMgr_L5000_MPF_BBT: MapBlocks\n");
        MapBlocks();
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) TablePlace(s);
        return result;
    }

    // The code of n bytes (512 or 29): seven bytes.
    static void CalculateECC(uint8_t code[7], const uint8_t* data, int n) {
        ::CalculateECC_L5000(data, n, code);
    }
    // The codes of the four sectors and of the field.
    static void MakeSpare(uint8_t* page) {
        for (uint32_t c = 0; c < kSectors; ++c)
            CalculateECC(page + kSectorStep * c + 512, page + kSectorStep * c, 512);
        CalculateECC(page + kFieldCodeAt, page + kFieldAt, int(kFieldBytes));
    }

protected:
    void SchemeSettingsRead() override {
        if (m_page_sz_bytes != kPageBytes)
            Error553(__LINE__, Format("Unexpected setting for BB: the bad block table needs pages "
                                      "of 2048 + 64 bytes, not %u bytes",
                                      unsigned(m_page_sz_bytes)));
    }

    void SchemeBuffersTake() override {
        if (m_pBBTPage1Buf.empty()) {
            dbgprintf("Write the signature in the 1st page of the last block.\n");
            m_pBBTPage1Buf.assign(m_page_sz_bytes, 0xFF);
            uint8_t* p = m_pBBTPage1Buf.data();
            p[3] = 0x00;
            std::memcpy(p + 28, kSignature, 4);
            MakeSpare(p);
            if (m_dev_word_size == 2) BBMgr_MtdBbtFrame::SwapEndianBuff(p, m_page_sz_bytes);
        }
        for (auto& page : m_pBBTPage2Buf) {
            if (!page.empty()) continue;
            ListPageClear(page);
            dbgprintf("Write the signature in the 2nd page of the last block.\n");
        }
    }

    // The last logical block is always programmed.
    void SchemeBlocksFlag() override {
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    // The list page of socket entry s, before its partitions are walked.
    void SocketMapCleared(uint32_t s) override {
        std::vector<uint8_t>& page = m_pBBTPage2Buf[s];
        ListPageClear(page);
        uint8_t* p = page.data();
        const BadBlkTable* list = m_bad_blk_list[s];
        for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i) {
            const uint32_t b = list[i].dwBlock;
            if (b >= kEntries) {
                // Its entry would fall on the codes, the field or past the page.
                Post("Bad block %d on SKT %d is not in the bad block table (blocks 0 to 1023) \n",
                     int(b), int(SocketNumChange(s + 1)));
                continue;
            }
            p[kSectorStep * (b / kEntriesPerSector) + 2 * (b % kEntriesPerSector) + 1] = 0x3F;
        }
        dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : MakeSpare\n");
        MakeSpare(p);
        if (m_dev_word_size == 2) BBMgr_MtdBbtFrame::SwapEndianBuff(p, m_page_sz_bytes);
    }

    // An erased list page with the field's signature and its code.
    void ListPageClear(std::vector<uint8_t>& page) const {
        page.assign(m_page_sz_bytes, 0xFF);
        std::memcpy(page.data() + kFieldAt + 8, kSignature, 4);
        CalculateECC(page.data() + kFieldCodeAt, page.data() + kFieldAt, int(kFieldBytes));
    }

    // Fails socket entry s once when four of its listed blocks are in a row;
    // true when the host asked to end the operation.
    bool FourInARowFail(uint32_t s) {
        const BadBlkTable* list = m_bad_blk_list[s];
        if (list == nullptr || m_bad_blk_cnt[s] < 2) return false;
        for (uint32_t i = 3; i < m_bad_blk_cnt[s]; ++i) {
            if (list[i - 3].dwBlock + 3 != list[i].dwBlock) continue;
            Post("There are 4 bad blocks straight on SKT %d \n", int(SocketNumChange(s + 1)));
            return m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1) == 0;
        }
        return false;
    }

    // The table block on the highest good block; one failure for every step
    // below the top four blocks.
    void TablePlace(uint32_t s) {
        uint32_t* map = m_dwBlockMap[s];
        uint32_t c = m_dev_blocks - 1;
        map[m_dev_blocks - 1] = c;
        const BadBlkTable* list = m_bad_blk_list[s];
        for (uint32_t i = m_bad_blk_cnt[s]; list != nullptr && i-- > 0 && list[i].dwBlock == c;) {
            map[m_dev_blocks - 1] = --c;
            if (c < m_dev_blocks - 4) {
                Post("There is no block for the bad block table on SKT %d. \n",
                     int(SocketNumChange(s + 1)));
                m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1);
            }
        }
        const uint32_t table = m_dev_blocks - 1;
        TableOverDataFail(s, c, &table, 1);
    }

public:
    std::vector<uint8_t> m_pBBTPage1Buf;                  // page 0, the same for all sockets
    std::vector<uint8_t> m_pBBTPage2Buf[MAX_SOCKET_NUM];  // page 1 per socket
};

BB_SCHEME_REGISTER("L5000 Multiple Partition style", "BBMgr_L5000_MPF_BBT", 117,
                   BBMgr_L5000_MPF_BBT::Construct);
