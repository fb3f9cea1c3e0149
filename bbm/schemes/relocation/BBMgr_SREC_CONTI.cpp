// "BBM SREC CONTI": the image block for block; the data of each bad block the
// host wants programmed move to the next good block of a free pool listed in
// the job's settings (the pool block then holds no image data of its own).
// Page 0 of block 0 holds each socket's bad-block table, one 8-byte record
// per listed bad block:
//
//   bytes 0-1   the block number, low byte first
//   bytes 2-5   its 32-bit Reed-Solomon parity (GF(16), eight parity
//               nibbles over the four nibbles of the number), low byte first
//   bytes 6-7   0x00
//
// then 0xFF to the end of the main area; spare bytes 12-15 read 0x0F (the
// erase mark), 28-31 0x50, the rest 0xFF. The other pages of block 0 are
// never programmed. With "Erase mark programming - Conti" on, an image block
// that is only the erase-mark page followed by erased pages is programmed as
// that single page. The job's data file must belong to the identifier of the
// "onfi_id" settings.
#include <algorithm>
#include <cstring>
#include <string>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/relocation/ImageBlockProbe.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/schemes/relocation/ImageLeftOutNote.h"

namespace {

constexpr const char* kFile = "BBMgr_SREC_CONTI";
constexpr uint32_t kPoolMax = 128;
constexpr uint32_t kIdBytes = 5;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
// The records hold block numbers below this.
constexpr uint32_t kRecordBlocks = 8192;
constexpr uint8_t kUnexamined = 0xA5;
constexpr uint8_t kEraseMarkBlock = 0x00;
constexpr uint8_t kOrdinaryBlock = 0xFF;

}  // namespace

class BBMgr_SREC_CONTI : public BBMgr_Qualcomm {
public:
    explicit BBMgr_SREC_CONTI(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Qualcomm(BBM_SCHEME_CTOR_ARGS),
          m_dwBlockMap{},
          m_pPageData{},
          m_ucId{},
          m_FreePoolBlks{},
          m_usFreePoolMax(0),
          m_ucEraseMarkProg(0),
          m_ucBadAllowed(0),
          m_secotr_flag(nullptr),
          m_erased_page(nullptr),
          m_pBlockData(nullptr) {}

    ~BBMgr_SREC_CONTI() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_dwBlockMap[s]);
            Give(m_pPageData[s]);
        }
        Give(m_secotr_flag);
        Give(m_erased_page);
        Give(m_pBlockData);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_SREC_CONTI>(params, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // The page needs the spare marks up to byte 31; the records name
        // blocks below 8192.
        if (m_spare_sz_bytes < 32 || m_dev_blocks > kRecordBlocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected geometry for BB: the bad-block table page does not fit");
        const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pPageData[s] == nullptr)
                m_pPageData[s] = Take(pageBytes, "m_page_data Malloc\tis not successful.\n");
        }
        if (m_secotr_flag == nullptr) {
            m_secotr_flag = Take(m_dev_blocks, "m_secotr_flag Malloc is not successful.");
            std::memset(m_secotr_flag, kUnexamined, m_dev_blocks);
        }
        if (m_erased_page == nullptr) {
            m_erased_page = Take(pageBytes, "m_erased_page Malloc is not successful.");
            std::memset(m_erased_page, 0xFF, pageBytes);
            std::memset(m_erased_page + m_mainarea_sz_bytes + 12, 0x0F, 4);
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_dwBlockMap[s] == nullptr)
                m_dwBlockMap[s] = reinterpret_cast<uint32_t*>(
                    Take(4 * m_dev_blocks, "Malloc\tis not successful."));
            for (uint32_t b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[s][b] = b;
        }

        uint32_t v = 0;
        SFValueGetPrivate("FreePoolBlks MAX", &v, __LINE__, kFile);
        if (v > kPoolMax)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       TextFormat("Unexpected setting for BB: FreePoolBlks MAX (%u) is more than "
                                  "the %u blocks the free pool holds",
                                  v, kPoolMax)
                           .c_str());
        m_usFreePoolMax = uint16_t(v);
        std::fill(std::begin(m_FreePoolBlks), std::end(m_FreePoolBlks), uint16_t(0xFFFF));
        for (uint32_t j = 0; j < m_usFreePoolMax; ++j) {
            const std::string name = "FreePoolBlks " + std::to_string(j);
            SFValueGetPrivate(name.c_str(), &v, __LINE__, kFile);
            if (v >= m_dev_blocks)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "m_FreePoolBlks exceeds device size.");
            // Block 0 holds the table, and a block given twice would receive
            // the data of two bad blocks.
            if (v == 0)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           TextFormat("Unexpected setting for BB: %s is block 0, which holds the "
                                      "bad-block table",
                                      name.c_str())
                               .c_str());
            const uint16_t* twice = std::find(m_FreePoolBlks, m_FreePoolBlks + j, uint16_t(v));
            if (twice != m_FreePoolBlks + j)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           TextFormat("Unexpected setting for BB: %s is block %u, which "
                                      "FreePoolBlks %u names already: it would receive the data "
                                      "of two bad blocks",
                                      name.c_str(), v, unsigned(twice - m_FreePoolBlks))
                               .c_str());
            m_FreePoolBlks[j] = uint16_t(v);
        }
        PoolOutsideImageCheck();
        for (uint32_t k = 0; k < kIdBytes; ++k) {
            const std::string name = "onfi_id " + std::to_string(k);
            SFValueGetPrivate(name.c_str(), &v, __LINE__, kFile);
            m_ucId[k] = uint8_t(v);
        }
        SFValueGetPrivate("Erase mark programming - Conti", &v, __LINE__, kFile);
        m_ucEraseMarkProg = v != 0 ? 1 : 0;
        SFValueGetPrivate("Bad block allowed per chip-Conti", &v, __LINE__, kFile);
        m_ucBadAllowed = uint8_t(v);
        if (m_ucBadAllowed > m_usFreePoolMax)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "bad block allowed number is bigger than FreePoolBlk number!\n");
        // Every record the table can get fits its main area.
        if (8ull * std::min<uint32_t>(m_usFreePoolMax, m_blk_bad_max) > m_mainarea_sz_bytes)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       TextFormat("Unexpected setting for BB: FreePoolBlks MAX (%u): the records "
                                  "of %u bad blocks do not fit the %u main bytes of the table page",
                                  unsigned(m_usFreePoolMax),
                                  std::min<uint32_t>(m_usFreePoolMax, m_blk_bad_max),
                                  m_mainarea_sz_bytes)
                           .c_str());

        // The data file's identifier; a missing or short one reads as all ones.
        uint8_t material[kIdBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        void* data = nullptr;
        uint32_t length = 0;
        if (m_flashprogapi_p->SFDataGet("material number", &data, &length) && data != nullptr &&
            length >= kIdBytes)
            std::memcpy(material, data, kIdBytes);
        if (std::memcmp(material, m_ucId, kIdBytes) != 0)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "data file contains unexpected id number!\n");

        m_flashprogapi_p->BlockFlagSet(1, 0, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        ImageLeftOutNote(*this, 0, 0, 0, m_pages_per_blk - 1,
                         "block 0 holds each socket's bad-block table in page 0, its other pages "
                         "stay erased");
    }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = logical < m_dev_blocks ? m_dwBlockMap[s][logical] : kNoBlock;
    }

    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block == 0) {
            mode = DATA_MODE_PER_SKT;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = page == 0 ? m_pPageData[s] : nullptr;
        } else if (m_ucEraseMarkProg) {
            if (m_secotr_flag[block] == kUnexamined) {
                if (page != 0)
                    ErrorRaise(host_error::kSetting, __LINE__, kFile, "shouldn't reach here!\n");
                m_secotr_flag[block] = IsErasedMarkBlk(block) ? kEraseMarkBlock : kOrdinaryBlock;
            }
            if (m_secotr_flag[block] == kEraseMarkBlock)
                for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                    data[s] = page == 0 ? m_erased_page : nullptr;
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_dwBlockMap[s][block] != kNoBlock) continue;
            if (mode == DATA_MODE_SHARED)
                for (int t = 1; t < MAX_SOCKET_NUM; ++t) data[t] = data[0];
            mode = DATA_MODE_PER_SKT;
            data[s] = nullptr;
        }
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) return base;
        int result = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (MapBlocks(s) != 0) result = 1;
            CreateDBBTPage(s);
        }
        return result;
    }

private:
    // The block's page 0 is the erase-mark page (main and spare) and every
    // other page is erased, in the image.
    bool IsErasedMarkBlk(uint32_t block) {
        const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
        const uint32_t blockBytes = pageBytes * m_pages_per_blk;
        if (m_pBlockData == nullptr)
            m_pBlockData = Take(blockBytes, "No enough memory allocated for the block data\n");
        uint8_t* buf = m_pBlockData;
        if (m_flashprogapi_p->ImageBufGet(block * blockBytes, &buf, blockBytes) != blockBytes)
            ErrorRaise(host_error::kAlgInternal, __LINE__, kFile, "ImageBufGet Failed");
        if (std::memcmp(m_pBlockData, m_erased_page, pageBytes) != 0) return false;
        return std::all_of(m_pBlockData + pageBytes, m_pBlockData + blockBytes,
                           [](uint8_t b) { return b == 0xFF; });
    }

    bool Listed(int s, uint32_t block) const {
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            if (m_bad_blk_list[s][i].dwBlock == block) return true;
        return false;
    }

    // A pool block takes a bad block's data in place of its own: one that the
    // image programs with data of its own would lose them on every socket
    // that uses it. Erased image blocks may serve as pool blocks.
    void PoolOutsideImageCheck() {
        ImageBlockProbe probe(m_flashprogapi_p,
                              (m_mainarea_sz_bytes + m_spare_sz_bytes) * m_pages_per_blk);
        for (uint32_t j = 0; j < m_usFreePoolMax; ++j) {
            const uint32_t b = m_FreePoolBlks[j];
            if (m_flashprogapi_p->BlockFlagGet(1, b) == 0 || !probe.HoldsData(b)) continue;
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       TextFormat("Unexpected setting for BB: FreePoolBlks %u is block %u, which "
                                  "the image holds data for; a pool block receives a bad "
                                  "block's data in place of its own",
                                  j, b)
                           .c_str());
        }
    }

    // Nonzero: the host asked to end. A socket with more listed bad blocks
    // than the pool has blocks fails alone, with nothing programmed on it.
    int MapBlocks(int s) {
        uint32_t* map = m_dwBlockMap[s];
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
        const uint32_t n = m_bad_blk_cnt[s];
        if (n > m_usFreePoolMax) {
            for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNoBlock;
            Post("too many bad blocks to fill in FreePoolBlk!\n");
            const std::string text =
                TextFormat("%u bad blocks on DUT%u, the free pool has %u blocks \n", n,
                           SocketNumChange(uint32_t(s) + 1), uint32_t(m_usFreePoolMax));
            return SocketFail(uint32_t(s), text.c_str()) ? 1 : 0;
        }
        int result = 0;
        uint32_t j = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t bad = m_bad_blk_list[s][i].dwBlock;
            while (j < m_usFreePoolMax && Listed(s, m_FreePoolBlks[j])) ++j;
            const bool wanted = m_flashprogapi_p->BlockFlagGet(1, bad) != 0;
            // A bad block is never programmed: without a pool block left its
            // data have no place on this socket.
            map[bad] = kNoBlock;
            if (!wanted) continue;
            if (j == m_usFreePoolMax) {
                Post(TextFormat("No free pool block left for bad block %d on DUT%d \n", int(bad),
                                int(SocketNumChange(uint32_t(s) + 1))));
                if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) ==
                    0)
                    result = 1;
                continue;
            }
            map[bad] = m_FreePoolBlks[j];
            map[m_FreePoolBlks[j]] = kNoBlock;
            ++j;
        }
        return result;
    }

    void CreateDBBTPage(int s) {
        uint8_t* page = m_pPageData[s];
        std::memset(page, 0xFF, m_mainarea_sz_bytes + m_spare_sz_bytes);
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            const uint32_t bad = m_bad_blk_list[s][i].dwBlock;
            const uint32_t parity = ecc::SrecRecordParity(uint16_t(bad));
            uint8_t* r = page + 8 * i;
            r[0] = uint8_t(bad);
            r[1] = uint8_t(bad >> 8);
            for (int k = 0; k < 4; ++k) r[2 + k] = uint8_t(parity >> (8 * k));
            r[6] = r[7] = 0x00;
        }
        std::memset(page + m_mainarea_sz_bytes + 12, 0x0F, 4);
        std::memset(page + m_mainarea_sz_bytes + 28, 0x50, 4);
    }

    void Post(const std::string& text) { m_flashprogapi_p->EvtLogPost(text.c_str()); }
    uint8_t* Take(uint32_t bytes, const char* text) {
        void* p = m_flashprogapi_p->MemAlloc(std::max<uint32_t>(bytes, 4));
        if (p == nullptr) ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
        return static_cast<uint8_t*>(p);
    }
    void Give(void* p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
    }

    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];  // physical block, kNoBlock = not programmed
    uint8_t* m_pPageData[MAX_SOCKET_NUM];    // block 0's page 0
    uint8_t m_ucId[kIdBytes];
    uint16_t m_FreePoolBlks[kPoolMax];  // in order of use, 0xFFFF past the pool
    uint16_t m_usFreePoolMax;
    uint8_t m_ucEraseMarkProg;
    uint8_t m_ucBadAllowed;
    uint8_t* m_secotr_flag;  // per block: kUnexamined, kEraseMarkBlock, kOrdinaryBlock
    uint8_t* m_erased_page;
    uint8_t* m_pBlockData;  // one image block, for the erase-mark test
};

BB_SCHEME_REGISTER("BBM SREC CONTI", "BBMgr_SREC_CONTI", 344, BBMgr_SREC_CONTI::Construct);
