// "BBM Mixed MM2012" (287): the fixed layout a boot ROM and its system
// software expect at the start of the device.
//
// - block 0: its last page holds the socket's partition-table page;
// - blocks 1 to 3: three boot-loader copies, page 0 of each a 512-byte boot
//   header, pages 1 to 63 the image's pages 0 to 62 of that block;
// - a RAW persistence area of three consecutive good blocks at or after its
//   configured block; its first logical block carries the partition-table
//   page in page 0 and nothing else;
// - RSC partitions in windows of 25 blocks and ARM DSP instances in windows
//   of 80 blocks, bad blocks skipped inside each window;
// - every other block block for block; the last R blocks never programmed.
//
// The partitions come from 256 attribute settings whose top byte names the
// class and index of each entry, with per-entry start block, start page and
// size settings. Per socket the scheme keeps a logical-to-physical map and
// the partition-table page; the boot headers are shared by all sockets.
//
// A socket whose own bad blocks leave an area without room (the RAW area
// pushed onto RSC partition 0, a partition's end pushed out of its window)
// fails alone with the area's text; the others go on. A window's walk past
// the device's end leaves that block out on the socket, which fails only
// when the host programs data there.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/ImageBlockProbe.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_Mixed_MM2012";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kAttributes = 256;
constexpr uint32_t kBootCopies = 3;
constexpr uint32_t kDspMax = 2;   // instance slots of the partition-table page
constexpr uint32_t kRscMax = 48;  // attribute top bytes 0x40 .. 0x6F
constexpr uint32_t kRscWindow = 25;
constexpr uint32_t kDspWindow = 80;
constexpr uint32_t kHeaderWords = 128;
constexpr uint32_t kTableBytes = 2048;  // the partition-table page's fields end at 2047
constexpr char kNoMemory[] = "No Enough memory allocated\n";

// One entry of a class: its three settings and what follows from them.
struct MmPart {
    uint32_t startBlk;
    uint32_t startPage;
    uint32_t sizeByte;
    uint32_t pages;   // sizeByte / main bytes, rounded up
    uint32_t endBlk;  // startBlk + pages / pages per block, rounded up
    uint32_t attr;    // attribute bits 0..23 (RSC partitions)
    uint32_t number;  // the attribute's own number (1..256)
    bool used;
};

// The configuration read from the settings, kept in host memory.
struct MmConfig {
    uint32_t attr[kAttributes];
    MmPart boot[kBootCopies];
    MmPart rsc[kRscMax];
    MmPart comp[kRscMax];
    MmPart dsp1[16];
    MmPart dsp2[16];
    uint32_t checksum[kDspMax];
    uint32_t nBoot, nRsc, nComp, nDsp1, nDsp2, nRaw;
    uint32_t rawStartBlk;
};

// Boot header words 8 to 19 of versions 0, 1 and 2.
constexpr uint32_t kHeaderTail[3][12] = {
    {0x0104886C, 0x00000700, 0x00800000, 0x00000080, 0x12923252, 0x000A0006, 0x1F20011F, 0x02F25F13,
     0x0000C621, 0x00000759, 0x10912A0A, 0x00090005},
    {0x0104886C, 0x00000700, 0x00800000, 0x00000080, 0x12923252, 0x000A0006, 0x1F300016, 0x03F27F13,
     0x0001C621, 0x000007DF, 0x10912A0A, 0x00090005},
    {0x01080840, 0x00000200, 0x00800000, 0x00000080, 0x12923252, 0x000A0006, 0x1F200119, 0x02F24F22,
     0x0000C621, 0x00000759, 0x0A492189, 0x00070004},
};

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

class BBMgr_Mixed_MM2012 : public BadBlockMgr {
public:
    explicit BBMgr_Mixed_MM2012(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
          m_dwReservedBlocks(16),
          m_dwBootHeader(nullptr),
          m_pBootPageBuf{},
          m_dwBlockMap{},
          m_dwBootHeaderVersion(0),
          m_dwStartBootAddr(0),
          m_dwBootHeaderWords(kHeaderWords),
          m_pRawRecord{},
          m_startRaw{},
          m_endRaw{},
          m_dwDSPAreaEnd{},
          m_dwLastBlock{},
          m_pPartPageBuf{},
          m_dwRawStartBlk(0),
          m_cfg(nullptr),
          m_failed{} {}

    ~BBMgr_Mixed_MM2012() override {
        dbgprintf("BBMgr_Mixed_MM2012: dtor\n");
        Give(m_dwBootHeader);
        for (uint8_t*& p : m_pBootPageBuf) Give(p);
        for (uint32_t*& p : m_dwBlockMap) Give(p);
        for (uint8_t*& p : m_pPartPageBuf) Give(p);
        Give(m_cfg);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Mixed_MM2012>(params, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_cfg == nullptr) {
            void* p = m_flashprogapi_p->MemAlloc(sizeof(MmConfig));
            if (p == nullptr) ErrorRaise(host_error::kSetting, __LINE__, kFile, kNoMemory);
            m_cfg = new (p) MmConfig;
        }
        SettingsRead();
        if (m_spare_sz_bytes != 64 || m_mainarea_sz_bytes < kTableBytes)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Only Large page devices supportted by this BBM now");
        if (m_dwReservedBlocks > m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "the value of 'MON: Number of Reserved blocks' is over range!");
        if (4ull * m_dwReservedBlocks + 4 >= m_mainarea_sz_bytes)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "No Enough space for the BB table\n");
        dbgprintf("Number of Reserved blocks=#%d\n", int(m_dwReservedBlocks));
        WindowsCheck();
        for (uint32_t b = m_dev_blocks - m_dwReservedBlocks; b < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        m_flashprogapi_p->BlockFlagsUpdate();
        if (m_dwBootHeader == nullptr)
            m_dwBootHeader = static_cast<uint32_t*>(Take(4 * kBootCopies * kHeaderWords));
        for (uint8_t*& p : m_pBootPageBuf)
            if (p == nullptr) p = static_cast<uint8_t*>(Take(m_page_sz_bytes));
        for (uint8_t*& p : m_pPartPageBuf) {
            if (p == nullptr) p = static_cast<uint8_t*>(Take(m_page_sz_bytes));
            std::memset(p, 0xFF, m_page_sz_bytes);
        }
        for (uint32_t*& p : m_dwBlockMap) {
            if (p == nullptr) p = static_cast<uint32_t*>(Take(4 * m_dev_blocks));
            std::fill(p, p + m_dev_blocks, kNone);
        }
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) return base;
        int result = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_failed[s] = false;
            const BadBlkTable* list = m_bad_blk_list[s];
            const uint32_t n = m_bad_blk_cnt[s];
            std::string text;
            if (n > m_dwReservedBlocks) {
                text = TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                  int(n), int(SocketNumChange(uint32_t(s) + 1)),
                                  int(m_dwReservedBlocks));
            } else if (n >= 3 && list[0].dwBlock == 1 && list[1].dwBlock == 2 &&
                       list[2].dwBlock == 3) {
                text = "All three bootloader block are bad. Bad device \n";
            }
            if (text.empty()) continue;
            m_flashprogapi_p->EvtLogPost(text.c_str());
            m_failed[s] = true;
            std::memset(m_pPartPageBuf[s], 0xFF, m_page_sz_bytes);
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0)
                result = 1;
        }
        if (result == 0) {
            if (MapBlocks() != 0) result = 1;
            if (PlacementCheck() != 0) result = 1;
        }
        BootHeadersBuild();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (!m_failed[s]) PartitionPageBuild(s);
        return result;
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = m_dwBlockMap[s] != nullptr && logical < m_dev_blocks
                              ? m_dwBlockMap[s][logical]
                              : kNone;
    }

    uint32_t NumBlocksProgGet() override {
        return std::min(m_img_blocks, m_dev_blocks - m_dwReservedBlocks);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t b, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override {
        if (b >= NumBlocksProgGet() || page >= m_pages_per_blk)
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(b, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (InImageWindow(b)) return;
        if (b == 0) {
            if (page + 1 == m_pages_per_blk) {
                mode = DATA_MODE_PER_SKT;
                for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPartPageBuf[s];
            } else {
                for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            }
        } else if (b <= kBootCopies) {
            uint8_t* image = nullptr;
            if (page != 0) {
                DATA_MODE_E m = DATA_MODE_SHARED;
                uint8_t* d[MAX_SOCKET_NUM] = {};
                BadBlockMgr::PageDataGet(b, page - 1, m, d, info);
                image = d[0];
            }
            mode = DATA_MODE_PER_SKT;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                if (m_dwBlockMap[s][b] == kNone)
                    data[s] = nullptr;
                else
                    data[s] = page == 0 ? m_pBootPageBuf[b - 1] : image;
            }
        } else if (b == m_dwRawStartBlk) {
            if (page == 0) {
                mode = DATA_MODE_PER_SKT;
                for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPartPageBuf[s];
            } else {
                for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            }
        }
    }

    bool BBMDisturbBlankCheck() override { return true; }

    // ---- Members ------------------------------------------------------------------
    uint32_t m_dwReservedBlocks;
    uint32_t* m_dwBootHeader;  // three headers of m_dwBootHeaderWords words
    uint8_t* m_pBootPageBuf[kBootCopies];
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint32_t m_dwBootHeaderVersion;
    uint32_t m_dwStartBootAddr;
    uint32_t m_dwBootHeaderWords;
    uint32_t m_pRawRecord[MAX_SOCKET_NUM][4];
    uint32_t m_startRaw[MAX_SOCKET_NUM];
    uint32_t m_endRaw[MAX_SOCKET_NUM];
    uint32_t m_dwDSPAreaEnd[MAX_SOCKET_NUM];
    uint32_t m_dwLastBlock[MAX_SOCKET_NUM];
    uint8_t* m_pPartPageBuf[MAX_SOCKET_NUM];
    uint32_t m_dwRawStartBlk;

private:
    MmConfig* m_cfg;
    bool m_failed[MAX_SOCKET_NUM];  // failed by the bad-block checks of this scan

    void* Take(uint64_t bytes) {
        void* p = bytes <= 0xFFFFFFFFu ? m_flashprogapi_p->MemAlloc(uint32_t(bytes)) : nullptr;
        if (p == nullptr) ErrorRaise(host_error::kSetting, __LINE__, kFile, kNoMemory);
        return p;
    }
    template <class T>
    void Give(T*& p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
    [[noreturn]] void Refuse(const std::string& what) const {
        const std::string text = "Unexpected setting for BB: " + what;
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text.c_str());
    }
    static std::string Name(uint32_t number, const char* what) {
        return TextFormat("MM2012 Partition %u %s", number, what);
    }
    uint32_t Required(const std::string& name) {
        uint32_t v = 0;
        SFValueGetPrivate(name.c_str(), &v, __LINE__, kFile);
        return v;
    }

    // Reads the three settings of an entry; a start block beyond the device
    // is refused with the class's text.
    void PartRead(MmPart& p, uint32_t number, const char* overText) {
        if (p.used) Refuse(Name(number, "Attribute"));
        p.used = true;
        p.number = number;
        p.startBlk = Required(Name(number, "StartBlk"));
        if (overText != nullptr && p.startBlk > m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, overText);
        p.startPage = Required(Name(number, "StartPage"));
        p.sizeByte = Required(Name(number, "SizeByte"));
        p.pages = uint32_t((uint64_t(p.sizeByte) + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes);
        p.endBlk = uint32_t(std::min<uint64_t>(
            uint64_t(p.startBlk) + (uint64_t(p.pages) + m_pages_per_blk - 1) / m_pages_per_blk,
            kNone));
    }

    void SettingsRead() {
        MmConfig& c = *m_cfg;
        std::memset(&c, 0, sizeof c);
        for (uint32_t i = 0; i < kAttributes; ++i) c.attr[i] = Required(Name(i + 1, "Attribute"));
        constexpr const char* kOver = "Partition start block over the device size\n";
        for (uint32_t i = 0; i < kAttributes; ++i) {
            const uint32_t a = c.attr[i], k = a >> 24, number = i + 1;
            if (a == kNone) break;
            if (k >= 0x20 && k <= 0x2F) {
                if (k - 0x20 >= kBootCopies) Refuse(Name(number, "Attribute"));
                PartRead(c.boot[k - 0x20], number, kOver);
                ++c.nBoot;
            } else if (k == 0x30) {
                if (c.nRaw++ != 0) Refuse(Name(number, "Attribute"));
                c.rawStartBlk = Required(Name(number, "StartBlk"));
                if (c.rawStartBlk > m_dev_blocks)
                    ErrorRaise(host_error::kSetting, __LINE__, kFile,
                               "Partition RAW start block over the device size\n");
            } else if (k >= 0x40 && k <= 0x6F) {
                PartRead(c.rsc[k - 0x40], number,
                         "Partition RSC start block over the device size\n");
                c.rsc[k - 0x40].attr = a & 0x00FFFFFFu;
                ++c.nRsc;
            } else if (k >= 0x70 && k <= 0x9F) {
                PartRead(c.comp[k - 0x70], number, nullptr);
                ++c.nComp;
            } else if (k >= 0xA0 && k <= 0xAF) {
                if (k - 0xA0 >= kDspMax) Refuse(Name(number, "Attribute"));
                PartRead(c.dsp1[k - 0xA0], number, kOver);
                ++c.nDsp1;
            } else if (k >= 0xB0 && k <= 0xBF) {
                if (k - 0xB0 >= kDspMax) Refuse(Name(number, "Attribute"));
                PartRead(c.dsp2[k - 0xB0], number, kOver);
                ++c.nDsp2;
            }
        }
        // The layout: three boot copies, one RAW area, RSC partitions and
        // ARM DSP instances numbered from 0, each with its second record.
        if (c.nBoot != kBootCopies) Refuse("MM2012 Partition Attribute: three boot-loader copies");
        if (c.nRaw != 1) Refuse("MM2012 Partition Attribute: one RAW persistence area");
        if (c.nRsc == 0 || c.nDsp1 == 0)
            Refuse("MM2012 Partition Attribute: at least one RSC partition and ARM DSP instance");
        for (uint32_t i = 0; i < c.nRsc; ++i)
            if (!c.rsc[i].used || !c.comp[i].used)
                Refuse(TextFormat("MM2012 Partition Attribute: RSC partition %u", i));
        for (uint32_t i = 0; i < c.nDsp1; ++i)
            if (!c.dsp1[i].used || !c.dsp2[i].used)
                Refuse(TextFormat("MM2012 Partition Attribute: ARM DSP instance %u", i));
        m_dwRawStartBlk = c.rawStartBlk;

        uint32_t r = 0;
        if (m_flashprogapi_p->SFValueGet("MON: Number of Reserved blocks", &r) == 0)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Missed Special Feature 'MON: Number of Reserved blocks'");
        m_dwReservedBlocks = r;
        m_dwBootHeaderVersion = 0;
        m_flashprogapi_p->SFValueGet("bootHeaderVersion", &m_dwBootHeaderVersion);
        m_dwStartBootAddr = 0;
        m_flashprogapi_p->SFValueGet("StartBootAddr", &m_dwStartBootAddr);
        for (uint32_t i = 0; i < c.nDsp1; ++i)
            c.checksum[i] = Required(TextFormat("ARMDSP Checksum %u ", i));
    }

    // Each window must lie inside the device, with its end block (one past
    // the partition) inside the window's map, and the RAW area's three blocks
    // inside the device.
    void WindowsCheck() {
        const MmConfig& c = *m_cfg;
        const uint64_t d = m_dev_blocks;
        if (uint64_t(c.rawStartBlk) + 2 >= d) Refuse("MM2012 Partition StartBlk of the RAW area");
        auto window = [&](const MmPart& first, const MmPart& last, uint32_t size) {
            if (first.startBlk >= d) return;
            if (uint64_t(first.startBlk) + size >= d) Refuse(Name(first.number, "StartBlk"));
            if (last.endBlk > uint64_t(first.startBlk) + size || last.endBlk < first.startBlk)
                Refuse(Name(last.number, "SizeByte"));
        };
        for (uint32_t i = 0; i < c.nRsc; ++i) window(c.rsc[i], c.rsc[i], kRscWindow);
        for (uint32_t i = 0; i < c.nDsp1; ++i) window(c.dsp1[i], c.dsp2[i], kDspWindow);
    }

    // Nonzero when the host answered a socket's failure with "end".
    int MapBlocks() {
        const MmConfig& c = *m_cfg;
        const unsigned short active = ActiveDUTMaskGet();
        int result = 0;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint32_t* map = m_dwBlockMap[s];
            if (m_failed[s]) {
                std::fill(map, map + m_dev_blocks, kNone);
                continue;
            }
            const BadBlkTable* list = m_bad_blk_list[s];
            const uint32_t n = m_bad_blk_cnt[s];
            for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
            for (uint32_t j = 0; j < n; ++j)
                if (list[j].dwBlock <= kBootCopies) map[list[j].dwBlock] = kNone;
            m_flashprogapi_p->BlockFlagSet(1, 0, 1);
            m_dwDSPAreaEnd[s] = c.dsp1[c.nDsp1 - 1].startBlk + kDspWindow;
            m_dwLastBlock[s] = m_dev_blocks - 1;

            uint32_t start = c.rawStartBlk, end = start + 2;
            for (uint32_t j = 0; j < n; ++j) {
                const uint32_t a = list[j].dwBlock;
                if (a >= start && a <= end) start = a + 1, end = a + 3;
            }
            m_startRaw[s] = start;
            m_endRaw[s] = end;
            // The socket's own bad blocks leave an area without room: it
            // fails alone with the area's text and keeps no block.
            std::string text;
            auto fail = [&](const std::string& why) {
                if (!text.empty()) return;
                text = why;
                m_failed[s] = true;
                std::fill(map, map + m_dev_blocks, kNone);
                std::memset(m_pPartPageBuf[s], 0xFF, m_page_sz_bytes);
                if (SocketFail(s, text.c_str())) result = 1;
            };
            if (end >= c.rsc[0].startBlk || end >= m_dev_blocks) {
                dbgprintf("m_endRaw[socket]=%d,m_dwRSCStartBlk[0]=%d", int(end),
                          int(c.rsc[0].startBlk));
                fail("Too many bad blocks in RAW Persitence Partition\n");
                continue;
            }
            for (uint32_t k = 0; k < 3; ++k) map[c.rawStartBlk + k] = start + k;
            m_flashprogapi_p->BlockFlagSet(1, start, 1);

            auto walk = [&](uint32_t first, uint32_t size) {
                for (uint32_t l = first; l < first + size && text.empty(); ++l) {
                    const uint64_t p = SkipWalk(s, l, first);
                    if (p < m_dev_blocks) {
                        map[l] = uint32_t(p);
                        continue;
                    }
                    // No block left on the device: an erased block needs none.
                    map[l] = kNone;
                    if ((active & (1u << s)) && l < NumBlocksProgGet() &&
                        m_flashprogapi_p->BlockFlagGet(1, l) != 0 && ImageBlockHasData(l))
                        fail(TextFormat("Not enough good blocks on Skt%d for image block %d",
                                        int(SocketNumChange(s + 1)), int(l)));
                }
            };
            for (uint32_t i = 0; i < c.nRsc; ++i) {
                const MmPart& p = c.rsc[i];
                if (p.startBlk >= m_dev_blocks) {
                    dbgprintf("Not Flash RSC data!!!!\n");
                    continue;
                }
                walk(p.startBlk, kRscWindow);
                if (text.empty() && map[p.endBlk] >= p.startBlk + kRscWindow) {
                    dbgprintf("m_dwRSCEndBlk[%d] = %d, m_dwBlockMap[socket] = %d\n", int(i),
                              int(p.endBlk), int(map[p.endBlk]));
                    fail("Too many bad blocks in RSC Partition\n");
                }
            }
            for (uint32_t i = 0; i < c.nDsp1; ++i) {
                const uint32_t first = c.dsp1[i].startBlk;
                if (first >= m_dev_blocks) continue;
                walk(first, kDspWindow);
                if (text.empty() && map[c.dsp2[i].endBlk] >= first + kDspWindow)
                    fail(TextFormat("Too many bad blocks in ARM DSP instance %d Partition\n",
                                    int(i)));
            }
        }
        m_flashprogapi_p->BlockFlagsUpdate();
        return result;
    }

    // The blocks the scheme composes pages for (block 0's table page, the
    // boot headers, the RAW area's table page) always carry data.
    bool Composed(uint32_t l) const {
        return !InImageWindow(l) && (l <= kBootCopies || l == m_dwRawStartBlk);
    }

    // Before anything is programmed, per socket: an area moved by bad blocks
    // lands on the blocks after it, which keep their own place, and outside
    // every area a block keeps its place, bad or not. A socket whose map puts
    // two programmed blocks with data into one physical block, or one with
    // data onto a bad block, fails alone. An erased image block there is left
    // out on the socket (no block), so that neither its programming nor its
    // verify meets the other's data; two erased ones may share. Nonzero: the
    // host asked to end.
    int PlacementCheck() {
        int result = 0;
        const uint32_t end = NumBlocksProgGet();
        ImageBlockProbe probe(m_flashprogapi_p, m_page_sz_bytes * m_pages_per_blk);
        std::vector<int8_t> data(end, -1);  // per logical block, once asked
        auto holds = [&](uint32_t l) {
            if (data[l] < 0) data[l] = Composed(l) || probe.HoldsData(l) ? 1 : 0;
            return data[l] == 1;
        };
        std::vector<uint32_t> owner(m_dev_blocks);
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_failed[s]) continue;
            uint32_t* map = m_dwBlockMap[s];
            std::fill(owner.begin(), owner.end(), kNone);
            std::string text;
            for (uint32_t l = 0; l < end && text.empty(); ++l) {
                const uint32_t p = map[l];
                if (p >= m_dev_blocks || m_flashprogapi_p->BlockFlagGet(1, l) == 0) continue;
                if (IsListedBad(s, p)) {
                    if (holds(l))
                        text = TextFormat(
                            "Logical block %u holds data, but its block %u is bad on DUT%u \n", l,
                            p, SocketNumChange(s + 1));
                    else
                        map[l] = kNone;
                    continue;
                }
                const uint32_t o = owner[p];
                if (o == kNone) {
                    owner[p] = l;
                } else if (holds(l) && holds(o)) {
                    text = TextFormat(
                        "Logical blocks %u and %u would both be programmed into physical block "
                        "%u on DUT%u \n",
                        o, l, p, SocketNumChange(s + 1));
                } else if (holds(l)) {
                    map[o] = kNone;
                    owner[p] = l;
                } else if (holds(o)) {
                    map[l] = kNone;
                }
            }
            if (text.empty()) continue;
            m_failed[s] = true;
            std::memset(m_pPartPageBuf[s], 0xFF, m_page_sz_bytes);
            if (SocketFail(s, text.c_str())) result = 1;
        }
        return result;
    }

    void BootHeadersBuild() {
        const MmConfig& c = *m_cfg;
        if (m_dwBootHeaderVersion > 2)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Not valid bootloader header version \n");
        for (uint32_t i = 0; i < kBootCopies; ++i) {
            uint32_t* h = m_dwBootHeader + i * m_dwBootHeaderWords;
            std::fill(h, h + m_dwBootHeaderWords, 0u);
            h[0] = 0xA1ACED00;
            h[1] = m_dwStartBootAddr;
            h[2] = c.boot[i].pages;
            h[3] = c.boot[i].startBlk;
            h[4] = 1;
            h[5] = 0x40900000;
            h[6] = 0x12345678;
            h[7] = 0xA1ACEDEF;
            std::copy(kHeaderTail[m_dwBootHeaderVersion], kHeaderTail[m_dwBootHeaderVersion] + 12,
                      h + 8);
            uint8_t* page = m_pBootPageBuf[i];
            std::memset(page, 0xFF, m_page_sz_bytes);
            for (uint32_t w = 0; w < m_dwBootHeaderWords; ++w) PutLE32(page + 4 * w, h[w]);
        }
    }

    void PartitionPageBuild(int s) {
        const MmConfig& c = *m_cfg;
        const uint32_t* map = m_dwBlockMap[s];
        uint8_t* pg = m_pPartPageBuf[s];
        std::memset(pg, 0xFF, m_page_sz_bytes);
        auto put = [pg](uint32_t at, std::initializer_list<uint32_t> words) {
            for (uint32_t w : words) PutLE32(pg + at, w), at += 4;
        };
        auto phys = [&](uint32_t logical) { return logical < m_dev_blocks ? map[logical] : kNone; };
        for (uint32_t i = 0; i < c.nDsp1; ++i) {
            const MmPart& a = c.dsp1[i];
            const MmPart& b = c.dsp2[i];
            put(200 * i, {phys(a.startBlk), a.pages, a.sizeByte, c.checksum[i]});
            put(200 * i + 100, {phys(b.startBlk), 0, b.pages, b.sizeByte, 1, 1});
        }
        m_pRawRecord[s][0] = m_startRaw[s];
        m_pRawRecord[s][1] = m_endRaw[s];
        m_pRawRecord[s][2] = m_dwDSPAreaEnd[s];
        m_pRawRecord[s][3] = m_dev_blocks - 1;
        put(400, {m_pRawRecord[s][0], m_pRawRecord[s][1], m_pRawRecord[s][2], m_pRawRecord[s][3]});
        put(416, {c.nRsc});
        for (uint32_t i = 0; i < c.nRsc; ++i) {
            const MmPart& p = c.rsc[i];
            const MmPart& q = c.comp[i];
            put(420 + 32 * i, {p.attr, q.startBlk, q.startPage, q.sizeByte, phys(p.startBlk),
                               p.startPage, p.pages, p.sizeByte});
        }
        const uint8_t sig[4] = {0x34, 0x12, 0x55, 0xAA};
        std::memcpy(pg + 2044, sig, 4);
    }

    // Blocks of RSC partition 0's window and of every ARM DSP window take the
    // image page as it is.
    bool InImageWindow(uint32_t b) const {
        const MmConfig& c = *m_cfg;
        const uint64_t c0 = c.rsc[0].startBlk;
        if (b >= c0 && b <= c0 + kRscWindow) return true;
        for (uint32_t i = 0; i < c.nDsp1; ++i) {
            const uint64_t d = c.dsp1[i].startBlk;
            if (b >= d && b <= d + kDspWindow) return true;
        }
        return false;
    }
};

BB_SCHEME_REGISTER("BBM Mixed MM2012", "BBMgr_Mixed_MM2012", 287, BBMgr_Mixed_MM2012::Construct);
