// BBMgr_TI_XL_FFX3 ("TI X-Loader and FFX3.0"): two boot images, each from
// its start block skipping the socket's bad blocks (the blocks of its
// region it does not need are padding and are not programmed), then a
// file-system region from its start block up to the RBA at the top of the
// device, laid out as FlashFX 3.0 with the pair and replacement walk of the
// 6-byte-code layout over the region's bad blocks. The block-map page
// describes the region: its user blocks and reserve as the FTL counts them,
// and each replacement entry as the replaced block's number in the region
// with odd parity in bit 31.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/ftl/FlashFxBmp.h"
#include "lm/LM_Phapi.h"

namespace {
const char kFile[] = "BBMgr_TI_XL_FFX3";
}  // namespace

class BBMgr_TI_XL_FFX3 : public FlashFxBmpFrame {
public:
    BBMgr_TI_XL_FFX3(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                     uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                     FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                     uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                     uint32_t dev_avail_size, uint32_t bbmark_offset)
        : FlashFxBmpFrame(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                          flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                          die_data_end, dev_avail_size, bbmark_offset),
          m_dwBlockMap{},
          m_dwImage1Padding(0),
          m_dwImage2Padding(0),
          m_dwImage1Start(0),
          m_dwImage2Start(0),
          m_dwFSStart(0),
          m_dwImage1Size(0),
          m_dwImage2Size(0),
          m_pszPartSetting{
              "TI Parition: 1st Image Start Block", "TI Partition: 2nd Image Start Block",
              "TI Partition: FS Image Start Block", "TI Partition: 1st Image Code Size (blocks)",
              "TI Partition: 2nd Image Code Size (blocks)"} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_TI_XL_FFX3>(params);
    }
    ~BBMgr_TI_XL_FFX3() override {
        dbgprintf("BBMgr_TI_XL_FFX3: dtor\n");
        for (uint32_t*& m : m_dwBlockMap) {
            if (m != nullptr) m_flashprogapi_p->MemFree(m);
            m = nullptr;
        }
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    int BMPBufferGenerate() override;
    void MapBlocks();

    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint32_t m_dwImage1Padding;
    uint32_t m_dwImage2Padding;
    uint32_t m_dwImage1Start;
    uint32_t m_dwImage2Start;
    uint32_t m_dwFSStart;
    uint32_t m_dwImage1Size;
    uint32_t m_dwImage2Size;
    const char* m_pszPartSetting[5];

private:
    [[noreturn]] void Refuse(const char* setting, uint16_t line) {
        char text[96];
        std::snprintf(text, sizeof text, "Unexpected setting for BB: %s", setting);
        ErrorRaise(host_error::kSetting, line, kFile, text);
    }
    uint32_t BadIn(uint32_t s, uint32_t from, uint32_t to) const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            const uint32_t b = m_bad_blk_list[s][i].dwBlock;
            if (b >= from && b < to) ++n;
        }
        return n;
    }
};

BB_SCHEME_REGISTER("TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3", 141, BBMgr_TI_XL_FFX3::Construct);

void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    // The layout value each setting of m_pszPartSetting gives, in the same
    // order, and the value it keeps when the job does not give the setting.
    struct PartSetting {
        uint32_t* member;
        uint32_t fallback;
    };
    const PartSetting settings[5] = {
        {.member = &m_dwImage1Start, .fallback = 0}, {.member = &m_dwImage2Start, .fallback = 53},
        {.member = &m_dwFSStart, .fallback = 165},   {.member = &m_dwImage1Size, .fallback = 52},
        {.member = &m_dwImage2Size, .fallback = 56},
    };
    for (int i = 0; i < 5; ++i) {
        uint32_t* const member = settings[i].member;
        *member = settings[i].fallback;
        uint32_t v = 0;
        if (m_flashprogapi_p->SFValueGet(m_pszPartSetting[i], &v)) *member = v;
    }
    char text[96];
    std::snprintf(text, sizeof text, "1st ptn, start at blk #%d, total #%d blks\n",
                  int(m_dwImage1Start), int(m_dwImage1Size));
    m_flashprogapi_p->EvtLogPost(text);
    std::snprintf(text, sizeof text, "2nd ptn, start at blk #%d, total #%d blks\n",
                  int(m_dwImage2Start), int(m_dwImage2Size));
    m_flashprogapi_p->EvtLogPost(text);
    std::snprintf(text, sizeof text, "FFX ptn, start at blk #%d\n", int(m_dwFSStart));
    m_flashprogapi_p->EvtLogPost(text);
    if (!(m_dwImage1Start < m_dwImage2Start && m_dwImage2Start < m_dwFSStart))
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "Image 1 followed by 2 then File System");
    // Each image fits its region, and the file system starts below the RBA.
    if (uint64_t(m_dwImage1Start) + m_dwImage1Size > m_dwImage2Start)
        Refuse(m_pszPartSetting[3], __LINE__);
    if (uint64_t(m_dwImage2Start) + m_dwImage2Size > m_dwFSStart)
        Refuse(m_pszPartSetting[4], __LINE__);
    if (uint64_t(m_dwFSStart) + m_blk_bad_max + 2 > m_dev_blocks)
        Refuse(m_pszPartSetting[2], __LINE__);
    m_dwImage1Padding = m_dwImage2Start - m_dwImage1Start - m_dwImage1Size;
    m_dwImage2Padding = m_dwFSStart - m_dwImage2Start - m_dwImage2Size;
    for (uint32_t*& m : m_dwBlockMap) {
        if (m == nullptr) m = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks * 4));
        if (m == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "No enough memory for the block maps");
    }
    for (uint32_t j = m_dwImage1Start + m_dwImage1Size; j < m_dwImage2Start; ++j)
        m_flashprogapi_p->BlockFlagSet(1, j, 0);
    for (uint32_t j = m_dwImage2Start + m_dwImage2Size; j < m_dwFSStart; ++j)
        m_flashprogapi_p->BlockFlagSet(1, j, 0);
    AreaSetUp(kFile);
}

int BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    const int first = BadBlockMgr::BadBlocksReadNotify();
    if (first != 0) return first;
    bool ended = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Image 2's first block counts against image 2's padding; the
        // blocks below image 1 have no padding at all.
        const uint32_t n0 = BadIn(s, 0, m_dwImage1Start);
        const uint32_t n1 = BadIn(s, 0, m_dwImage2Start);
        const uint32_t n2 = BadIn(s, m_dwImage2Start, m_dwFSStart);
        char text[128];
        text[0] = '\0';
        if (n1 > m_dwImage1Padding) {
            std::snprintf(
                text, sizeof text,
                "There are too many bad blocks in Image 1 on the device need:%d blocks of "
                "padding on DUT%d \n",
                int(n1), int(4 - s));
        } else if (n2 > m_dwImage2Padding) {
            std::snprintf(
                text, sizeof text,
                "There are too many bad blocks in Image 2 on the device need:%d blocks of "
                "padding on DUT%d \n",
                int(n2), int(4 - s));
        } else if (n0 > 0) {
            std::snprintf(text, sizeof text,
                          "There are bad blocks before Image 1 on the device need:%d blocks of "
                          "padding on DUT%d \n",
                          int(n0), int(4 - s));
        }
        if (text[0] != '\0' && !SocketFail(s, text)) ended = true;
    }
    if (ended) return 1;
    MapBlocks();
    return BMPBufferGenerate();
}

void BBMgr_TI_XL_FFX3::MapBlocks() {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        uint64_t cursor = 0;
        auto walk = [&](uint32_t logical) {
            while (cursor < m_dev_blocks && IsListedBad(s, uint32_t(cursor))) ++cursor;
            map[logical] = cursor < m_dev_blocks ? uint32_t(cursor) : flashfx::kNoBlock;
            ++cursor;
        };
        const uint32_t fs = std::min(m_dwFSStart, m_dev_blocks);
        for (uint32_t l = 0; l < fs; ++l) {
            if (l == m_dwImage1Start) cursor = m_dwImage1Start;
            if (l == m_dwImage2Start) cursor = m_dwImage2Start;
            const bool image1 = l >= m_dwImage1Start && l < m_dwImage1Start + m_dwImage1Size;
            const bool image2 = l >= m_dwImage2Start && l < m_dwImage2Start + m_dwImage2Size;
            if (l < m_dwImage1Start || image1 || image2)
                walk(l);
            else
                map[l] = 0;
        }
    }
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (logical < m_dwFSStart) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = m_dwBlockMap[s] != nullptr && logical < m_dev_blocks
                              ? m_dwBlockMap[s][logical]
                              : flashfx::kNoBlock;
        return;
    }
    FlashFxBmpFrame::BlockNumTranslate(logical, physical);
}

int BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
    const uint32_t n = MapEntries();
    std::vector<uint32_t> map(std::max<uint32_t>(1024, n));
    int result = 0;
    // The header describes the file-system region.
    const uint32_t f = m_dev_blocks - m_dwFSStart, r = (3 * f) >> 7, u = f - r;
    flashfx::BmpHeader h{};
    uint32_t start = u;
    ecc::InsertParityBit(start, 1, 31);
    h.rbaStartWord = start;
    uint16_t size = uint16_t(m_page_size * m_pages_per_blk);
    ecc::InsertParityBit(size, 1, 15);
    h.blockSizeWord = size;
    h.pageSize = m_mainarea_sz_bytes <= 512 ? 512 : 2048;
    uint16_t reserve = uint16_t(r);
    ecc::InsertParityBit(reserve, 1, 15);
    h.rbaSizeWord = reserve;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::fill(map.begin(), map.end(), flashfx::kMapFree);
        // The counts first: a socket with more bad blocks than the RBA
        // takes fails with their text before the walk is bounded.
        bool failed = false;
        if (!CountChecks(s, &failed)) result = 1;
        if (failed) {
            SocketLeftOut(s);
            continue;
        }
        uint32_t k = 0, b = 2, need = 0;
        bool built = TopPairWalk(s, map.data(), uint32_t(map.size()), &k, &b);
        if (!built) need = m_usRBABlkAmount + 1;
        if (built)
            built = ReplacementWalk(s, map.data(), uint32_t(map.size()), &k, b, m_dwFSStart, true,
                                    &need);
        if (!built) {
            if (!RbaTooSmall(s, need)) result = 1;
            SocketLeftOut(s);
            continue;
        }
        BmpPagesCompose(s, h, map.data());
    }
    return result;
}
