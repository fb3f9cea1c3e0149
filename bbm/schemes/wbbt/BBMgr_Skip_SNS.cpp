// BBMgr_Skip_SNS: the skip placement for images laid out in 1056-byte
// sectors (1024 data bytes, 32 spare bytes). Up to eight SN ranges of the
// image ("SNS Partition n Start" / "SNS Partition n Size", in main-area
// words) hold data that may change before programming; every page of a
// range that is not blank gets its sectors' BCH-12 parity computed again
// from its data just before it is programmed: spare bytes 0..8 and 30..31
// of each sector 0xFF, the 21 parity bytes of the data and spare bytes
// 0..8 at spare bytes 9..29. Every other page is the image's.
#include <cstdio>
#include <cstring>
#include <string>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_Skip_SNS";
constexpr uint32_t kRanges = 8;
constexpr uint32_t kNotUsed = 0xFFFFFFFFu;
constexpr uint32_t kSectorData = 1024;
constexpr uint32_t kSectorBytes = 1056;
constexpr uint32_t kSectorSpare = kSectorBytes - kSectorData;

}  // namespace

class BBMgr_Skip_SNS : public BBMgr_Skip {
public:
    struct SnRange {
        uint32_t StartBlock;
        uint32_t EndBlock;
        uint32_t StartPage;
        uint32_t EndPage;
    };

    explicit BBMgr_Skip_SNS(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          m_pPageBuf(nullptr),
          m_pBlankPage(nullptr),
          m_iBchN(0),
          m_iBchK(0),
          m_dwSnStart{},
          m_dwSnSize{},
          SnUpdateinfo{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_SNS>(params, 0);
    }
    ~BBMgr_Skip_SNS() override {
        dbgprintf("BBMgr_Skip: dtor\n");
        for (uint8_t** p : {&m_pPageBuf, &m_pBlankPage}) {
            if (*p != nullptr) m_flashprogapi_p->MemFree(*p);
            *p = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // The page must hold its sectors whole.
        const uint32_t sectors = Sectors();
        if (uint64_t(sectors) * kSectorBytes > m_page_sz_bytes) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Unexpected setting for BB: a page of %u bytes cannot hold %u sectors of "
                          "%u bytes",
                          unsigned(m_page_sz_bytes), unsigned(sectors), unsigned(kSectorBytes));
            ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
        }
        for (uint32_t i = 0; i < kRanges; ++i) {
            m_szStartSetting[i] = "SNS Partition " + std::to_string(i + 1) + " Start";
            m_szSizeSetting[i] = "SNS Partition " + std::to_string(i + 1) + " Size";
        }
        const uint64_t w = m_page_size;
        const uint64_t wb = w * m_pages_per_blk;
        for (uint32_t i = 0; i < kRanges; ++i) {
            SFValueGetPrivate(m_szStartSetting[i].c_str(), &m_dwSnStart[i], __LINE__, kFile);
            SFValueGetPrivate(m_szSizeSetting[i].c_str(), &m_dwSnSize[i], __LINE__, kFile);
            SnRange& r = SnUpdateinfo[i];
            const uint32_t start = m_dwSnStart[i];
            const uint32_t size = m_dwSnSize[i];
            if (start == kNotUsed || size > m_page_size || size == 0 || wb == 0) {
                r = {kNotUsed, kNotUsed, kNotUsed, kNotUsed};
            } else {
                // The range covers the words start .. start + size - 1.
                const uint64_t last = uint64_t(start) + size - 1;
                r.StartBlock = uint32_t(start / wb);
                r.StartPage = uint32_t((start % wb) / w);
                r.EndBlock = uint32_t(last / wb);
                r.EndPage = uint32_t((last % wb) / w);
            }
            dbgprintf("SnUpdateinfo[%d].StartBlock = %X\n", int(i), unsigned(r.StartBlock));
            dbgprintf("SnUpdateinfo[%d].EndBlock = %X\n", int(i), unsigned(r.EndBlock));
            dbgprintf("SnUpdateinfo[%d].StartPage = %X\n", int(i), unsigned(r.StartPage));
            dbgprintf("SnUpdateinfo[%d].EndPage = %X\n", int(i), unsigned(r.EndPage));
        }
        m_flashprogapi_p->BlockFlagsUpdate();
        for (uint8_t** p : {&m_pPageBuf, &m_pBlankPage}) {
            if (*p != nullptr) continue;
            *p = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
            if (*p == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "No enough memory for the page buffers");
            std::memset(*p, 0xFF, m_page_sz_bytes);
        }
    }

    uint32_t NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (data[0] == nullptr || m_pPageBuf == nullptr || !InSomeRange(block, page)) return;
        if (std::memcmp(data[0], m_pBlankPage, m_page_sz_bytes) == 0) {
            for (const SnRange& r : SnUpdateinfo)
                if (r.StartBlock == r.EndBlock && r.StartBlock == block)
                    dbgprintf("SN Data is blank : block = %d, page = %d\n", int(block), int(page));
            return;
        }
        dbgprintf("update ECC : block = %d, page = %d\n", int(block), int(page));
        std::memcpy(m_pPageBuf, data[0], m_page_sz_bytes);
        SetSpareAreaValues(m_pPageBuf);
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPageBuf;
    }

    // Every sector of the page: spare 0xFF, then its parity.
    void SetSpareAreaValues(uint8_t* page) {
        for (uint32_t i = 0; i < Sectors(); ++i) {
            uint8_t* sector = page + i * kSectorBytes;
            std::memset(sector + kSectorData, 0xFF, kSectorSpare);
            iGenBch(sector, sector + kSectorData);
        }
    }
    // One sector's parity: the data and spare bytes 0..8 give spare bytes 9..29.
    void iGenBch(const uint8_t* data, uint8_t* spare) {
        m_iBchN = 8432;
        m_iBchK = 8264;
        ::iGenBch(data, spare);
    }

    uint8_t* m_pPageBuf;
    uint8_t* m_pBlankPage;
    int32_t m_iBchN;
    int32_t m_iBchK;
    std::string m_szStartSetting[kRanges];
    std::string m_szSizeSetting[kRanges];
    uint32_t m_dwSnStart[kRanges];
    uint32_t m_dwSnSize[kRanges];
    SnRange SnUpdateinfo[kRanges];

private:
    uint32_t Sectors() const {
        const uint32_t main = m_dev_word_size * m_page_size;
        return (main + kSectorData - 1) / kSectorData;
    }

    bool InSomeRange(uint32_t block, uint32_t page) const {
        for (const SnRange& r : SnUpdateinfo) {
            if (r.StartBlock == kNotUsed || block < r.StartBlock || block > r.EndBlock) continue;
            if (r.StartBlock == r.EndBlock) {
                if (page >= r.StartPage && page <= r.EndPage) return true;
            } else if (block == r.StartBlock) {
                if (page >= r.StartPage) return true;
            } else if (block == r.EndBlock) {
                if (page <= r.EndPage) return true;
            } else {
                return true;
            }
        }
        return false;
    }
};

BB_SCHEME_REGISTER("Skip SNS", "BBMgr_Skip_SNS", 269, BBMgr_Skip_SNS::Construct);
