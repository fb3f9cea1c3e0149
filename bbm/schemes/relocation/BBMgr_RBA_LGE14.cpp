// "RBALGE14": the remap table little-endian (signature 0x8192A5A6) in page 0
// of block 0, no duplicate; logical block m written to physical block m + 1
// (user blocks 1 to 959), bad ones replaced from the device's last block down
// to the reserve's start 960; the table and filler pages in 528-byte sector
// chunks (512 data bytes, six 0xFF bytes, the 10-byte Reed-Solomon code).
// Physical block 960 carries logical block 959, so it is served as a user
// block (replaced when bad, listed in the table) and never handed out.
#include <algorithm>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/relocation/RbaRemapFrame.h"
#include "lm/LM_Phapi.h"

namespace {
constexpr uint32_t kRbaStart = 960;
constexpr uint32_t kChunk = 528;
}  // namespace

class BBMgrRBALGE14 : public RbaRemapFrame {
public:
    explicit BBMgrRBALGE14(BBM_SCHEME_CTOR_PARAMS)
        : RbaRemapFrame(BBM_SCHEME_CTOR_ARGS,
                        RbaTableForm{.signature = 0x8192A5A6u, .valueBytes = 4, .bigEndian = false},
                        "BBMgr_RBA_LGE14"),
          m_PBankpage(nullptr),
          m_linear(nullptr) {}

    ~BBMgrRBALGE14() override {
        Give(m_PBankpage);
        Give(m_linear);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrRBALGE14>(params, 0);
    }

    void Initialize() override {
        RbaRemapFrame::Initialize();
        const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
        if (m_linear == nullptr) m_linear = Take(pageBytes);
        if (m_PBankpage == nullptr) {
            m_PBankpage = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(pageBytes));
            if (m_PBankpage == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, File(),
                           "No enough space for malloc m_PBankpage.");
            std::memset(m_PBankpage, 0x00, pageBytes);
            SetSpareAreaValues(m_PBankpage, m_PBankpage + m_mainarea_sz_bytes);
        }
    }

    uint32_t NumBlocksProgGet() override { return m_dwUserBlocks + 1; }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        RbaRemapFrame::BlockNumTranslate(logical, physical);
        if (logical == 0)
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = 0;
    }

    int BadBlocksReadNotify() override {
        int result = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t n = m_bad_blk_cnt[s];
            std::string text;
            if (n > m_blk_bad_max) {
                text = TextFormat("To many bad blocks on Skt%d, need:%d blocks",
                                  int(SocketNumChange(uint32_t(s) + 1)), int(n + 1));
                m_bad_blk_cnt[s] = m_blk_bad_max;
            } else {
                for (uint32_t j = 0; j < n; ++j) {
                    const uint32_t b = m_bad_blk_list[s][j].dwBlock;
                    if (b != 0 && b >= m_needed_good_blk_start &&
                        b - m_needed_good_blk_start < m_needed_good_blk_size) {
                        text = TextFormat("Bad block in Required good block area on Skt%d",
                                          int(SocketNumChange(uint32_t(s) + 1)));
                        break;
                    }
                }
            }
            if (!text.empty() && SocketFail(s, text)) result = 1;
        }
        if (result != 0) return result;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (MapBlocks(s) != 0) result = 1;
        if (result != 0) return result;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) BMPBufferGenerate(s);
        return 0;
    }

protected:
    void LayoutCompute() override {
        m_usRBAStart = kRbaStart;
        m_usRBABlkAmount = m_dev_blocks > kRbaStart ? m_dev_blocks - kRbaStart : 0;
        m_usUBAStartNo = 1;
        m_dwUserBlocks = kRbaStart - 1;
        m_dwBBTBlock = 0;
        m_dwBBTDupBlock = 0;
    }
    void LayoutPost() override {
        m_flashprogapi_p->EvtLogPost(TextFormat("Device Total Blocks=%d, Reserved Area Blocks = %d",
                                                int(m_dev_blocks), int(m_usRBABlkAmount))
                                         .c_str());
        m_flashprogapi_p->EvtLogPost(TextFormat("User Block Start=%d", 1).c_str());
    }
    void LayoutCheck() override {
        if (m_usRBAStart >= m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, File(), "RBA area exceeds device size.");
    }
    void ProgramFlagsSet() override {
        m_flashprogapi_p->BlockFlagSet(1, 0, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        for (uint32_t b = m_usRBAStart; b < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        m_flashprogapi_p->BlockFlagsUpdate();
    }
    uint32_t UserStart() const override { return 1; }
    uint32_t ServedUpTo() const override { return m_usRBAStart; }
    uint32_t LowestCandidate() const override { return m_usRBAStart + 1; }
    uint32_t ListedBelow() const override { return m_usRBAStart + 1; }
    uint32_t ConsumedBeforeWalk(int s) const override {
        return ListedBelowCount(s, m_usRBAStart + 1);
    }
    bool ReplacementsCount() const override { return false; }
    int SocketCheck(int s) override {
        if (!Listed(s, 0)) return 0;
        return SocketFail(s, TextFormat("0 block is bad block on DUT%d \n",
                                        int(SocketNumChange(uint32_t(s) + 1))));
    }
    int TablePairPlace(int, uint32_t* map) override {
        map[0] = 0;
        return 0;
    }
    const uint8_t* TableOtherPage() const override { return m_PBankpage; }
    bool MapListed() const override { return false; }
    // The main area holds the linear table on entry; it is spread over the
    // sector chunks and each chunk gets its code.
    void SetSpareAreaValues(uint8_t* main, uint8_t*) override {
        const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
        std::memcpy(m_linear, main, m_mainarea_sz_bytes);
        for (uint32_t i = 0; i < Sectors() && kChunk * i + kChunk <= pageBytes; ++i) {
            uint8_t* chunk = main + kChunk * i;
            const uint32_t from = 512 * i;
            std::memset(chunk, 0x00, 512);
            std::memcpy(chunk, m_linear + from,
                        std::min<uint32_t>(512, m_mainarea_sz_bytes - from));
            std::memset(chunk + 512, 0xFF, 16);
            ecc::Calculate_ECC(chunk, chunk + 512);
        }
    }

private:
    uint8_t* m_PBankpage;
    uint8_t* m_linear;  // the linear table while it is spread
};

BB_SCHEME_REGISTER("RBALGE14", "BBMgr_RBA_LGE14", 277, BBMgrRBALGE14::Construct);
