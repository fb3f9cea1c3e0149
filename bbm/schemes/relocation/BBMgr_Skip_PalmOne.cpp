// "Skip PalmOne": the image skips each socket's bad blocks from block 0 on,
// and page 15 of logical block 0 (on the socket's first good block) carries
// the socket's bad-block list page instead of image data:
//
//   bytes 0..3          CE FA AD BA (head magic)
//   bytes 4..7          c, 32 bits, low byte first
//   bytes 8 + 4j ..     bad block j, 32 bits, low byte first
//   after the list      AF DE FE CA (tail magic)
//   CRC                 over the main area, 32 bits, low byte first: at main
//                       byte N + 1 (spare byte 1) when the mark offset is 0,
//                       else at 4 x floor(N / 4)
//
// every other byte 0xFF. The CRC seeds its register with the complement of
// bytes 0..3 read high byte first and runs the MSB-first 0x04C11DB7 table
// over the rest; the result is complemented. A socket with more than two bad
// blocks among blocks 0..3 fails. On pages other than 2048 main bytes the
// device's bad-block mark is read at spare offset 5.
//
// Page sizes count bus words taken as bytes: the scheme is built for 8-bit
// devices and refuses a 16-bit one, whose pages would be twice the buffers.
#include <algorithm>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Crc.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/schemes/relocation/ImageLeftOutNote.h"
#include "lm/LM_Phapi.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_PalmOne";
constexpr uint32_t kListPage = 15;

// The byte order of the list page's words: the board's own words reversed.
uint32_t EndianSwap(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
void PutBE32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}
}  // namespace

class BBMgr_Skip_PalmOne : public BBMgr_SkipCore {
public:
    explicit BBMgr_Skip_PalmOne(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, kFile),
          m_pBBHigh{},
          m_pBBLow{},
          m_pBBList{},
          m_dwMagicHead(0),
          m_dwMagicTail(0),
          m_pPageBuf{},
          m_dwBBCount{} {
        // The algorithm asks for the mark offset before Initialize.
        m_bbmark_offset = MarkOffsetOf(page_size);
    }

    ~BBMgr_Skip_PalmOne() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_pBBHigh[s]);
            Give(m_pBBLow[s]);
            Give(m_pBBList[s]);
            Give(m_pPageBuf[s]);
            m_dwBBCount[s] = 0;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_PalmOne>(params, 0);
    }

    void Initialize() override {
        if (m_data_width != 8)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: device data width");
        const uint32_t n = m_page_size;
        // The list with its magic words must fit the main area, the CRC the page.
        if (12ull + 4ull * m_blk_bad_max > n || CrcAt() + 4ull > uint64_t(n) + m_spare_size)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: bad block list exceeds the page");
        m_dwMagicHead = 0xCEFAADBA;
        m_dwMagicTail = 0xAFDEFECA;
        // Entries for every listed block, however few device blocks there are.
        const uint32_t byteEntries = std::max(m_dev_blocks, m_blk_bad_max + 1);
        const uint32_t listBytes = std::max(2 * m_dev_blocks, 4 * (m_blk_bad_max + 1));
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_dwBBCount[s] = 0;
            if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = Take(n + m_spare_size);
            if (m_pBBList[s] == nullptr)
                m_pBBList[s] = reinterpret_cast<uint32_t*>(Take(listBytes));
            if (m_pBBHigh[s] == nullptr) m_pBBHigh[s] = Take(byteEntries);
            if (m_pBBLow[s] == nullptr) m_pBBLow[s] = Take(byteEntries);
            std::memset(m_pPageBuf[s], 0xFF, n + m_spare_size);
            std::memset(m_pBBList[s], 0xFF, listBytes);
        }
        m_bbmark_offset = MarkOffsetOf(n);
        BadBlockMgr::Initialize();
        if (m_pages_per_blk > kListPage)
            ImageLeftOutNote(*this, 0, 0, kListPage, kListPage,
                             "it holds each socket's bad-block list");
    }

    using BBMgr_SkipCore::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        SkipPlace(logical, physical, 0);
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        MapBlocks();
        return base;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        if (block != 0 || page != kListPage) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SKT;
        const uint32_t n = m_page_size;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* p = m_pPageBuf[s];
            const uint32_t c = m_dwBBCount[s];
            std::memset(p, 0xFF, n + m_spare_size);
            PutBE32(p, m_dwMagicHead);
            PutBE32(p + 4, EndianSwap(c));
            for (uint32_t j = 0; j < c; ++j) PutBE32(p + 8 + 4 * j, EndianSwap(m_pBBList[s][j]));
            PutBE32(p + 8 + 4 * c, m_dwMagicTail);
            crc32_init();
            PutBE32(p + CrcAt(), EndianSwap(calc_crc(p, int(n))));
            data[s] = p;
        }
    }

    // The table is the codec library's; nothing to build here.
    void crc32_init() {}
    uint32_t calc_crc(const uint8_t* data, int length) {
        return ecc::Crc32SeededBE(data, size_t(length));
    }

private:
    static uint32_t MarkOffsetOf(uint32_t pageSize) { return pageSize == 2048 ? 0 : 5; }
    uint32_t CrcAt() const {
        return m_bbmark_offset == 0 ? m_page_size + 1 : 4 * (m_page_size / 4);
    }

    void MapBlocks() {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t count = m_bad_blk_cnt[s];
            uint32_t early = 0;
            for (uint32_t j = 0; j < count; ++j) {
                if (m_bad_blk_list[s][j].dwBlock >= 4) continue;
                if (++early > 2) {
                    const std::string text = TextFormat("Too many early bad blocks on Skt%d",
                                                        int(SocketNumChange(uint32_t(s) + 1)));
                    m_flashprogapi_p->EvtLogPost(text.c_str());
                    m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
                }
            }
            for (uint32_t j = 0; j < count; ++j) {
                const uint32_t b = m_bad_blk_list[s][j].dwBlock;
                m_pBBLow[s][j] = uint8_t(b);
                m_pBBHigh[s][j] = uint8_t(b >> 8);
            }
            for (uint32_t j = 0; j < count; ++j)
                m_pBBList[s][j] = uint32_t(m_pBBLow[s][j]) + 256u * m_pBBHigh[s][j];
            m_dwBBCount[s] = count;
        }
    }

    uint8_t* Take(uint32_t bytes) {
        void* p = m_flashprogapi_p->MemAlloc(std::max<uint32_t>(bytes, 4));
        if (p == nullptr) ErrorRaise(host_error::kSetting, __LINE__, kFile, "No enough memory");
        return static_cast<uint8_t*>(p);
    }
    void Give(void* p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
    }

public:
    uint8_t* m_pBBHigh[MAX_SOCKET_NUM];
    uint8_t* m_pBBLow[MAX_SOCKET_NUM];
    uint32_t* m_pBBList[MAX_SOCKET_NUM];
    uint32_t m_dwMagicHead;
    uint32_t m_dwMagicTail;
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint32_t m_dwBBCount[MAX_SOCKET_NUM];
};

BB_SCHEME_REGISTER("Skip PalmOne", "BBMgr_Skip_PalmOne", 39, BBMgr_Skip_PalmOne::Construct);
