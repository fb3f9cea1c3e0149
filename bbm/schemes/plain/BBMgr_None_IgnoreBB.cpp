// "None_IgnoreBB": block n goes to block n in every socket, and a block that
// is bad in a socket is left unprogrammed in that socket only. No socket is
// ever failed for its bad blocks; the event log names the image blocks with
// data that a socket so leaves out.
#include <vector>

#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_None_IgnoreBB";
}

class BBMgr_None_IgnoreBB : public BadBlockMgr {
public:
    BBMgr_None_IgnoreBB(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS), m_dwBlockMap{} {
        uint32_t value = 0;
        if (m_flashprogapi_p != nullptr &&
            m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &value) && value == 1) {
            if (m_page_size != 2048)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "Invalid setting for \"BB Marker Offset\"");
            m_bbmark_offset = 48;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_None_IgnoreBB>(params, 0);
    }

    // The base Initialize, then one map of m_dev_blocks entries per socket.
    void Initialize() override {
        BadBlockMgr::Initialize();
        for (auto& map : m_dwBlockMap) {
            if (map != nullptr) continue;
            void* mem = m_flashprogapi_p->MemAlloc(m_dev_blocks * uint32_t(sizeof(uint32_t)));
            if (mem == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "No enough memory for the block maps");
            map = static_cast<uint32_t*>(mem);
            // Block for block until a scan says otherwise.
            for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
        }
    }

    // Every block to itself, a listed bad block to 0; no checks, never fails.
    int BadBlocksReadNotify() override {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint32_t* map = m_dwBlockMap[s];
            if (map == nullptr) continue;
            for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
            for (uint32_t i = 0; i < m_bad_blk_cnt[s] && i <= m_blk_bad_max; ++i) {
                const uint32_t b = m_bad_blk_list[s][i].dwBlock;
                if (b < m_dev_blocks) map[b] = 0;
            }
            // The re-check at power-down reads the devices this job has written.
            if (m_recheck_scan) continue;
            DataLeftOutPost(
                *this, 1, NumBlocksProgGet(), [map](uint32_t b) { return map[b] == 0; },
                "bad blocks, left unprogrammed on this socket", int(s));
        }
        return 0;
    }

    // Block 0 is programmed in every socket, bad or not, so the algorithm
    // treats it as good: it is erased like the others and its mark is not
    // looked for again at power-down.
    int ReportBackBadBlock(uint8_t* badBlockMap) override {
        if (badBlockMap != nullptr) badBlockMap[0] = 0;
        return 0;
    }

    // A logical block beyond the device (the read count is the image's) has
    // no map entry: it names itself, which lies off the device.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = (logical < m_dev_blocks && m_dwBlockMap[s] != nullptr)
                              ? m_dwBlockMap[s][logical]
                              : logical;
    }

    uint32_t NumBlocksProgGet() override {
        return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }

    // The image page, withheld from every socket in which the block is bad
    // (block 0 is never withheld).
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block == 0 || block >= m_dev_blocks) return;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_dwBlockMap[s] == nullptr || m_dwBlockMap[s][block] != 0) continue;
            mode = DATA_MODE_PER_SKT;
            data[s] = nullptr;
            if (page == 0)
                dbgprintf("   Drop Block %d, Skt %d\n", int(block), int(SocketNumChange(s + 1)));
        }
    }

    ~BBMgr_None_IgnoreBB() override {
        dbgprintf("BBMgr_None: dtor\n");
        for (auto& map : m_dwBlockMap) {
            if (map != nullptr) m_flashprogapi_p->MemFree(map);
            map = nullptr;
        }
    }

    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
};

BB_SCHEME_REGISTER("None_IgnoreBB", kFile, 273, BBMgr_None_IgnoreBB::Construct);
