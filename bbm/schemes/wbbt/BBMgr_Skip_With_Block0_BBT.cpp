// "Skip With Block0 BBT": the image's first block goes to block 0, the
// others, skipping bad blocks, from block 5 on; blocks 1 to 4 are never
// programmed. Per socket a bad-block table sits in the main data of the
// first pages of block 0: the count of listed bad blocks at main bytes
// 24..27 (little-endian) and one byte per device block from main byte 28 on
// (0xA5 bad, 0xFF good), running on into the following pages. The image's
// block-0 pages are raw pages of 12 metadata bytes and 512-byte chunks each
// followed by 13 bytes of BCH parity (GF(2^13), t = 8, chunk 0 coded with
// the metadata); the parity of the table pages is computed again.
#include <algorithm>
#include <cstring>
#include <new>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchImx.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

const char kFile[] = "BBMgr_Skip_With_Block0_BBT";
constexpr auto kFailOp = AlgorithmTypes::READ;

constexpr uint32_t kMeta = 12;
constexpr uint32_t kChunk = 512;
constexpr uint32_t kParity = 13;
constexpr uint32_t kStep = kChunk + kParity;
// Where the table starts in the main data of page 0.
constexpr uint32_t kMapAt = 28;
constexpr uint8_t kBad = 0xA5;

// The parity of an erased chunk: 524 bytes (chunk 0) and 512 bytes.
constexpr uint8_t kErased524[kParity] = {0x9C, 0xD3, 0xA4, 0xF7, 0x6B, 0xB6, 0xCD,
                                         0xC8, 0x80, 0x0E, 0xC8, 0xFA, 0x47};
constexpr uint8_t kErased512[kParity] = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6,
                                         0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};

}  // namespace

class BBMgr_Skip_With_Block0_BBT : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_With_Block0_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS), m_pBBTByteMap{}, m_pBBTPageBuf{}, m_BBTPages(0) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_With_Block0_BBT>(params, 0);
    }

    ~BBMgr_Skip_With_Block0_BBT() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_pBBTByteMap[s]);
            Give(m_pBBTPageBuf[s]);
        }
        dbgprintf("BBMgr_Skip: dtor\n");
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // Block 0 is programmed and verified whatever the host's flags say.
        m_flashprogapi_p->BlockFlagSet(1, 0, 1);
        m_flashprogapi_p->BlockFlagsUpdate();

        const uint32_t d = m_mainarea_sz_bytes, b = m_dev_blocks;
        m_BBTPages = b < d - kMapAt ? 1 : (b - (d - kMapAt) + d - 1) / d + 1;
        dbgprintf("m_BBTPages = %d\n", int(m_BBTPages));
        // The raw layout must fit a page and the table block 0.
        if (d < kChunk || kMeta + kStep * Chunks() > m_page_sz_bytes)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: the page does not take 12 metadata bytes and "
                       "525-byte chunks");
        if (m_BBTPages > m_pages_per_blk)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: the bad-block table does not fit block 0");

        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pBBTByteMap[s] == nullptr) m_pBBTByteMap[s] = Take(m_dev_blocks + 16);
            std::memset(m_pBBTByteMap[s], 0xFF, m_dev_blocks);
            const uint32_t bytes = m_BBTPages * m_page_sz_bytes + 100;
            if (m_pBBTPageBuf[s] == nullptr) {
                m_pBBTPageBuf[s] = Take(bytes);
                std::memset(m_pBBTPageBuf[s], 0xFF, bytes);
            }
        }
        dbgprintf("Alg Build date %s %s\n", __DATE__, __TIME__);
    }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        if (logical == 0) {
            BlockNumTranslate(0, physical, 0);
            return;
        }
        BlockNumTranslate(logical + 4, physical, 5);
        if (logical == 1)
            dbgprintf("Logic 1 => 0x%X, 0x%X, 0x%X, 0x%X\n", unsigned(physical[0]),
                      unsigned(physical[1]), unsigned(physical[2]), unsigned(physical[3]));
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                           uint32_t startBlk) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint64_t p = SkipWalk(uint32_t(s), logical, startBlk);
            // Only a socket the host has on ends the job.
            if (p >= m_dev_blocks && m_flashprogapi_p->DUTStateGet(uint16_t(4 - s)) == 1)
                ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
            physical[s] = p >= m_dev_blocks ? 0xFFFFFFFFu : uint32_t(p);
        }
    }

    uint32_t NumBlocksProgGet() override {
        return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        // A socket with all four reserved blocks 1-4 bad fails.
        uint8_t mask = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            bool all = true;
            for (uint32_t b = 1; b <= 4; ++b) all = all && IsListedBad(uint32_t(s), b);
            if (all) mask = uint8_t(mask | (1u << s));
        }
        if (mask != 0 && m_flashprogapi_p->DUTFailReport(kFailOp, mask, 0, 1) == 0) result = 1;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* map = m_pBBTByteMap[s];
            if (map == nullptr) continue;
            std::memset(map, 0xFF, m_dev_blocks);
            const BadBlkTable* list = m_bad_blk_list[s];
            for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i)
                if (list[i].dwBlock < m_dev_blocks) map[list[i].dwBlock] = kBad;
        }
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block != 0 || page >= m_BBTPages) return;

        uint8_t* work = new (std::nothrow) uint8_t[m_page_sz_bytes];
        if (work == nullptr)
            ErrorRaise(host_error::kAlgInternal, __LINE__, kFile, "no enough memory for buff");
        const uint8_t* image = data[0];
        const uint32_t n = Chunks(), d = m_mainarea_sz_bytes, b = m_dev_blocks;
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* slot = m_pBBTPageBuf[s] + size_t(page) * m_page_sz_bytes;
            std::memcpy(slot, image, m_page_sz_bytes);
            for (uint32_t k = 0; k < n; ++k)
                std::memcpy(work + kChunk * k, slot + kMeta + kStep * k, kChunk);
            const uint8_t* map = m_pBBTByteMap[s];
            if (page == 0) {
                const uint32_t count = m_bad_blk_cnt[s];
                for (int i = 0; i < 4; ++i) work[24 + i] = uint8_t(count >> (8 * i));
                std::memcpy(work + kMapAt, map, std::min(d - kMapAt, b));
            } else {
                const uint32_t first = page * d - kMapAt;
                std::memcpy(work, map + first, std::min(d, b - first));
            }
            for (uint32_t k = 0; k < n; ++k)
                std::memcpy(slot + kMeta + kStep * k, work + kChunk * k, kChunk);
            GenECC4WholePage(slot);
            data[s] = slot;
        }
        delete[] work;
    }

    // The t = 8 parity of nbits bits of data over GF(2^13) (field 0) in 16
    // bytes, the first 13 significant; an erased chunk's is known.
    static void CalcBCH8m3ECC(int t, int nbits, int field, const uint8_t* data, uint8_t* ecc) {
        const int bytes = nbits / 8;
        bool erased = t == 8 && (bytes == 524 || bytes == 512);
        for (int i = 0; erased && i < bytes; ++i) erased = data[i] == 0xFF;
        if (erased) {
            std::memcpy(ecc, bytes == 524 ? kErased524 : kErased512, kParity);
            std::memset(ecc + kParity, 0, 16 - kParity);
            return;
        }
        read_swap_inv_data(nbits, t, field, data);
        if (size_genpol == 0) return;  // refused: no parity
        pol_div_xnk(nbits, size_genpol - 1, genpol, msg_swap);
        swap_inv_write_data(t, size_genpol - 1, rmd, ecc);
    }

    // The parity of every chunk of a raw block-0 page, in place.
    void GenECC4WholePage(uint8_t* page) {
        uint8_t ecc[16];
        for (uint32_t k = 0; k < Chunks(); ++k) {
            if (k == 0)
                CalcBCH8m3ECC(8, 8 * (kMeta + kChunk), 0, page, ecc);
            else
                CalcBCH8m3ECC(8, 8 * kChunk, 0, page + kMeta + kStep * k, ecc);
            std::memcpy(page + kMeta + kStep * k + kChunk, ecc, kParity);
        }
    }

    uint8_t* m_pBBTByteMap[MAX_SOCKET_NUM];
    uint8_t* m_pBBTPageBuf[MAX_SOCKET_NUM];
    uint32_t m_BBTPages;

private:
    uint32_t Chunks() const { return m_mainarea_sz_bytes / kChunk; }
    uint8_t* Take(uint32_t bytes) {
        void* p = m_flashprogapi_p->MemAlloc(bytes);
        if (p == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "No enough memory for the bad-block table of block 0");
        return static_cast<uint8_t*>(p);
    }
    void Give(uint8_t*& p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
};

BB_SCHEME_REGISTER("Skip With Block0 BBT", "BBMgr_Skip_With_Block0_BBT", 307,
                   BBMgr_Skip_With_Block0_BBT::Construct);
