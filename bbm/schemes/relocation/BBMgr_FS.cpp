// "File System style": the last m_blk_bad_max blocks of the device are the
// reserve; each bad user block goes to the next good reserve block counted
// upwards from the reserve's start, and the (bad, replacement) pairs go into
// page 0 of block 0 after the image's own first 8 bytes, as 16-bit values
// (low byte first; high byte first on a 16-bit device unless data flag 8 is
// set), 0xFF after them. Block 0 must be good.
#include <algorithm>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {
// Replaces bad user blocks from a reserve at the device's end and records the replacements in a
// map page kept separately for each socket. Initialize must run first: it fixes where the reserve
// starts and allocates two page buffers per socket. Once the bad-block lists are read,
// BadBlocksReadNotify writes a replacement into each list entry and the pairs into the map buffer.
// Programming then uses both results: BlockNumTranslate redirects blocks through the lists, and
// PageDataGet merges the map into the first page.
constexpr const char* kFile = "BBMgr_FS";
constexpr uint32_t kKept = 8;  // image bytes kept at the start of the map page
}  // namespace

class BBMgrFS : public BadBlockMgr {
public:
    explicit BBMgrFS(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
          m_usRBAStartNo(0),
          m_usRBABlkAmount(0),
          m_pageBytes(0),
          m_mapPage{},
          m_outPage{} {}

    // Give skips null pointers, so this also works when Initialize never ran or stopped partway
    // through the allocations.
    ~BBMgrFS() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_mapPage[s]);
            Give(m_outPage[s]);
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrFS>(params, 0);
    }

    void Initialize() override {
        m_flashprogapi_p->EvtLogPost("No image page get.\n");
        m_usRBABlkAmount = m_blk_bad_max;
        BadBlockMgr::Initialize();
        m_pageBytes = (m_page_size + m_spare_size) * m_dev_word_size;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // The null tests let a repeated Initialize keep the buffers it already has instead of
            // leaking them.
            if (m_mapPage[s] == nullptr) {
                m_mapPage[s] = Take(m_pageBytes, "Allocation of FS map Failed.");
                std::memset(m_mapPage[s], 0xFF, m_pageBytes);
            }
            if (m_outPage[s] == nullptr)
                m_outPage[s] = Take(m_pageBytes, "Allocation of FS map page 0 Failed.");
        }
        // The required-good area is block 0 alone, because the map page is stored there.
        m_needed_good_blk_start = 0;
        m_needed_good_blk_size = 1;
        // With 1024 blocks and a reserve of 20 the reserve starts at 1004. A reserve as large as
        // the device gives 0 instead of wrapping around, and the check below turns that 0 into an
        // error.
        m_usRBAStartNo = m_dev_blocks > m_usRBABlkAmount ? m_dev_blocks - m_usRBABlkAmount : 0;
        Post(TextFormat("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo),
                        int(m_usRBABlkAmount)));
        Post(TextFormat("m_usUBAStartNo=%d", 0));
        if (m_img_blocks > m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "Image blks exceed device blks");
        if (m_usRBAStartNo == 0)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "UBA start block is in RBA area.");
        // The product is formed in 64 bits and then capped to fit 32. Pages of 2112 bytes, 64 per
        // block and 1004 user blocks give 135708672 bytes.
        const uint64_t limit = uint64_t(m_pageBytes) * m_usRBAStartNo * m_pages_per_blk;
        const uint32_t maxBytes = uint32_t(std::min<uint64_t>(limit, 0xFFFFFFFFu));
        Post(TextFormat("Max user data size = %d bytes", int(maxBytes)));
        UserDataSizeCheck(maxBytes);
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // A block that is not listed keeps its number below the reserve. The replacements are
            // valid only after BMPBufferGenerate has filled them for this socket.
            uint32_t p = logical < m_usRBAStartNo ? logical : logical + m_usRBABlkAmount;
            for (uint32_t j = 0; j < m_bad_blk_cnt[s]; ++j)
                if (m_bad_blk_list[s][j].dwBlock == logical) p = m_bad_blk_list[s][j].dwReplacement;
            physical[s] = p;
        }
    }

    uint32_t NumBlocksProgGet() override {
        // The image is cut off where the reserve begins, so image blocks never land on replacement
        // blocks.
        return std::min(m_img_blocks, m_dev_blocks - m_usRBABlkAmount);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        // The base call receives mode by reference, so shared mode is set again afterwards. Only
        // page 0 of block 0 differs between sockets.
        mode = DATA_MODE_SHARED;
        if (block != 0 || page != 0) return;
        const uint8_t* image = data[0];
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // The merge goes into a second buffer, which leaves both the shared image page and the
            // stored map unchanged.
            std::memcpy(m_outPage[s], image, kKept);
            std::memcpy(m_outPage[s] + kKept, m_mapPage[s] + kKept, m_pageBytes - kKept);
            data[s] = m_outPage[s];
        }
    }

    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                         ImagePageInfo& info) override {
        // Calls the base version directly, so even page 0 of block 0 comes back without the map
        // merged in.
        DATA_MODE_E mode = DATA_MODE_SHARED;
        uint8_t* d[MAX_SOCKET_NUM] = {};
        BadBlockMgr::PageDataGet(block, page, mode, d, info);
        data = d[0];
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) return base;
        return BMPBufferGenerate();
    }

private:
    int BMPBufferGenerate() {
        int result = 0;
        const bool bigEndian = m_data_width == 16 && m_flashprogapi_p->DataFlagGet(8) == 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            BadBlkTable* list = m_bad_blk_list[s];
            const uint32_t n = m_bad_blk_cnt[s];
            if (n > m_blk_bad_max) {
                Post(
                    TextFormat("Reserved block array too small, too many bad blocks, need:%d "
                               "blocks on DUT%d \n",
                               int(n), s + 1));
                // A report that returns 0 makes the whole step fail. The socket is skipped either
                // way, and its replacements and map page stay as they were.
                if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) ==
                    0)
                    result = 1;
                continue;
            }
            // Looks at the first entry only, so it relies on block 0 being listed first. The map
            // is still built for this socket afterwards.
            if (n > 0 && list[0].dwBlock == 0) {
                Post(TextFormat("Block 0 for map table is bad on DUT%d.", s + 1));
                if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 0) ==
                    0)
                    result = 1;
            }
            // c counts the bad reserve blocks passed so far and carries over between entries. With
            // the reserve at 1004 and bad blocks 5, 1004 and 1006, the replacements are 1005, 1007
            // and 1008. The single inner pass needs the list in ascending order, since a step onto
            // an earlier entry would go unnoticed. Bad blocks inside the reserve get a replacement
            // too.
            uint16_t c = 0;
            for (uint32_t k = 0; k < n; ++k) {
                for (uint32_t j = 0; j < n; ++j)
                    if (m_usRBAStartNo + k + c == list[j].dwBlock) ++c;
                list[k].dwReplacement = m_usRBAStartNo + k + c;
            }
            uint8_t* page = m_mapPage[s];
            std::memset(page + kKept, 0xFF, m_pageBytes - kKept);
            // The pairs stop where the page ends.
            for (uint32_t k = 0; k < n && kKept + 4 * k + 4 <= m_pageBytes; ++k) {
                // Pair k occupies bytes 8 + 4k to 11 + 4k, bad block first, so the second pair
                // starts at byte 12.
                Put16(page + kKept + 4 * k, list[k].dwBlock, bigEndian);
                Put16(page + kKept + 4 * k + 2, list[k].dwReplacement, bigEndian);
            }
        }
        return result;
    }

    // Stores the low 16 bits only: 0x0123 becomes 01 23 with bigEndian set and 23 01 without.
    static void Put16(uint8_t* at, uint32_t v, bool bigEndian) {
        at[bigEndian ? 1 : 0] = uint8_t(v);
        at[bigEndian ? 0 : 1] = uint8_t(v >> 8);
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

    uint32_t m_usRBAStartNo;
    uint32_t m_usRBABlkAmount;
    uint32_t m_pageBytes;
    uint8_t* m_mapPage[MAX_SOCKET_NUM];
    uint8_t* m_outPage[MAX_SOCKET_NUM];
};

BB_SCHEME_REGISTER("File System style", "BBMgr_FS", 11, BBMgrFS::Construct);
