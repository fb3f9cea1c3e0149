// "Skip BBT With 7ByteECC": every block is placed by skipping bad blocks.
// The target's boot loader keeps two boot copies in logical blocks 0 and 1
// and a list of bad blocks in logical blocks 2 and 3; it reads a page as
// four 528-byte sectors and checks the first one (512 data bytes, 8
// information bytes, 7 bytes of BCH-4 parity, one spare byte).
//
// Per socket the first sector of every boot page names where the second
// boot copy and the two list blocks lie (bytes 514..518); page 0 of each
// list block holds the socket's bad blocks (16-bit little-endian from byte 0)
// and where the other list copy lies (bytes 514..515). Every page changed
// gets fresh parity over its bytes 0..519. With "bad block detection" on,
// the lists are read back from programmed devices.
#include <algorithm>
#include <cstring>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

const char kFile[] = "BBMgr_Skip_BBT_with_7ByteECC";

constexpr uint32_t kMain = 2048;
constexpr uint32_t kSpare = 64;
constexpr uint32_t kPage = kMain + kSpare;
// The sector's data and information bytes the parity covers, and where the
// parity goes.
constexpr int kCovered = 520;
constexpr uint32_t kParityAt = 520;
constexpr uint32_t kParityBytes = 7;
// The encoder's work string: m(x) placed 52 bits up.
constexpr uint32_t kWorkBytes = 527;
// A list entry per two bytes of the sector's 512 data bytes.
constexpr uint32_t kListMax = 256;
// The marks by which a programmed device is recognised.
constexpr uint32_t kMarkAt = 512;
constexpr uint16_t kBootMark = 0x00C9;
constexpr uint16_t kListMark0 = 0x00BB;
constexpr uint16_t kListMark1 = 0x00FF;
// Boot pages 0..7 name the first page of the second boot copy.
constexpr uint32_t kPagesNamed = 8;
constexpr uint32_t kPagesPerCopy = 64;

}  // namespace

class BBMgr_SkipWithBBT7ByteECC : public BBMgr_Skip {
public:
    explicit BBMgr_SkipWithBBT7ByteECC(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          m_bTableValid{},
          m_bTableValidMask(0),
          m_pPageBuf{},
          m_pBadBlockInfo(nullptr),
          m_pTablePageBuf{} {
        for (uint16_t& b : m_usTableBlock) b = 2;
        dbgprintf("BBMgr_SkipWithBBT7ByteECC: Ctor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_SkipWithBBT7ByteECC>(params, 0);
    }

    ~BBMgr_SkipWithBBT7ByteECC() override {
        Give(m_pBadBlockInfo);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_pPageBuf[s]);
            Give(m_pTablePageBuf[s]);
        }
        dbgprintf("BBMgr_SkipWithBBT7ByteECC: dtor\n");
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_dev_word_size != 1)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "Current only support 8 bit device.");
        if (m_page_size != kMain || m_spare_size != kSpare)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "Current only support 2048+64 8bit.");
        // The list must stay within the first sector's 512 data bytes.
        if (m_blk_bad_max > kListMax)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Current only support 256 bad blocks in the list.");
        if (m_pBadBlockInfo == nullptr) {
            m_pBadBlockInfo = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks));
            if (m_pBadBlockInfo == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "Malloc is not successful.");
        }
        std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            TakeFilled(m_pPageBuf[s], kPage);
            TakeFilled(m_pTablePageBuf[s], 2 * kPage);
        }
    }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        BlockNumTranslate_Skip(logical, physical, 0);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        int perSocket = 0;
        if (block < 2)
            perSocket = CreateBootPage(block, page, data);
        else if (block < 4)
            perSocket = CreateBBTablePage(block, page, data);
        if (perSocket == 1) mode = DATA_MODE_PER_SKT;
    }

    int BadBlocksReadNotify() override { return BadBlockMgr::BadBlocksReadNotify(); }

    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_TableGetNumPages() override { return 5; }

    int BB_TableQueryPage(int pageIndex, int& block, int& page) override {
        if (pageIndex < 0 || pageIndex > 4) return 0;
        block = pageIndex == 0 ? 0 : m_usTableBlock[pageIndex - 1];
        page = 0;
        return 1;
    }

    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override {
        if (pageIndex < 0 || pageIndex > 4) return 0;
        if (pageIndex == 0) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                const uint16_t* p = data[s];
                m_usTableBlock[s] = 2;
                if (p != nullptr && p[kMarkAt] == kBootMark) m_usTableBlock[s] = uint16_t(p[517]);
            }
            return 1;
        }
        const int s = pageIndex - 1;
        if (data[s] != nullptr && m_pTablePageBuf[s] != nullptr)
            std::memcpy(m_pTablePageBuf[s], data[s], 2 * kPage);
        if (pageIndex < 4) return 1;
        uint16_t* kept[MAX_SOCKET_NUM];
        for (int k = 0; k < MAX_SOCKET_NUM; ++k)
            kept[k] = reinterpret_cast<uint16_t*>(m_pTablePageBuf[k]);
        return BBT_PageAnalyzeResult(kept);
    }

    // Reads the kept list pages: the valid sockets and, per block, the
    // sockets whose list names it. Each read-back starts from a cleared map,
    // so a new device set never inherits the bad blocks of the one before.
    int BBT_PageAnalyzeResult(uint16_t* pages[MAX_SOCKET_NUM]) {
        std::memset(m_bTableValid, 0, sizeof m_bTableValid);
        m_bTableValidMask = 0;
        if (m_pBadBlockInfo == nullptr) return 1;
        std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
        LM_PhapiEnsureInit();
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint16_t* p = pages[s];
            if ((active & (1u << s)) == 0 || p == nullptr) continue;
            if (p[kMarkAt] != kListMark0 || p[kMarkAt + 1] != kListMark1) continue;
            m_bTableValid[s] = 1;
            m_bTableValidMask = uint8_t(m_bTableValidMask | (1u << s));
            // The list is read no further than the first sector's data.
            for (uint32_t k = 0; k < kListMax; ++k) {
                const uint32_t b = (p[2 * k] & 0xFFu) | (uint32_t(p[2 * k + 1] & 0xFFu) << 8);
                if (b == 0xFFFF || b >= m_dev_blocks) break;
                m_pBadBlockInfo[b] = uint8_t(m_pBadBlockInfo[b] | (1u << s));
            }
        }
        return 1;
    }

    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override {
        if (m_bTableValidMask == 0) return false;
        LM_PhapiEnsureInit();
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet() & 0x0Fu;
        if ((active & ~uint32_t(m_bTableValidMask)) != 0) {
            const char msg[] = "Can not put new device and programmed device together!\n";
            m_flashprogapi_p->EvtLogPost(msg);
            ErrorRaise(host_error::kSetting, __LINE__, kFile, msg);
        }
        if (badBlockInfo != nullptr) std::memcpy(badBlockInfo, m_pBadBlockInfo, m_dev_blocks);
        return true;
    }

    // Boot pages: bytes 514..518 name the second boot copy (pages 0..7) and
    // the two list blocks; a page so changed gets its own parity.
    int CreateBootPage(uint32_t block, uint32_t page, uint8_t* data[MAX_SOCKET_NUM]) {
        uint32_t p1[MAX_SOCKET_NUM], p2[MAX_SOCKET_NUM], p3[MAX_SOCKET_NUM];
        BlockNumTranslate(1, p1);
        BlockNumTranslate(2, p2);
        BlockNumTranslate(3, p3);
        uint8_t* image = data[0];
        (void)block;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* buf = m_pPageBuf[s];
            data[s] = image;
            if (image == nullptr || buf == nullptr) continue;
            std::memcpy(buf, image, kPage);
            if (page < kPagesNamed) {
                const uint32_t first = p1[s] * kPagesPerCopy;
                buf[514] = uint8_t(first);
                buf[515] = uint8_t(first >> 8);
                buf[516] = uint8_t(first >> 16);
            }
            buf[517] = uint8_t(p2[s]);
            buf[518] = uint8_t(p3[s]);
            if (std::memcmp(buf + 514, image + 514, 5) == 0) continue;
            ecc_caculator(buf, kCovered, buf + kParityAt);
            data[s] = buf;
        }
        return 1;
    }

    // Page 0 of a list block: the socket's bad blocks above block 0 and the
    // other list copy at bytes 514..515, with fresh parity when it changed.
    int CreateBBTablePage(uint32_t block, uint32_t page, uint8_t* data[MAX_SOCKET_NUM]) {
        if (page != 0) return 0;
        uint32_t other[MAX_SOCKET_NUM];
        BlockNumTranslate(block == 2 ? 3 : 2, other);
        uint8_t* image = data[0];
        std::vector<uint32_t> list;
        list.reserve(m_blk_bad_max);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* buf = m_pPageBuf[s];
            data[s] = image;
            if (image == nullptr || buf == nullptr) continue;
            std::memcpy(buf, image, kPage);
            buf[514] = uint8_t(other[s]);
            buf[515] = uint8_t(other[s] >> 8);
            list.clear();
            const BadBlkTable* bad = m_bad_blk_list[s];
            for (uint32_t i = 0; bad != nullptr && i < m_bad_blk_cnt[s]; ++i)
                if (bad[i].dwBlock != 0) list.push_back(bad[i].dwBlock);
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            if (list.size() > kListMax) list.resize(kListMax);
            for (size_t k = 0; k < list.size(); ++k) {
                buf[2 * k] = uint8_t(list[k]);
                buf[2 * k + 1] = uint8_t(list[k] >> 8);
            }
            if (list.empty() && std::memcmp(buf + 514, image + 514, 2) == 0) continue;
            ecc_caculator(buf, kCovered, buf + kParityAt);
            data[s] = buf;
        }
        return 1;
    }

    // The 7 BCH-4 parity bytes of len data bytes (at most 520); -1, writing
    // nothing, for a longer sector. The work string comes from the host.
    int ecc_caculator(const uint8_t* data, int len, uint8_t* parity) {
        if (len < 0 || len > kCovered) return -1;
        uint8_t* work = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(kWorkBytes));
        if (work == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "Malloc is not successful.");
        std::memcpy(work, data, size_t(len));
        const int r = ::ecc_caculator(work, len, parity);
        m_flashprogapi_p->MemFree(work);
        return r;
    }

    // Clears dst, then ORs src, shifted left by shift bits as one
    // little-endian bit string, into it.
    static void lshift_assign(uint8_t* dst, const uint8_t* src, int shift, int dstLen, int srcLen) {
        std::memset(dst, 0, size_t(dstLen));
        const int bytes = shift / 8, bits = shift % 8;
        for (int i = 0; i < srcLen; ++i) {
            const int at = i + bytes;
            if (at < dstLen) dst[at] = uint8_t(dst[at] | (src[i] << bits));
            if (bits != 0 && at + 1 < dstLen)
                dst[at + 1] = uint8_t(dst[at + 1] | (src[i] >> (8 - bits)));
        }
    }
    // dst[len - 1 - i] = src[i].
    static int reverse(uint8_t* dst, const uint8_t* src, int len) {
        for (int i = 0; i < len; ++i) dst[len - 1 - i] = src[i];
        return 0;
    }

    uint8_t m_bTableValid[MAX_SOCKET_NUM];
    uint8_t m_bTableValidMask;
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint8_t* m_pBadBlockInfo;
    uint16_t m_usTableBlock[MAX_SOCKET_NUM];
    uint8_t* m_pTablePageBuf[MAX_SOCKET_NUM];

private:
    void TakeFilled(uint8_t*& p, uint32_t bytes) {
        if (p == nullptr) {
            p = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(bytes));
            if (p == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "Malloc is not successful.\n");
        }
        std::memset(p, 0xFF, bytes);
    }
    void Give(uint8_t*& p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
};

BB_SCHEME_REGISTER("Skip BBT With 7ByteECC", "BBMgr_Skip_BBT_with_7ByteECC", 305,
                   BBMgr_SkipWithBBT7ByteECC::Construct);
