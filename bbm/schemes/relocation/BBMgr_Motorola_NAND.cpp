// "Motorola NAND": bad user blocks are replaced, in ascending order, by the
// good blocks from R0 = D - X - 5 upwards (D device blocks, X the most bad
// blocks a device may have); the image's five blocks below the pool (logical
// N - 5 .. N - 1, N = D - X) are table blocks on the socket's five highest
// good blocks:
//
//   N - 5 "fN0i", N - 4 "bB0t", N - 3 "t1Bb"   the bad-block table (BBT)
//   N - 2 "bB0m", N - 1 "m1Bb"                 the bad-block map (BBM)
//
// BBM: one 16-bit entry per block (byte 2b over the main areas of its pages,
// low byte first on an 8-bit bus, one word on a 16-bit bus), 0xFFFF except
// for each replaced user block: its replacement - R0. BBT: two bits per
// block (least significant pair first), 11 good, 00 listed bad. Each table
// page carries the 3-byte Hamming code of every 512-byte main sector k at
// spare bytes 40 + 3k; page 0 also spare byte 1 = 0x00 and the block's marker
// in the page's last four bytes. Pages after the table are left erased.
// The pool (the last X blocks) is erased and not programmed.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {
constexpr const char* kFile = "BBMgr_Motorola_NAND";
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kTableBlocks = 5;
}  // namespace

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    static constexpr const char* BBM1_MARKER = "m1Bb";
    static constexpr const char* BBM0_MARKER = "bB0m";
    static constexpr const char* BBT1_MARKER = "t1Bb";
    static constexpr const char* BBT0_MARKER = "bB0t";
    static constexpr const char* NFI_MARKER = "fN0i";

    explicit BBMgr_Motorola_NAND(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
          m_pBlankPage(nullptr),
          m_dwBBTPages(0),
          m_usMarkerLen(4),
          m_dwLastBlockBelowPool(dev_blocks - blk_bad_max - 1),
          m_pBBTBuf{},
          m_pBBMBuf{},
          m_dwBBMPages(0),
          m_pSpecialBBmark(nullptr) {}

    ~BBMgr_Motorola_NAND() override {
        delete[] m_pBlankPage;
        m_pBlankPage = nullptr;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            delete[] m_pBBTBuf[s];
            delete[] m_pBBMBuf[s];
            m_pBBTBuf[s] = m_pBBMBuf[s] = nullptr;
        }
        if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
        m_pSpecialBBmark = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Motorola_NAND>(params, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        const uint32_t main = m_mainarea_sz_bytes;
        // The codes (an even number of bytes on a 16-bit bus) and the marker
        // fit the spare area.
        if (main < 512 || 40 + 3 * (main / 512) + 1 + m_usMarkerLen > m_spare_sz_bytes)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: page geometry");
        // The replacement area and the five table blocks lie above the user area.
        if (uint64_t(m_blk_bad_max) + 6 > m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: bad block maximum");
        m_dwBBTPages = (m_dev_blocks + 4 * main - 1) / (4 * main);
        const uint32_t q = 2 * m_dev_blocks / main;
        m_dwBBMPages = q + (m_page_size > 512 && q < 1024 ? 1 : 0);
        if (m_dwBBTPages > m_pages_per_blk || m_dwBBMPages > m_pages_per_blk)
            ErrorRaise(host_error::kSetting, 766, kFile, "BBM table is larger than one block");
        if (m_pBlankPage == nullptr)
            m_pBlankPage = Take(m_page_sz_bytes, 235, "Unable to allocate Blank Page memory");
        std::memset(m_pBlankPage, 0xFF, m_page_sz_bytes);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pBBMBuf[s] == nullptr)
                m_pBBMBuf[s] = Take(m_dwBBMPages * m_page_sz_bytes, 261,
                                    "Unable to allocate BBM table memory");
            if (m_pBBTBuf[s] == nullptr)
                m_pBBTBuf[s] = Take(m_dwBBTPages * m_page_sz_bytes, 266,
                                    "Unable to allocate BBT table memory");
        }
        if (m_img_blocks > m_dev_blocks)
            ErrorRaise(host_error::kSetting, 271, kFile, "Image blks exceed device blks");
        // The table blocks and the replacements are laid out for an image
        // that covers the device.
        if (m_img_blocks < m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Image blks below device blks: the table blocks lie outside the image");
        MarkListBuild();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        const uint32_t n = TableEnd();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (logical + kTableBlocks < n) {
                physical[s] = logical;
                for (uint32_t j = 0; j < m_bad_blk_cnt[s]; ++j)
                    if (m_bad_blk_list[s][j].dwBlock == logical) {
                        physical[s] = m_bad_blk_list[s][j].dwReplacement;
                        break;
                    }
            } else if (logical < n) {
                physical[s] = NthGoodFromTop(s, logical + kTableBlocks + 1 - n);
            } else {
                physical[s] = kNoBlock;
            }
        }
    }

    uint32_t NumBlocksProgGet() override {
        return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        const uint32_t n = TableEnd();
        if (block + kTableBlocks < n || block >= n) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        if (page >= m_pages_per_blk) ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
        const bool map = block + 2 >= n;  // the two BBM blocks
        const uint32_t pages = map ? m_dwBBMPages : m_dwBBTPages;
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (page >= pages) {
                data[s] = m_pBlankPage;
                continue;
            }
            uint8_t* p = (map ? m_pBBMBuf[s] : m_pBBTBuf[s]) + page * m_page_sz_bytes;
            SpareCodesWrite(p);
            if (page == 0) InsertTableMarker(block, p);
            data[s] = p;
        }
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) {
            m_flashprogapi_p->BlockFlagsUpdate();
            return base;
        }
        const uint32_t n = TableEnd();
        for (uint32_t b = n - kTableBlocks; b < n; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 1);
        for (uint32_t b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            m_flashprogapi_p->BlockFlagSet(0, b, 1);
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        }
        MapTableGenerate();
        m_flashprogapi_p->BlockFlagsUpdate();
        return base;
    }

    bool HasSpecialBBmark() override { return true; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    virtual void MapTableGenerate() {
        if (m_dev_blocks > 8192)
            ErrorRaise(host_error::kSetting, 766, kFile, "BBM table is larger than one block");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            std::memset(m_pBBMBuf[s], 0xFF, m_dwBBMPages * m_page_sz_bytes);
            std::memset(m_pBBTBuf[s], 0xFF, m_dwBBTPages * m_page_sz_bytes);
            for (uint32_t j = 0; j < m_bad_blk_cnt[s]; ++j) {
                BadBlkTable& e = m_bad_blk_list[s][j];
                UPDATE_BBT(e.dwBlock, m_pBBTBuf[s]);
                if (e.dwBlock + 5 <= m_dwLastBlockBelowPool) {
                    const uint32_t r = FindReplacement(e.dwBlock, uint16_t(j), s);
                    e.dwReplacement = r;
                    UPDATE_BBM(e.dwBlock, m_pBBMBuf[s], r);
                }
            }
        }
    }

    // The (position + 1)-th block at or above R0 that the socket does not
    // have listed bad (no block when the device ends first).
    virtual uint32_t FindReplacement(uint32_t block, uint16_t position, int socket) {
        uint32_t count = 0;
        for (uint32_t c = R0(); c < m_dev_blocks; ++c) {
            if (IsListedBad(uint32_t(socket), c)) continue;
            if (++count > position) return c;
        }
        return kNoBlock;
    }

    virtual void UPDATE_BBT(uint32_t block, uint8_t* table) {
        const uint32_t main = m_mainarea_sz_bytes;
        uint32_t byte, mask;
        if (m_dev_word_size == 2) {
            const uint32_t word = block / 8, bit = 2 * (block % 8);
            // The word's high byte comes first in the page.
            byte = 2 * word + (bit >= 8 ? 0 : 1);
            mask = 3u << (bit % 8);
        } else {
            byte = block / 4;
            mask = 3u << (2 * (block % 4));
        }
        if (byte / main >= m_dwBBTPages)
            ErrorRaise(host_error::kSetting, 834, kFile, "Bad BBT table");
        uint8_t* at = table + (byte / main) * m_page_sz_bytes + byte % main;
        *at = uint8_t(*at & ~mask);
    }

    virtual void UPDATE_BBM(uint32_t block, uint8_t* table, uint32_t replacement) {
        const uint32_t main = m_mainarea_sz_bytes;
        const uint32_t byte = 2 * block;
        if (byte / main >= m_dwBBMPages) return;
        uint8_t* at = table + (byte / main) * m_page_sz_bytes + byte % main;
        const uint32_t v = replacement - R0();
        const bool wide = m_dev_word_size == 2;
        at[wide ? 1 : 0] = uint8_t(v);
        at[wide ? 0 : 1] = uint8_t(v >> 8);
    }

    // Spare byte 1 = 0x00 and the marker of the logical block in the last
    // m_usMarkerLen bytes of the page.
    virtual void InsertTableMarker(uint32_t logical, uint8_t* page) {
        const uint32_t n = TableEnd();
        static const char* const kMarkers[kTableBlocks] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER,
                                                           BBM0_MARKER, BBM1_MARKER};
        const char* marker = kMarkers[logical + kTableBlocks - n];
        page[m_mainarea_sz_bytes + 1] = 0x00;
        std::memcpy(page + m_page_sz_bytes - m_usMarkerLen, marker, m_usMarkerLen);
    }

    // 512 bytes into 3 code bytes (bytes per bus word 1 or 2).
    void ECC_Hamming_3BYTE(const uint8_t* sector, uint8_t* code, uint8_t bytesPerWord) {
        ecc::ECC_Hamming_3BYTE(sector, code, bytesPerWord == 2);
    }

    uint8_t* m_pBlankPage;
    uint32_t m_dwBBTPages;
    uint16_t m_usMarkerLen;
    uint32_t m_dwLastBlockBelowPool;
    uint8_t* m_pBBTBuf[MAX_SOCKET_NUM];
    uint8_t* m_pBBMBuf[MAX_SOCKET_NUM];
    uint32_t m_dwBBMPages;  // P
    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;

private:
    uint32_t R0() const { return m_dev_blocks - m_blk_bad_max - kTableBlocks; }
    // N: the table blocks are N - 5 .. N - 1.
    uint32_t TableEnd() const { return m_img_blocks - m_blk_bad_max; }

    uint32_t NthGoodFromTop(int s, uint32_t nth) const {
        for (uint32_t b = m_dev_blocks; b-- > 0;) {
            if (IsListedBad(uint32_t(s), b)) continue;
            if (--nth == 0) return b;
        }
        return kNoBlock;
    }

    // The codes of the main sectors at spare bytes 40 + 3k; on a 16-bit bus
    // the code bytes go in 16-bit words high byte first, so the six bytes of
    // sectors k, k + 1 (a0 a1 a2 b0 b1 b2) read a1 a0 b0 a2 b2 b1.
    void SpareCodesWrite(uint8_t* page) {
        const uint32_t sectors = m_mainarea_sz_bytes / 512;
        const uint8_t bytesPerWord = uint8_t(m_dev_word_size);
        uint8_t* codes = page + m_mainarea_sz_bytes + 40;
        for (uint32_t k = 0; k < sectors; ++k)
            ECC_Hamming_3BYTE(page + 512 * k, codes + 3 * k, bytesPerWord);
        if (bytesPerWord == 2) {
            // An odd code byte at the end pairs with an erased byte.
            if (sectors % 2 != 0) codes[3 * sectors] = 0xFF;
            for (uint32_t i = 0; i + 1 < 3 * sectors + 1; i += 2) std::swap(codes[i], codes[i + 1]);
        }
    }

    void MarkListBuild() {
        if (m_pSpecialBBmark != nullptr) return;
        uint32_t valid = 0, offset = 0, masks = 0;
        m_flashprogapi_p->SFValueGet("Special BB Mark Valid", &valid);
        m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &offset);
        m_flashprogapi_p->SFValueGet("Bad Block Mark Masks", &masks);
        if (m_data_width != 8 && m_data_width != 16)
            ErrorRaise(host_error::kSetting, 327, kFile,
                       "device data width specified niether 16 nor 8!?");
        // The offset names an entry before the list's end code.
        if (valid != 0 && offset >= kMarkEntries - 1)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: Bad Block Marker Offset");
        void* mem = m_flashprogapi_p->MemAlloc(kMarkEntries * sizeof(SPECIAL_BBMARK_TABLE));
        if (mem == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "No enough memory for the mark list");
        SPECIAL_BBMARK_TABLE* t = static_cast<SPECIAL_BBMARK_TABLE*>(mem);
        for (uint32_t i = 0; i < kMarkEntries; ++i) t[i] = SPBBMARK_IGNORE;
        t[kMarkEntries - 1] = SPBBMARK_END;
        if (m_data_width == 8) {
            t[0] = SPBBMARK_LOWBYTE;
            if (m_page_size == 512) t[5] = SPBBMARK_LOWBYTE;
            if (valid != 0) t[offset] = SPBBMARK_LOWBYTE;
        } else {
            t[0] = SPBBMARK_WORD;
            if (m_page_size == 256) t[5] = SPBBMARK_WORD;
            if (valid != 0) {
                t[offset] = SPBBMARK_WORD;
                if (masks == 1 || masks == 2) {
                    const SPECIAL_BBMARK_TABLE v =
                        masks == 1 ? SPBBMARK_LOWBYTE : SPBBMARK_HIGHBYTE;
                    t[offset] = v;
                    t[0] = v;
                    if (m_page_size == 256) t[5] = v;
                }
            }
        }
        m_pSpecialBBmark = t;
    }

    uint8_t* Take(uint32_t bytes, uint16_t line, const char* text) {
        uint8_t* p = new (std::nothrow) uint8_t[std::max<uint32_t>(bytes, 1)];
        if (p == nullptr) ErrorRaise(host_error::kSetting, line, kFile, text);
        return p;
    }
};

BB_SCHEME_REGISTER("Motorola NAND", "BBMgr_Motorola_NAND", 174, BBMgr_Motorola_NAND::Construct);
