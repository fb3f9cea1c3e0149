// "Skip with BB list": the image placed by plain bad-block skipping, and the
// first two pages of logical block 0 of each socket carrying its bad blocks:
//
//   page 0   the image's page, byte 41 = the low 8 bits of the socket's
//            listed bad-block count n
//   page 1   main bytes 2e, 2e + 1 = the e-th listed bad block, high byte
//            first (e < n); every other byte, spare included, 0xFF
//
// Reads see the image's pages. Both pages are composed anew at each request,
// so a later job with another image or other devices never programs what an
// earlier one left in the buffers.
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/schemes/relocation/ImageLeftOutNote.h"
#include "lm/LM_Phapi.h"

namespace {
const char kFile[] = "BBMgr_Skip_BBList";
// Where page 0 carries the count.
constexpr uint32_t kCountAt = 41;
}  // namespace

class BBMgr_Skip_BBL : public BBMgr_SkipCore {
public:
    explicit BBMgr_Skip_BBL(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, kFile), m_pCountPage{}, m_pListPage{} {
        dbgprintf("BBMgr_Skip_BBL: ctor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_BBL>(params, 0);
    }

    ~BBMgr_Skip_BBL() override {
        dbgprintf("BBMgr_Skip_BBL: dtor\n");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_pCountPage[s]);
            m_pCountPage[s] = nullptr;
            Give(m_pListPage[s]);
            m_pListPage[s] = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (2ull * m_blk_bad_max > m_page_size)
            ErrorRaise(host_error::kSetting, 174, kFile,
                       "Too many Bad Block Number locations needed!!");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pListPage[s] != nullptr) continue;
            m_pListPage[s] = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
            if (m_pListPage[s] == nullptr)
                ErrorRaise(host_error::kSetting, 184, kFile,
                           "Allocation of Bad Block Number page Failed.");
            std::memset(m_pListPage[s], 0xFF, m_page_sz_bytes);
        }
        if (m_pages_per_blk > 1)
            ImageLeftOutNote(*this, 0, 0, 1, 1, "it holds each socket's bad-block list");
    }

    // The skip walk from the start block; a result past the device raises 40
    // at this scheme's own line, for every socket entry.
    using BBMgr_SkipCore::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                           uint32_t startBlk) override {
        SkipPlace(logical, physical, startBlk);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet()) ErrorRaise(host_error::kOutsideImage, 224, kFile, "");
        if (page >= m_pages_per_blk) ErrorRaise(host_error::kOutsideImage, 233, kFile, "");
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block != 0 || page > 1) return;
        const uint8_t* image = data[0];
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            data[s] = page == 0 ? CountPageCompose(s, image) : ListPageCompose(s);
        }
    }

private:
    uint8_t* CountPageCompose(int s, const uint8_t* image) {
        if (m_pCountPage[s] == nullptr) {
            m_pCountPage[s] = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
            if (m_pCountPage[s] == nullptr)
                ErrorRaise(host_error::kSetting, 249, kFile,
                           "Allocation of Bad struct page Failed.");
        }
        uint8_t* page = m_pCountPage[s];
        std::memcpy(page, image, m_page_sz_bytes);
        if (kCountAt < m_page_sz_bytes) page[kCountAt] = uint8_t(m_bad_blk_cnt[s]);
        return page;
    }

    uint8_t* ListPageCompose(int s) {
        uint8_t* page = m_pListPage[s];
        std::memset(page, 0xFF, m_page_sz_bytes);
        // The list never reaches past the main area.
        uint32_t n = m_bad_blk_cnt[s];
        if (n > m_mainarea_sz_bytes / 2) n = m_mainarea_sz_bytes / 2;
        for (uint32_t e = 0; e < n; ++e) {
            const uint32_t b = m_bad_blk_list[s][e].dwBlock;
            page[2 * e] = uint8_t(b >> 8);
            page[2 * e + 1] = uint8_t(b);
        }
        return page;
    }

    void Give(void* p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
    }

    uint8_t* m_pCountPage[MAX_SOCKET_NUM];  // page 0 of block 0
    uint8_t* m_pListPage[MAX_SOCKET_NUM];   // page 1 of block 0
};

BB_SCHEME_REGISTER("Skip with BB list", "BBMgr_Skip_BBList", 101, BBMgr_Skip_BBL::Construct);
