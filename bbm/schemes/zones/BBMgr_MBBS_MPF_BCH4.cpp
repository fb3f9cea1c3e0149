// "Multi bad block scheme multi partition style" (id 249; the display name
// is shared with id 243, selection is by id): up to 16 partitions
// ("ALG_MBBS: Partition <i> Start", "... Length", "... Size", i from 0) in
// two bad-block zones, and a bad-block table of two bits per block on every
// device.
//   zone 1, partitions 0 to "ALG_MBBS: BBS 0 partition": blocks stay in
//     place, taken in groups of "MBBS BCH4: Blocks Group for U-Boot" blocks
//     (default 3); a bad block is left out, a group needs a good block;
//   zone 2, the partitions after it: bad blocks skipped as in the
//     sixteen-partition map.
// The table (block b in byte b / 4, bits 2 (b mod 4) and 2 (b mod 4) + 1;
// 11 good, 00 bad) is written as page 0 of logical blocks N - 1 (main copy,
// "Bbt0") and N - 2 (mirror, "1tbB"), which go to the first two good blocks
// from "BB-Table location" down (at most "BB-Table reserved block number"
// blocks) that no image data of the socket go to. The logical page carries the four sectors' 4-error BCH check
// bytes at spare bytes 8k, the signature at spare byte 56 and a version at
// spare byte 60; the physical page interleaves each sector with its check
// bytes, then spare bytes 32 to 63. At power-up the tables are looked for
// first: a device with a table keeps the bad blocks it lists and those its
// factory marks show (read once every table is found), and its next table
// carries the version plus one.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"
#include "lm/LM_Phapi.h"

namespace {

const QmpVariant kVariant = ZoneVariant({
    .className = "BBMgr_MBBS_MPF_BCH4",
    .fileName = "BBMgr_MBBS_MPF_BCH4",
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .markList = false,
});

constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kCheckBytes = 8;
constexpr uint32_t kSignatureAt = 56;  // logical spare offsets
constexpr uint32_t kVersionAt = 60;
constexpr uint32_t kSpareTailAt = 32;  // spare bytes 32..63 follow the sectors
constexpr uint32_t kGoodListed = 20;   // must-good blocks listed in the log

constexpr auto kFailOp = AlgorithmTypes::READ;

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_ZoneMPF {
public:
    BBMgr_MBBS_MPF_BCH4(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_ZoneMPF(BBM_SCHEME_CTOR_ARGS, variant), m_badMap{}, m_logicPage{}, m_physPage{} {}
    ~BBMgr_MBBS_MPF_BCH4() override {
        for (uint8_t*& b : m_badMap) HostBufferGive(b);
        for (uint8_t*& b : m_logicPage) HostBufferGive(b);
        for (uint8_t*& b : m_physPage) HostBufferGive(b);
        HostBufferGive(m_mustGood);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_MBBS_MPF_BCH4>(params, kVariant);
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    bool BBMDisturbBlankCheck() override { return true; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override;
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override;
    // The table blocks from the location down (the factory marks beside a
    // table that was found are read by the NAND algorithm).
    int BB_TableGetNumPages() override { return int(m_tableReserved); }
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override;

    uint32_t m_bbs0 = 0;                // last partition of zone 1
    uint8_t* m_badMap[MAX_SOCKET_NUM];  // per socket, 1 for a bad block
    uint8_t* m_mustGood = nullptr;      // 1: must be good on every device
    uint32_t m_tableLocation = 0;
    uint32_t m_tableReserved = 4;
    uint32_t m_group = 3;
    uint32_t m_initVersion = 0;
    uint8_t m_resetVersion = 0;
    uint8_t* m_logicPage[MAX_SOCKET_NUM];
    uint8_t* m_physPage[MAX_SOCKET_NUM];
    uint8_t m_BBTExist = 0;

protected:
    // Zone 1 of socket entry s, right after its map was cleared.
    void SocketMapCleared(uint32_t s) override;
    // Zone-1 partitions are placed already and have no limit test.
    bool PartitionOverLimit(uint32_t s, uint32_t j) const override {
        return j > m_bbs0 && BBMgr_ZoneMPF::PartitionOverLimit(s, j);
    }
    bool PartitionPlace(uint32_t s, uint32_t j) override { return j <= m_bbs0; }

private:
    void SettingsRead();
    void MustGoodRead();
    void TableBlocksMap(uint32_t s);
    void TablesCreate();
    void LogicToPhysical(const uint8_t* logic, uint8_t* phys);
    void PhysicalToLogic(const uint8_t* phys, uint8_t* logic);
    bool Switched(uint32_t s) { return m_flashprogapi_p->DUTStateGet(uint16_t(4 - s)) == 1; }
    bool Bad(uint32_t s, uint32_t b) const { return b < m_dev_blocks && m_badMap[s][b] != 0; }
};

void BBMgr_MBBS_MPF_BCH4::SettingsRead() {
    FlashProgAPI* host = m_flashprogapi_p;
    if (m_mainarea_sz_bytes != kMainBytes)
        Error553(__LINE__, "This BBM only support large page device.");
    if (m_mainarea_sz_bytes < m_dev_blocks / 4) Error553(__LINE__, "BBTable format is wrong.");
    if (m_spare_sz_bytes < kSpareBytes)
        Error553(__LINE__, Format("Unexpected setting for BB: a spare area of %u bytes cannot "
                                  "carry the bad block table's codes and signature",
                                  unsigned(m_spare_sz_bytes)));

    MbbsPartitionsRead();
    for (uint32_t i = 0; i < m_num_partitions; ++i)
        dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", int(i),
                  unsigned(m_dwPartStart[i]), unsigned(m_dwPartLength[i]),
                  unsigned(m_dwPartSize[i]));
    host->SFValueGet("ALG_MBBS: BBS 0 partition", &m_bbs0);
    dbgprintf("BBS %d End block 0x%X\n", 0, unsigned(m_bbs0));
    MbbsZonesCheck(&m_bbs0, 1);

    host->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_group);
    if (m_group == 0)
        Error553(__LINE__, "Unexpected setting for BB: MBBS BCH4: Blocks Group for U-Boot 0");
    if (m_dwPartLength[m_bbs0] % m_group != 0)
        Error553(__LINE__, "U-Boot Size must be multiple of Blocks Group.");
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", int(m_group));

    m_resetVersion =
        host->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_initVersion) && m_initVersion != 0;
    dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", int(m_initVersion));
    dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", int(m_resetVersion));

    m_tableLocation = m_dev_blocks - 1;
    host->SFValueGet("BB-Table location", &m_tableLocation);
    dbgprintf("BB-Table location %d\n", int(m_tableLocation));
    host->SFValueGet("BB-Table reserved block number", &m_tableReserved);
    dbgprintf("BB-Table reserved block number %d\n", int(m_tableReserved));
    if (m_tableLocation >= m_dev_blocks || m_tableReserved < 2 ||
        m_tableReserved - 1 > m_tableLocation)
        Error553(__LINE__, "BB-Table location or reserved block number error.");
}

void BBMgr_MBBS_MPF_BCH4::MustGoodRead() {
    FlashProgAPI* host = m_flashprogapi_p;
    host->EvtLogPost("Good block information start");
    for (uint32_t i = 0; i < m_dev_blocks; ++i) {
        uint32_t block = 0;
        if (!host->SFValueGet(Format("Good Block %u number", unsigned(i)).c_str(), &block)) break;
        if (block < m_dev_blocks) m_mustGood[block] = 1;
        if (i < kGoodListed)
            host->EvtLogPost(Format("%d. block %d must be good", int(i), int(block)).c_str());
        else if (i == kGoodListed)
            host->EvtLogPost("Only 20 items listed");
    }
    host->EvtLogPost("Good block information end");
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    BadBlockMgr::Initialize();
    SettingsRead();
    FlashProgAPI* host = m_flashprogapi_p;
    host->BlockFlagsUpdate();  // after the zone boundary
    BlocksFlag();
    for (uint32_t b : {m_dev_blocks - 1, m_dev_blocks - 2}) {
        if (host->BlockFlagGet(1, b) != 0)
            host->EvtLogPost(Format("Warning: BBT reserved block %d may be replaced with BBT "
                                    "information!\n",
                                    int(b))
                                 .c_str());
        host->BlockFlagSet(1, b, 1);
    }
    host->BlockFlagsUpdate();
    ImageLeftOutPost();
    MapsAllocate();
    for (uint8_t*& b : m_badMap)
        if (b == nullptr) b = HostBufferTake(m_dev_blocks, 0);
    for (uint8_t*& b : m_logicPage)
        if (b == nullptr) b = HostBufferTake(m_page_sz_bytes_2, 0xFF);
    for (uint8_t*& b : m_physPage)
        if (b == nullptr) b = HostBufferTake(m_page_sz_bytes_2, 0xFF);
    if (m_mustGood == nullptr) m_mustGood = HostBufferTake(m_dev_blocks, 0);
    std::memset(m_mustGood, 0, m_dev_blocks);
    MustGoodRead();
}

// ---- The table pages' two layouts -----------------------------------------

void BBMgr_MBBS_MPF_BCH4::LogicToPhysical(const uint8_t* logic, uint8_t* phys) {
    if (logic == nullptr || phys == nullptr)
        Error553(__LINE__, "ConvertLogicPageToPhysicalPage() Parameter error");
    const uint8_t* spare = logic + m_mainarea_sz_bytes;
    std::memset(phys, 0xFF, m_page_sz_bytes_2);
    for (uint32_t k = 0; k < kSectors; ++k) {
        uint8_t* at = phys + (kSectorBytes + kCheckBytes) * k;
        std::memcpy(at, logic + kSectorBytes * k, kSectorBytes);
        std::memcpy(at + kSectorBytes, spare + kCheckBytes * k, kCheckBytes);
    }
    std::memcpy(phys + (kSectorBytes + kCheckBytes) * kSectors, spare + kSpareTailAt,
                kSpareBytes - kSpareTailAt);
}

void BBMgr_MBBS_MPF_BCH4::PhysicalToLogic(const uint8_t* phys, uint8_t* logic) {
    if (logic == nullptr || phys == nullptr)
        Error553(__LINE__, "ConvertPhysicalPageToLogicPage() Parameter error");
    uint8_t* spare = logic + m_mainarea_sz_bytes;
    std::memset(logic, 0xFF, m_page_sz_bytes_2);
    for (uint32_t k = 0; k < kSectors; ++k) {
        const uint8_t* at = phys + (kSectorBytes + kCheckBytes) * k;
        std::memcpy(logic + kSectorBytes * k, at, kSectorBytes);
        std::memcpy(spare + kCheckBytes * k, at + kSectorBytes, kCheckBytes);
    }
    std::memcpy(spare + kSpareTailAt, phys + (kSectorBytes + kCheckBytes) * kSectors,
                kSpareBytes - kSpareTailAt);
}

// ---- The table search at power-up -----------------------------------------

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    m_BBTExist = 0xF0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!Switched(s)) m_BBTExist = uint8_t(m_BBTExist | (1u << s));
        if (m_logicPage[s] != nullptr) std::memset(m_logicPage[s], 0xFF, m_page_sz_bytes_2);
        if (m_physPage[s] != nullptr) std::memset(m_physPage[s], 0xFF, m_page_sz_bytes_2);
    }
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n",
              unsigned(m_BBTExist));
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int pageIndex, int& block, int& page) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage pageindex %d\n", pageIndex);
    block = int(m_tableLocation) - pageIndex;
    page = 0;
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", pageIndex);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((m_BBTExist >> s) & 1u || data[s] == nullptr) continue;
        BBTable_Flexmemcpy(m_physPage[s], reinterpret_cast<uint8_t*>(data[s]), 0, 0);
        PhysicalToLogic(m_physPage[s], m_logicPage[s]);
        BBMgr_SwapEndian(m_logicPage[s], 0, nullptr, 0);
        const uint8_t* sig = m_logicPage[s] + m_mainarea_sz_bytes + kSignatureAt;
        if (std::memcmp(sig, "Bbt0", 4) == 0 || std::memcmp(sig, "1tbB", 4) == 0) {
            m_BBTExist = uint8_t(m_BBTExist | (1u << s));
            dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", int(s));
        }
    }
    return (m_BBTExist & 0x0F) == 0x0F ? 0 : 1;
}

bool BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(uint8_t* badBlockInfo) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", unsigned(m_BBTExist));
    if ((m_BBTExist & 0x0F) != 0x0F) return false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!Switched(s)) continue;
        const uint8_t* table = m_logicPage[s];
        for (uint32_t b = 0; b < m_dev_blocks; ++b) {
            if (((table[b / 4] >> (2 * (b % 4))) & 3u) == 0)
                badBlockInfo[b] = uint8_t(badBlockInfo[b] | (1u << s));
        }
    }
    return true;
}

// ---- Maps and tables after a scan ------------------------------------------

int BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    uint8_t failed = 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* bad = m_badMap[s];
        std::memset(bad, 0, m_dev_blocks);
        const uint32_t listed = m_bad_blk_list[s] != nullptr ? m_bad_blk_cnt[s] : 0;
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = m_bad_blk_list[s][i].dwBlock;
            if (b >= m_dev_blocks) continue;
            bad[b] = 1;
            if (m_mustGood[b] == 0) continue;
            m_flashprogapi_p->EvtLogPost(
                Format("Dut %d found bad block at %d", int(s), int(b)).c_str());
            failed = uint8_t(failed | (1u << s));
            break;
        }
    }
    if (failed != 0 && m_flashprogapi_p->DUTFailReport(kFailOp, failed, 0, 0xFF) == 0) return 1;
    MapBlocks();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) TableBlocksMap(s);
    TablesCreate();
    return 0;
}

void BBMgr_MBBS_MPF_BCH4::SocketMapCleared(uint32_t s) {
    uint32_t* map = m_dwBlockMap[s];
    // The image blocks of the in-place zone that fall on this socket's bad
    // blocks: a group keeps its good blocks, the others are left out.
    std::vector<uint32_t> leftOut;
    for (uint32_t a = 0; a <= m_bbs0; ++a) {
        const uint32_t start = m_dwPartStart[a], end = m_dwPartEnd[a];
        for (uint32_t b = start; b <= end; b += m_group) {
            bool good = false;
            for (uint32_t g = b; g < b + m_group && g < m_dev_blocks; ++g) {
                if (Bad(s, g)) {
                    if (m_flashprogapi_p->BlockFlagGet(1, g) != 0) leftOut.push_back(g);
                    continue;
                }
                map[g] = g;
                good = true;
            }
            if (!good) {
                PartitionLimitFail(s, a);
                return;
            }
        }
    }
    SocketLeftOutPost(s, leftOut);
}

void BBMgr_MBBS_MPF_BCH4::TableBlocksMap(uint32_t s) {
    uint32_t* map = m_dwBlockMap[s];
    // The device blocks this socket's image data go to: a table copy there
    // would overwrite them.
    std::vector<bool> taken(m_dev_blocks, false);
    for (uint32_t b = 0; b + 2 < m_dev_blocks; ++b)
        if (map[b] < m_dev_blocks && m_flashprogapi_p->BlockFlagGet(1, b) != 0)
            taken[map[b]] = true;
    uint32_t found = 0;
    uint32_t copies[2] = {NOT_MAPPED, NOT_MAPPED};
    for (uint32_t i = 0; i < m_tableReserved && found < 2; ++i) {
        const uint32_t b = m_tableLocation - i;
        if (!Bad(s, b) && !taken[b]) copies[found++] = b;
    }
    if (found == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Not enough blocks to store BBTable on SKT %d \n",
                      int(SocketNumChange(s + 1)));
        SocketFail(s, text);
        return;
    }
    map[m_dev_blocks - 1] = copies[0];
    map[m_dev_blocks - 2] = copies[1];
}

void BBMgr_MBBS_MPF_BCH4::TablesCreate() {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* table = m_logicPage[s];
        uint8_t& version = table[m_mainarea_sz_bytes + kVersionAt];
        version = uint8_t(version + 1);
        if (((m_BBTExist >> s) & 1u) == 0) {
            std::memset(table, 0xFF, m_page_sz_bytes_2);
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", int(s));
        }
        // Every bad block of the socket is listed, a table read back
        // included: a block marked since that table was written is bad too.
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            if (m_badMap[s][b] != 0) table[b / 4] = uint8_t(table[b / 4] & ~(3u << (2 * (b % 4))));
        if (m_resetVersion != 0) version = uint8_t(m_initVersion);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", int(s),
                  int(version));
    }
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    const bool mainCopy = block == m_dev_blocks - 1;
    if (mainCopy || block == m_dev_blocks - 2) {
        // The table blocks take nothing from the image (it may end far below
        // them): page 0 is the table, the other pages are left unwritten.
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        if (page != 0) return;
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* logic = m_logicPage[s];
            uint8_t* spare = logic + m_mainarea_sz_bytes;
            std::memcpy(spare + kSignatureAt, mainCopy ? "Bbt0" : "1tbB", 4);
            for (uint32_t k = 0; k < kSectors; ++k)
                BCH_4bits_m13(logic + kSectorBytes * k, spare + kCheckBytes * k, kSectorBytes,
                              kCheckBytes);
            LogicToPhysical(logic, m_physPage[s]);
            BBMgr_SwapEndian(m_physPage[s], 0, nullptr, 0);
            data[s] = m_physPage[s];
        }
        return;
    }
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        if (map != nullptr && block < m_dev_blocks && map[block] != NOT_MAPPED) continue;
        mode = DATA_MODE_PER_SKT;
        data[s] = nullptr;
    }
}

}  // namespace

BB_SCHEME_REGISTER("Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF_BCH4", 249,
                   BBMgr_MBBS_MPF_BCH4::Construct);
