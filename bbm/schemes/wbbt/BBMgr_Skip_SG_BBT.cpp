// BBMgr_SG_BBT: the skip placement from block 0 for the data area
// (logical blocks below m_dev_blocks - m_blk_bad_max) and the SG table in
// the two highest good blocks of every socket: logical m_dev_blocks - 1
// holds BBT0, logical m_dev_blocks - 2 BBT1, each on its pages 0 and 1; the
// later pages of those blocks are image data. The table pages carry the
// table Hamming code unless "Hardware ECC" is nonzero. Logical blocks
// between the data area and the table blocks are never programmed.
#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/schemes/wbbt/SgBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr auto kFailOp = AlgorithmTypes::READ;
constexpr const char* kFile = "BBMgr_Skip_SG_BBT";

}  // namespace

class BBMgr_SG_BBT : public BBMgr_Skip, public SgBbtTable {
public:
    explicit BBMgr_SG_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          SgBbtTable(m_dev_word_size * m_page_size, m_dev_word_size * m_spare_size,
                     m_pages_per_blk),
          m_dwBlockMap{},
          m_dwHardwareECC(0) {
        if (m_page_size != 2048)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "Not supported NAND GEOMETRY ");
        m_bbmark_offset = 48;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_SG_BBT>(params, 0);
    }
    ~BBMgr_SG_BBT() override {
        dbgprintf("BBMgr_SG_BBT: dtor\n");
        for (auto& map : m_dwBlockMap) {
            if (map != nullptr) m_flashprogapi_p->MemFree(map);
            map = nullptr;
        }
    }

    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override {
        BadBlockMgr::Initialize();
        const uint32_t n = m_dev_blocks;
        m_dwHardwareECC = 0;
        SFValueGetPrivate("Hardware ECC", &m_dwHardwareECC, __LINE__, kFile);
        char text[100];
        std::snprintf(text, sizeof text, "ECC config for BBT %d \n", int(m_dwHardwareECC));
        m_flashprogapi_p->EvtLogPost(text);
        for (auto& map : m_dwBlockMap) {
            if (map != nullptr) continue;
            map = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * n));
            if (map == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "No enough memory for the block maps");
            for (uint32_t b = 0; b < n; ++b) map[b] = NO_BLOCK;
        }
        if (n >= 2) {
            m_flashprogapi_p->BlockFlagSet(1, n - 1, 1);
            m_flashprogapi_p->BlockFlagSet(1, n - 2, 1);
        }
        // The logical blocks between the data area and the table blocks
        // name no block: they are never programmed.
        for (uint32_t j = DataBlocks(); j + 2 < n; ++j) m_flashprogapi_p->BlockFlagSet(1, j, 0);
        m_flashprogapi_p->BlockFlagsUpdate();
        void* ws = nullptr;
        const uint32_t size = m_flashprogapi_p->WorkSpaceGet(&ws);
        m_pWorkSpace = static_cast<uint8_t*>(ws);
        if (m_pWorkSpace == nullptr || size < WorkSpaceNeeded()) {
            std::strncat(text, "Work Space not large enough, check Database !!!",
                         sizeof text - std::strlen(text) - 1);
            ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, kFile, text);
        }
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        TablesReset(31);
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r != 0) return r;
        const uint32_t n = m_dev_blocks;
        for (auto* map : m_dwBlockMap)
            if (map != nullptr) std::memset(map, 0xFF, 4 * size_t(n));
        if (m_dwBlockMap[0] == nullptr) return 0;  // no maps before Initialize
        // The data area: the j-th good block from block 0 of each socket.
        for (uint32_t j = 0; j < DataBlocks(); ++j) {
            BBMgr_Skip::BlockNumTranslate(j, m_dwTopGoodBlock, 0);
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) m_dwBlockMap[s][j] = m_dwTopGoodBlock[s];
        }
        if (n >= 2) {
            for (uint32_t j : {n - 1, n - 2}) {
                for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
                    m_dwTopGoodBlock[s] = TopGoodBlock(m_bad_blk_list[s], m_bad_blk_cnt[s], j, n);
                    m_dwBlockMap[s][j] = m_dwTopGoodBlock[s];
                }
            }
            TableReachCheck();
        }
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            TablesCompose(s, m_bad_blk_list[s], m_bad_blk_list[s] != nullptr ? m_bad_blk_cnt[s] : 0,
                          0x200, m_dwHardwareECC == 0 ? PROTECT_HAMMING : PROTECT_NONE);
        return 0;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        const uint32_t n = m_dev_blocks;
        if (block + 2 < n || page >= COPY_PAGES || m_pWorkSpace == nullptr) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SKT;
        const uint32_t copy = block == n - 1 ? 0 : 1;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = RegionPage(s, COPY_PAGES * copy + page);
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t* map = m_dwBlockMap[s];
            physical[s] = (map != nullptr && logical < m_dev_blocks) ? map[logical] : NO_BLOCK;
        }
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint32_t m_dwHardwareECC;

private:
    uint32_t DataBlocks() const {
        return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    }

    // A socket whose programmed data blocks reach a table block would have
    // that block written twice: it fails.
    void TableReachCheck() {
        const uint32_t n = m_dev_blocks;
        const uint16_t active = ActiveDUTMaskGet();
        for (uint32_t j = 0; j < DataBlocks() && j + 2 < n; ++j) {
            if (m_flashprogapi_p->BlockFlagGet(1, j) == 0) continue;
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
                if (!(active & (1u << s)) || reported_[s]) continue;
                const uint32_t p = m_dwBlockMap[s][j];
                if (p != m_dwBlockMap[s][n - 1] && p != m_dwBlockMap[s][n - 2]) continue;
                char text[100];
                std::snprintf(text, sizeof text,
                              "Data block %d reaches the bad block table block %d on DUT%d \n",
                              int(j), int(p), int(SocketNumChange(s + 1)));
                m_flashprogapi_p->EvtLogPost(text);
                m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1);
                reported_[s] = true;
            }
        }
        for (bool& r : reported_) r = false;
    }

    bool reported_[MAX_SOCKET_NUM] = {};
};

BB_SCHEME_REGISTER("Skip_SG_BBT", "BBMgr_Skip_SG_BBT", 227, BBMgr_SG_BBT::Construct);
