// "Skip in Partitions with Table" (id 183): a target whose flash layer keeps
// blocks in pairs and reads from eight table blocks where each pair ended up.
// Bad blocks are skipped a pair at a time (a pair is given up when either of
// its blocks is bad), and the places of the pairs are patched, socket by
// socket, into the image pages of the table blocks T .. T + 7, with the BCH
// check bytes of every changed 512-byte sector recomputed (13 bytes after
// the sector's three image spare bytes).
//
// Settings (optional): "SPWT:Table Partition Start Block" T (64), "SPWT:Table
// Partition Block Number" L (3776), "SPWT:Data Partition Start Block" D (112),
// "SPWT:Free Block Numer" F (208). The layout is that of a device of 4096
// blocks of 128 pages of 4096 + 128 bytes: blocks 0 .. T - 1 are not
// programmed, the table partition of L blocks starts at T, the free area is
// the top F blocks. The table entries reach byte 3291 of a page and the
// seventh sector, so a smaller page, or settings whose entries name blocks
// off the device, are refused.
#include <cstdint>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_Skip_Partition_Table";
constexpr auto kFailOp = AlgorithmTypes::READ;
constexpr uint32_t kNotMapped = 0xFFFFFFFFu;
constexpr uint32_t kTableBlocks = 8;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kCodedBytes = 515;  // a sector and its three image spare bytes
// The last byte a table entry reaches, and the sector it lies in.
constexpr uint32_t kMainBytesNeeded = 4096;

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    explicit BBMgr_Skip_Partition_Table(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_dwBlockMap[s] = nullptr;
            m_pPageBuf[s] = nullptr;
        }
    }
    ~BBMgr_Skip_Partition_Table() override {
        dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_dwBlockMap[s] != nullptr) m_flashprogapi_p->MemFree(m_dwBlockMap[s]);
            if (m_pPageBuf[s] != nullptr) m_flashprogapi_p->MemFree(m_pPageBuf[s]);
            m_dwBlockMap[s] = nullptr;
            m_pPageBuf[s] = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_Partition_Table>(p);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = (m_dwBlockMap[s] != nullptr && logical < m_dev_blocks)
                              ? m_dwBlockMap[s][logical]
                              : kNotMapped;
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_dwFreeBlockNum;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint32_t m_dwDevPartitionSt[2] = {0, 64};
    uint32_t m_dwDevPartitionLen[2] = {0, 3776};
    uint32_t m_dwDataPartitionStart = 112;
    uint32_t m_dwFreeBlockNum = 208;
    uint32_t m_dwGoodBlocks[MAX_SOCKET_NUM] = {};
    uint32_t m_dwBadBlocks[MAX_SOCKET_NUM] = {};
    uint32_t m_dwFreePairs[MAX_SOCKET_NUM] = {};

private:
    void MapBlocks();
    // One step of the pair walk: the pair (k, k + 1) to the next pair (j,
    // j + 1) with neither block listed.
    void PairPlace(uint32_t s, uint32_t& k, uint64_t& j, uint32_t& pos);
    static void UpdateInfo(uint8_t* dst, uint32_t value) {
        dst[0] = uint8_t(value);
        dst[1] = uint8_t(value >> 8);
        dst[2] = 0x00;
        dst[3] = 0x00;
    }
    uint32_t Place(uint32_t s, uint64_t logical) const {
        return logical < m_dev_blocks ? m_dwBlockMap[s][logical] : kNotMapped;
    }
    // Page pair h of table block b: whether it carries entries, and its
    // record index q.
    bool TablePage(uint32_t b, uint32_t h) const {
        const uint32_t t = m_dwDevPartitionSt[1];
        if (b < t || b >= t + kTableBlocks) return false;
        return !(b >= t + 6 && h >= 236u - 3u * (m_pages_per_blk / 2));
    }
    uint32_t RecordIndex(uint32_t b, uint32_t h) const {
        return h + ((b - m_dwDevPartitionSt[1]) / 2 * m_pages_per_blk) / 2;
    }
    void SectorCode(uint8_t* page, uint32_t k);
    uint8_t m_coded[kCodedBytes];
};

void BBMgr_Skip_Partition_Table::Initialize() {
    FlashProgAPI* host = m_flashprogapi_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pPageBuf[s] == nullptr)
            m_pPageBuf[s] = static_cast<uint8_t*>(host->MemAlloc(m_page_sz_bytes_2));
        if (m_dwBlockMap[s] == nullptr)
            m_dwBlockMap[s] = static_cast<uint32_t*>(host->MemAlloc(4 * m_dev_blocks));
        if (m_pPageBuf[s] == nullptr || m_dwBlockMap[s] == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "No enough memory for the table pages");
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[s][b] = kNotMapped;
    }
    uint32_t v = 0;
    if (host->SFValueGet("SPWT:Table Partition Start Block", &v)) m_dwDevPartitionSt[1] = v;
    if (host->SFValueGet("SPWT:Table Partition Block Number", &v)) m_dwDevPartitionLen[1] = v;
    if (host->SFValueGet("SPWT:Data Partition Start Block", &v)) m_dwDataPartitionStart = v;
    if (host->SFValueGet("SPWT:Free Block Numer", &v)) m_dwFreeBlockNum = v;
    for (uint32_t i = 0; i < 2; ++i)
        host->EvtLogPost(TextFormat("Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block "
                                    "Num = 0x%X, Data Start block = 0x%X\n",
                                    int(i), unsigned(m_dwDevPartitionSt[i]),
                                    unsigned(m_dwDevPartitionLen[i]), unsigned(m_dwFreeBlockNum),
                                    unsigned(m_dwDataPartitionStart))
                             .c_str());

    // The table pages are laid out for 4096 main bytes with 16 spare bytes
    // per sector, and every entry must name a block the maps hold.
    const uint32_t t = m_dwDevPartitionSt[1], l = m_dwDevPartitionLen[1];
    if (m_mainarea_sz_bytes < kMainBytesNeeded ||
        m_spare_sz_bytes < kSectorSpare * (m_mainarea_sz_bytes / 512))
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected setting for BB: the table pages need %u main bytes "
                              "with %u spare bytes per 512, the device has %u + %u",
                              unsigned(kMainBytesNeeded), unsigned(kSectorSpare),
                              unsigned(m_mainarea_sz_bytes), unsigned(m_spare_sz_bytes))
                       .c_str());
    uint64_t lastRecord = 0;
    for (uint32_t b = t; b < t + kTableBlocks; ++b)
        for (uint32_t h = 0; h < m_pages_per_blk / 2; ++h)
            if (TablePage(b, h) && RecordIndex(b, h) > lastRecord) lastRecord = RecordIndex(b, h);
    const uint64_t lastEntry = uint64_t(m_dwDataPartitionStart) + 16 * lastRecord + 14;
    if (uint64_t(t) + kTableBlocks > m_dev_blocks || uint64_t(t) + l > m_dev_blocks ||
        lastEntry >= m_dev_blocks || m_dwFreeBlockNum > m_dev_blocks - t ||
        m_dwFreeBlockNum / 2 > 256)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected setting for BB: the table partition (start %u, %u "
                              "blocks, data from %u, %u free blocks) names blocks off the "
                              "device's %u",
                              unsigned(t), unsigned(l), unsigned(m_dwDataPartitionStart),
                              unsigned(m_dwFreeBlockNum), unsigned(m_dev_blocks))
                       .c_str());

    for (uint32_t b = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]; b < t; ++b)
        host->BlockFlagSet(1, b, 0);
    host->BlockFlagsUpdate();
    BadBlockMgr::Initialize();
}

void BBMgr_Skip_Partition_Table::PairPlace(uint32_t s, uint32_t& k, uint64_t& j, uint32_t& pos) {
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
    while (pos < listed && list[pos].dwBlock <= j + 1) {
        if (list[pos].dwBlock == j || list[pos].dwBlock == j + 1) j += 2;
        ++pos;
    }
    uint32_t* map = m_dwBlockMap[s];
    auto put = [&](uint64_t at, uint64_t v) {
        if (at < m_dev_blocks) map[at] = v < kNotMapped ? uint32_t(v) : kNotMapped;
    };
    put(k, j);
    put(uint64_t(k) + 1, j + 1);
    k += 2;
    j += 2;
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
    const uint32_t t = m_dwDevPartitionSt[1], l = m_dwDevPartitionLen[1];
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        m_dwFreePairs[s] = 0;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNotMapped;
        uint32_t k = 0, pos = 0;
        uint64_t j = 0;
        while (k < t) PairPlace(s, k, j, pos);
        k = t;
        j = t;
        pos = 0;
        while (k < m_dev_blocks - m_dwFreeBlockNum) PairPlace(s, k, j, pos);
        auto fits = [&] { return t + l == 0 || map[t + l - 1] < m_dev_blocks; };
        if (l != 0 && !fits()) {
            dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", int(m_dev_blocks),
                      int(m_dev_blocks), int(map[t + l - 1]));
            dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", int(t + l));
            m_flashprogapi_p->EvtLogPost(TextFormat("Not enough blocks in partition %d on DUT%d \n",
                                                    1, int(SocketNumChange(s + 1)))
                                             .c_str());
            m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1);
        }
        while (k < m_dev_blocks && fits()) {
            const uint32_t at = k;
            pos = 0;
            PairPlace(s, k, j, pos);
            if (map[at] >= m_dev_blocks) break;
            ++m_dwFreePairs[s];
        }
    }
}

int BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    MapBlocks();
    const uint32_t t = m_dwDevPartitionSt[1];
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        uint32_t count = 0;
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = list[i].dwBlock;
            if (b >= t) count += 2;
            // Both blocks of one pair count once.
            if (b % 2 == 0 && i + 1 < listed && list[i + 1].dwBlock / 2 == b / 2) ++i;
        }
        m_dwBadBlocks[s] = count;
        m_dwGoodBlocks[s] = m_dev_blocks - t - count;
    }
    return 0;
}

// The check bytes of sector k: its 512 bytes and the first three of its spare
// bytes, coded into spare bytes 3 .. 15.
void BBMgr_Skip_Partition_Table::SectorCode(uint8_t* page, uint32_t k) {
    uint8_t* spare = page + m_mainarea_sz_bytes + kSectorSpare * k;
    std::memcpy(m_coded, page + 512 * k, 512);
    std::memcpy(m_coded + 512, spare, 3);
    ::Ecc_13B_BCH(m_coded, spare + 3, int(kCodedBytes));
}

void BBMgr_Skip_Partition_Table::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                             uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    // The image's page through the window checks, then the entries.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t h = page / 2;
    if (!TablePage(block, h)) return;
    const uint32_t t = m_dwDevPartitionSt[1];
    const uint32_t p2 = m_pages_per_blk / 2;
    const uint64_t q = RecordIndex(block, h);
    const uint64_t records = uint64_t(m_dwDataPartitionStart) + 16 * q;
    const bool freeList = block >= t + 6 && h == 235u - 3u * p2;
    const uint32_t sectors = m_mainarea_sz_bytes / 512;
    uint8_t* image = data[0];
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = m_pPageBuf[s];
        std::memcpy(buf, image, m_page_sz_bytes_2);
        if (page % 2 == 0) {
            for (uint32_t i = 0; i < 24; ++i) UpdateInfo(buf + 12 + 4 * i, Place(s, 64 + 2 * i));
            for (uint32_t i = 0; i < 8; ++i)
                UpdateInfo(buf + 1208 + 4 * i, Place(s, records + 2 * i));
            UpdateInfo(buf + 1804, Place(s, 2 * (block / 2)));
            if (freeList) {
                UpdateInfo(buf + 2256, m_dwFreePairs[s]);
                for (uint32_t j = 0; j < m_dwFreePairs[s]; ++j)
                    UpdateInfo(buf + 2260 + 4 * j,
                               Place(s, uint64_t(m_dev_blocks) - m_dwFreeBlockNum + 2 * j));
            }
            UpdateInfo(buf + 3284, m_dwGoodBlocks[s]);
            UpdateInfo(buf + 3288, m_dwBadBlocks[s]);
            if (freeList) {
                for (uint32_t k = 0; k < sectors; ++k) SectorCode(buf, k);
            } else {
                for (uint32_t k : {0u, 2u, 3u, 6u})
                    if (k < sectors) SectorCode(buf, k);
            }
        } else {
            for (uint32_t i = 0; i < 8; ++i)
                UpdateInfo(buf + 16 + 4 * i, Place(s, records + 2 * i));
            SectorCode(buf, 0);
        }
        data[s] = buf;
    }
}

}  // namespace

BB_SCHEME_REGISTER("Skip in Partitions with Table", "BBMgr_Skip_Partition_Table", 183,
                   BBMgr_Skip_Partition_Table::Construct);
