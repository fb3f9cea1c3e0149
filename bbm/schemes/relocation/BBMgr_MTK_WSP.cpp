// "WSP NAND Training": a reserve area (RBA) of B + 2 blocks at the device's
// end, B = "Bad Block Table Size". Each bad user block is replaced, in
// ascending order, by the next good reserve block counted upwards from the
// reserve's start; the user area is otherwise written block for block. The
// image's two last blocks (logical D - 1 and D - 2) land on the socket's two
// highest good blocks, T1 and T2, and some of their pages are patched per
// socket:
//
//   page 0        bytes 12, 13: the next free reserve block, low byte first
//   page 3        bytes 0 .. M - 1: the bit-mask table (M = "Bit Mask Table
//                 Size"): bit b mod 8 of byte b / 8 cleared for each bad
//                 user block b
//   pages 4 ..    the bad-block table (B bytes, 0xFF after the entries: one
//                 16-bit entry, low byte first, per bad user block), half a
//                 main area per page
//
// Each patched page of more than 512 main words gets fresh spare parity codes
// (P1, P2 of each 256-byte chunk of the first 2048 main bytes). The reserve
// is not programmed from the image. A data file that ends before the
// device's last block is refused at Initialize.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/schemes/relocation/ImageLeftOutNote.h"
#include "lm/LM_Phapi.h"

namespace {
constexpr const char* kFile = "BBMgr_MTK_WSP";
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kBitMaskPage = 3;
constexpr uint32_t kFirstTablePage = 4;
}  // namespace

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    explicit BBMgr_MTK_WSP(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
          m_dwRBAStart(0),
          m_dwRBABlocks(0),
          m_dwUBAStart(0),
          m_usBitMaskSize(0),
          m_usBBTSize(0),
          m_dwPageBytes(0),
          m_dwNextRepBlock{},
          m_dwDataBlocks(0),
          m_pBBTBuf{},
          m_pBitMaskBuf{},
          m_pPageBuf{},
          m_dwTableBlock{} {}

    ~BBMgr_MTK_WSP() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            delete[] m_pBBTBuf[s];
            delete[] m_pBitMaskBuf[s];
            delete[] m_pPageBuf[s];
            m_pBBTBuf[s] = m_pBitMaskBuf[s] = m_pPageBuf[s] = nullptr;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MTK_WSP>(params, 0);
    }

    void Initialize() override {
        uint32_t b = 0, m = 0;
        SFValueGetPrivate("Bad Block Table Size", &b, 203, kFile);
        SFValueGetPrivate("Bit Mask Table Size", &m, 204, kFile);
        dbgprintf("m_usBBTSize = %d\n", int(b));
        dbgprintf("m_usBitMaskSize = %d\n", int(m));
        // At least one user block below the reserve.
        if (uint64_t(b) + 2 >= m_dev_blocks)
            ErrorRaise(host_error::kSetting, 261, kFile, "UBA start block is in RBA area.");
        m_dwRBABlocks = b + 2;
        m_dwRBAStart = m_dev_blocks - m_dwRBABlocks;
        m_dwUBAStart = 0;
        m_usBitMaskSize = m;
        m_usBBTSize = b;
        m_blk_bad_max = b;
        BadBlockMgr::Initialize();

        m_dwPageBytes = (m_page_size + m_spare_size) * m_dev_word_size;
        // The tables must fit their pages: the bit mask covers the user area
        // in one main area, the bad-block table its pages of the block.
        const uint32_t half = HalfMain();
        if (m < (m_dwRBAStart + 7) / 8 || m > m_mainarea_sz_bytes)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: Bit Mask Table Size");
        if (half == 0 || kFirstTablePage + TablePages() > m_pages_per_blk)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: Bad Block Table Size");
        // The parity codes of a large page cover 2048 main bytes and 64 spare bytes.
        if (m_page_size > 512 && (m_mainarea_sz_bytes < 2048 || m_spare_sz_bytes < 64))
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: page geometry");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pBBTBuf[s] == nullptr) m_pBBTBuf[s] = new uint8_t[std::max<uint32_t>(b, 1)];
            if (m_pBitMaskBuf[s] == nullptr)
                m_pBitMaskBuf[s] = new uint8_t[std::max<uint32_t>(m, 1)];
            if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = new uint8_t[m_dwPageBytes];
            std::memset(m_pBBTBuf[s], 0xFF, b);
            std::memset(m_pBitMaskBuf[s], 0xFF, m);
            std::memset(m_pPageBuf[s], 0xFF, m_dwPageBytes);
        }
        if (m_img_blocks > m_dev_blocks)
            ErrorRaise(host_error::kSetting, 244, kFile, "Image blks exceed device blks");
        // The table blocks' pages come from the image's two last blocks: the
        // data file must reach the device's end.
        if (m_img_blocks < m_dev_blocks || DataFileBytes() < DeviceImageBytes())
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Image blks below device blks: the table blocks lie outside the image");
        m_dwDataBlocks = m_img_blocks - m_dwRBABlocks;

        for (uint32_t k = m_dwRBAStart; k + 2 < m_dev_blocks; ++k)
            m_flashprogapi_p->BlockFlagSet(1, k, 0);
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 2, 1);
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        if (m_dwDataBlocks + 2 < m_dev_blocks)
            ImageLeftOutNote(*this, m_dwDataBlocks, m_dev_blocks - 3, 0, m_pages_per_blk - 1,
                             "they lie in the reserve area, which holds replacements");
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        const uint32_t d = m_dev_blocks;
        if (logical >= d) ErrorRaise(host_error::kOutsideImage, 920, kFile, "");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (logical == d - 1) {
                physical[s] = m_dwTableBlock[s][0];
            } else if (logical == d - 2) {
                physical[s] = m_dwTableBlock[s][1];
            } else if (logical < m_dwDataBlocks) {
                physical[s] = logical;
                for (uint32_t j = 0; j < m_bad_blk_cnt[s]; ++j)
                    if (m_bad_blk_list[s][j].dwBlock == logical)
                        physical[s] = m_bad_blk_list[s][j].dwReplacement;
            } else {
                // A reserve block carries nothing of the image.
                physical[s] = kNoBlock;
            }
        }
    }

    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t, uint32_t) override {
        return m_page_size + m_spare_size;
    }
    uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
        return m_page_size + m_spare_size;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        const uint32_t d = m_dev_blocks;
        if (block >= d || page >= m_pages_per_blk)
            ErrorRaise(host_error::kOutsideImage, 758, kFile, "");
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block + 2 < d) return;
        const bool bitMask = page == kBitMaskPage;
        const bool table = page >= kFirstTablePage && page < kFirstTablePage + TablePages();
        if (page != 0 && !bitMask && !table) return;
        if (bitMask) dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", int(block), int(page));
        if (table) dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", int(block), int(page));
        const uint8_t* image = data[0];
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* p = m_pPageBuf[s];
            std::memset(p, 0xFF, m_dwPageBytes);
            std::memcpy(p, image, m_dwPageBytes);
            if (m_dev_word_size == 2) SwapEndianBuff(p, m_dwPageBytes);
            if (page == 0) {
                p[12] = uint8_t(m_dwNextRepBlock[s]);
                p[13] = uint8_t(m_dwNextRepBlock[s] >> 8);
            } else if (bitMask) {
                std::memcpy(p, m_pBitMaskBuf[s], m_usBitMaskSize);
            } else {
                const uint32_t from = (page - kFirstTablePage) * HalfMain();
                const uint32_t len = std::min(HalfMain(), m_usBBTSize - from);
                std::memcpy(p, m_pBBTBuf[s] + from, len);
            }
            if (m_page_size > 512) UpdateECCLargeBlk(p, p + m_mainarea_sz_bytes);
            if (m_dev_word_size == 2) SwapEndianBuff(p, m_dwPageBytes);
            data[s] = p;
        }
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) return base;
        return CalculateReplacementBlks();
    }

    void NewImageDataNotify() override {}

    virtual int CalculateReplacementBlks() {
        int result = 0;
        const uint32_t d = m_dev_blocks;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            BadBlkTable* list = m_bad_blk_list[s];
            const uint32_t n = m_bad_blk_cnt[s];
            std::memset(m_pBitMaskBuf[s], 0xFF, m_usBitMaskSize);
            const uint32_t t1 = HighestGoodAtOrBelow(s, d - 1);
            const uint32_t t2 =
                t1 == kNoBlock || t1 == 0 ? kNoBlock : HighestGoodAtOrBelow(s, t1 - 1);
            m_dwTableBlock[s][0] = t1;
            m_dwTableBlock[s][1] = t2;
            uint32_t next = m_dwRBAStart;
            uint32_t userBad = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const uint32_t b = list[j].dwBlock;
                if (b < m_dwRBAStart) {
                    while (IsListedBad(uint32_t(s), next)) ++next;
                    m_pBitMaskBuf[s][b / 8] = uint8_t(m_pBitMaskBuf[s][b / 8] & ~(1u << (b % 8)));
                    list[j].dwReplacement = next;
                    ++next;
                    ++userBad;
                } else {
                    list[j].dwReplacement = b;
                }
            }
            m_dwNextRepBlock[s] = next;
            // The replacements must stay below the table blocks, and the
            // bad-block table must hold two bytes per bad user block.
            if (t2 == kNoBlock || next - 1 >= t2 || 2ull * userBad > m_usBBTSize) {
                const std::string text = TextFormat(
                    "Bad block Table overflow : %d bad blocks on DUT%d \n", int(n), s + 1);
                m_flashprogapi_p->EvtLogPost(text.c_str());
                if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) ==
                    0)
                    result = 1;
                continue;
            }
            std::memset(m_pBBTBuf[s], 0xFF, m_usBBTSize);
            uint32_t at = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const uint32_t b = list[j].dwBlock;
                if (b >= m_dwRBAStart) continue;
                m_pBBTBuf[s][at] = uint8_t(b);
                m_pBBTBuf[s][at + 1] = uint8_t(b >> 8);
                at += 2;
            }
        }
        return result;
    }

    // The parity codes of the first 2048 main bytes into the spare area:
    // chunk c (256 bytes) at spare bytes 8 + 16 (c / 2) + 4 (c % 2).
    void UpdateECCLargeBlk(const uint8_t* main, uint8_t* spare) {
        for (uint32_t c = 0; c < 8; ++c)
            ecc::WspChunkParity(main + 256 * c, spare + 8 + 16 * (c / 2) + 4 * (c % 2));
    }
    void SwapEndianBuff(uint8_t* buf, uint32_t bytes) { BBMgr_SwapEndian(buf, bytes, nullptr, 16); }

    uint32_t m_dwRBAStart;
    uint32_t m_dwRBABlocks;
    uint32_t m_dwUBAStart;
    uint32_t m_usBitMaskSize;
    uint32_t m_usBBTSize;
    uint32_t m_dwPageBytes;
    uint32_t m_dwNextRepBlock[MAX_SOCKET_NUM];
    uint32_t m_dwDataBlocks;
    uint8_t* m_pBBTBuf[MAX_SOCKET_NUM];
    uint8_t* m_pBitMaskBuf[MAX_SOCKET_NUM];
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint32_t m_dwTableBlock[MAX_SOCKET_NUM][2];  // T1 (logical D - 1), T2 (logical D - 2)

private:
    // The data file's length as the host gives it (0 when it gives none).
    uint64_t DataFileBytes() {
        const char* info = m_flashprogapi_p->InfoStrGet(18);
        return info != nullptr ? std::strtoull(info, nullptr, 10) : 0;
    }
    // A data file that covers every block of the device, page and spare bytes.
    uint64_t DeviceImageBytes() const {
        return uint64_t(m_dev_blocks) * m_pages_per_blk * m_dwPageBytes;
    }
    uint32_t HalfMain() const { return m_mainarea_sz_bytes / 2; }
    uint32_t TablePages() const {
        const uint32_t h = HalfMain();
        return h == 0 ? 0 : (m_usBBTSize + h - 1) / h;
    }
    uint32_t HighestGoodAtOrBelow(int s, uint32_t from) const {
        for (uint32_t b = from + 1; b-- > 0;)
            if (!IsListedBad(uint32_t(s), b)) return b;
        return kNoBlock;
    }
};

BB_SCHEME_REGISTER("WSP NAND Training", "BBMgr_MTK_WSP", 148, BBMgr_MTK_WSP::Construct);
