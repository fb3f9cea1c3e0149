// "Skip BBT": the image placed by plain bad-block skipping, and logical
// block 0 of each socket replaced by a table that names, for every logical
// block, the physical block it went to. The target reads the table instead
// of scanning for bad blocks.
//
// The table has m_dev_blocks - m_blk_bad_max entries, one 16-bit block number
// each, high byte first, h = main bytes / 2 of them per page of block 0:
//
//   page p < q   entries p*h .. p*h + h - 1, spare area 0xFF
//   page q       entries q*h .. (entries - 1 - n), then 0xFF to the page end
//   later pages  0xFF
//
// with q = entries / h, r = entries mod h and n the socket's listed bad
// blocks: the last page holds n entries fewer than the table has. A socket
// with more bad blocks than that page has entries (n > r) has no room for
// the rule; it is failed, and its page q holds no entries.
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/schemes/relocation/ImageLeftOutNote.h"
#include "lm/LM_Phapi.h"

namespace {
const char kFile[] = "BBMgr_Skip_BBT";
}  // namespace

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          m_specialEndBlock(0),
          m_pBlockTable{},
          m_pPageBuf{},
          m_tableEntries(0) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_BBT>(params, 0);
    }

    ~BBMgr_Skip_BBT() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_pBlockTable[s]);
            m_pBlockTable[s] = nullptr;
            Give(m_pPageBuf[s]);
            m_pPageBuf[s] = nullptr;
        }
        dbgprintf("BBMgr_Skip: dtor\n");
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_tableEntries = m_dev_blocks - m_blk_bad_max;
        uint32_t end = m_dev_blocks;
        m_flashprogapi_p->SFValueGet("Special partition end block", &end);
        m_specialEndBlock = uint16_t(end);
        for (uint32_t b = m_specialEndBlock; b < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        m_flashprogapi_p->BlockFlagSet(1, 0, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // A second Initialize may meet another geometry: fresh buffers.
            Give(m_pBlockTable[s]);
            Give(m_pPageBuf[s]);
            m_pBlockTable[s] = static_cast<uint16_t*>(Take(2 * m_tableEntries + 2));
            m_pPageBuf[s] = static_cast<uint8_t*>(Take(m_page_sz_bytes + 100));
            m_tableRoomless[s] = false;
        }
        ImageLeftOutNote(*this, 0, 0, 0, m_pages_per_blk - 1,
                         "logical block 0 holds each socket's block-number table");
    }

    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        const unsigned short active = ActiveDUTMaskGet();
        for (uint32_t l = 0; l < m_tableEntries; ++l) {
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
                const uint64_t p = SkipWalk(s, l, 0);
                if (p >= m_dev_blocks && (active & (1u << s)))
                    ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
                m_pBlockTable[s][l] = uint16_t(p);
            }
        }
        const uint32_t r = m_tableEntries % EntriesPerPage();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_tableRoomless[s] = m_bad_blk_cnt[s] > r;
            if (!m_tableRoomless[s] || !(active & (1u << s))) continue;
            m_flashprogapi_p->EvtLogPost(
                TextFormat("Too many bad blocks for the block table on Skt%d (%d bad blks)",
                           int(SocketNumChange(uint32_t(s) + 1)), int(m_bad_blk_cnt[s]))
                    .c_str());
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0)
                result = 1;
        }
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block != 0) return;
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            TablePageCompose(s, page);
            data[s] = m_pPageBuf[s];
        }
    }

private:
    uint32_t EntriesPerPage() const { return m_mainarea_sz_bytes / 2; }

    void TablePageCompose(int s, uint32_t page) {
        uint8_t* buf = m_pPageBuf[s];
        std::memset(buf, 0xFF, m_page_sz_bytes);
        const uint32_t h = EntriesPerPage();
        const uint32_t q = m_tableEntries / h;
        uint32_t count = 0;
        if (page < q) {
            count = h;
        } else if (page == q && !m_tableRoomless[s]) {
            count = m_tableEntries % h - m_bad_blk_cnt[s];
        }
        const uint16_t* table = m_pBlockTable[s] + uint64_t(page) * h;
        for (uint32_t i = 0; i < count; ++i) {
            buf[2 * i] = uint8_t(table[i] >> 8);
            buf[2 * i + 1] = uint8_t(table[i]);
        }
    }

    void* Take(uint32_t bytes) {
        void* p = m_flashprogapi_p->MemAlloc(bytes);
        if (p == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "No enough memory for the block table");
        std::memset(p, 0xFF, bytes);
        return p;
    }
    void Give(void* p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
    }

    uint16_t m_specialEndBlock;                 // first block that is not programmed
    uint16_t* m_pBlockTable[MAX_SOCKET_NUM];    // entry l: physical block of logical l
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];        // the composed page of block 0
    uint32_t m_tableEntries;                    // m_dev_blocks - m_blk_bad_max
    bool m_tableRoomless[MAX_SOCKET_NUM] = {};  // the last table page has no room
};

BB_SCHEME_REGISTER("Skip BBT", "BBMgr_Skip_BBT", 247, BBMgr_Skip_BBT::Construct);
