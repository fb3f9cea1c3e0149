// "RBALGE14": the remap table little-endian (signature 0x8192A5A6) in page 0
// of block 0, no duplicate; logical block m written to physical block m + 1
// (user blocks 1 to 959), bad ones replaced from the device's last block down
// to the reserve's start 960; the table and filler pages in 528-byte sector
// chunks (512 data bytes, six 0xFF bytes, the 10-byte Reed-Solomon code).
// Physical block 960 carries logical block 959, so it is served as a user
// block (replaced when bad, listed in the table) and never handed out.
//
// Every page of block 0 holds sector data at byte 2048, where this device
// keeps its bad-block mark (0x00 in the filler pages and past the table's
// end), so a plain mark scan of a programmed device takes block 0 for a
// factory-bad block. With "bad block detection" on, the scheme reads its
// table page back instead: a page 0 that starts with the signature and whose
// first chunk holds its code is this scheme's own (block 0 then carries no
// factory mark), and the bad blocks it lists are bad; the factory marks are
// read beside it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "alg/include/BigEndian.h"
#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/relocation/RbaRemapFrame.h"
#include "bbm/schemes/relocation/ImageLeftOutNote.h"
#include "lm/LM_Phapi.h"

namespace {
constexpr uint32_t kRbaStart = 960;
constexpr uint32_t kChunk = 528;
constexpr uint32_t kSignature = 0x8192A5A6u;
}  // namespace

class BBMgrRBALGE14 : public RbaRemapFrame {
public:
    explicit BBMgrRBALGE14(BBM_SCHEME_CTOR_PARAMS)
        : RbaRemapFrame(BBM_SCHEME_CTOR_ARGS,
                        RbaTableForm{.signature = kSignature, .valueBytes = 4, .bigEndian = false},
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
        ImageLeftOutNote(*this, 0, 0, 0, m_pages_per_blk - 1,
                         "device block 0 holds each socket's remap table and the filler pages");
    }

    uint32_t NumBlocksProgGet() override { return m_dwUserBlocks + 1; }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        RbaRemapFrame::BlockNumTranslate(logical, physical);
        if (logical == 0)
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = 0;
    }

    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        m_tableRead = 0;
        m_ownTable = 0;
        m_listed.assign(m_dev_blocks, 0);
        return 1;
    }
    int BB_TableGetNumPages() override { return 1; }
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override {
        if (pageIndex != 0) return 0;
        block = 0;
        page = 0;
        return 1;
    }
    // Page 0 of block 0 as read from each active socket: when it is this
    // scheme's table page, the blocks its pairs name (up to the first
    // zero-filled entry; block 0 is never listed) are bad there.
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override {
        if (pageIndex != 0) return 0;
        const unsigned short active = ActiveDUTMaskGet();
        const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
        std::vector<uint8_t> raw(pageBytes, 0xFF);
        if (m_listed.size() != m_dev_blocks) m_listed.assign(m_dev_blocks, 0);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(active & (1u << s)) || data[s] == nullptr) continue;
            std::fill(raw.begin(), raw.end(), 0xFF);
            BBTable_Flexmemcpy(raw.data(), reinterpret_cast<uint8_t*>(data[s]), m_full_page_size,
                               0);
            m_tableRead = uint8_t(m_tableRead | (1u << s));
            if (!OwnTablePage(raw.data())) continue;
            m_ownTable = uint8_t(m_ownTable | (1u << s));
            // The linear table from the chunks' data areas.
            std::vector<uint8_t> t(m_mainarea_sz_bytes, 0x00);
            for (uint32_t i = 0; i < Sectors() && kChunk * i + 512 <= pageBytes; ++i)
                std::memcpy(t.data() + 512 * i, raw.data() + kChunk * i,
                            std::min<uint32_t>(512, m_mainarea_sz_bytes - 512 * i));
            for (uint32_t at = 12; at + 8 <= m_mainarea_sz_bytes; at += 8) {
                const uint32_t bad = GetLE32(&t[at]);
                if (bad == 0) break;
                if (bad < m_dev_blocks) m_listed[bad] = uint8_t(m_listed[bad] | (1u << s));
            }
        }
        return 1;
    }
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override {
        if (badBlockInfo == nullptr || m_listed.size() != m_dev_blocks) return false;
        const unsigned short active = ActiveDUTMaskGet() & 0x0F;
        if ((m_tableRead & active) != active) return false;
        std::memcpy(badBlockInfo, m_listed.data(), m_dev_blocks);
        return true;
    }
    // Block 0 of a socket whose page 0 read back as this scheme's table page.
    uint8_t BB_OwnPagesMask(uint32_t block) override { return block == 0 ? m_ownTable : 0; }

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
    // The table page as this scheme writes it: the signature (little-endian)
    // at the start and the first chunk's code over its data and six 0xFF
    // bytes.
    bool OwnTablePage(const uint8_t* raw) const {
        if (GetLE32(raw) != kSignature) return false;
        uint8_t chunk[kChunk];
        std::memcpy(chunk, raw, kChunk);
        std::memset(chunk + 518, 0xFF, 10);
        ecc::Calculate_ECC(chunk, chunk + 512);
        return std::memcmp(chunk + 512, raw + 512, 16) == 0;
    }

    uint8_t* m_PBankpage;
    uint8_t* m_linear;              // the linear table while it is spread
    uint8_t m_tableRead = 0;        // sockets whose page 0 was read back this scan
    uint8_t m_ownTable = 0;         // sockets whose page 0 is this scheme's table page
    std::vector<uint8_t> m_listed;  // per block: sockets whose table lists it
};

BB_SCHEME_REGISTER("RBALGE14", "BBMgr_RBA_LGE14", 277, BBMgrRBALGE14::Construct);
