// BBMgr_BBM_GXO: 16 partitions named by identifiers. The partition with ID
// 0x4D42 holds the bad-block management page in page 0 of each of its
// blocks; the partition after it (IPL) must start with two good blocks; from
// the partition with ID 0x534F up to the spare-block area (the partition
// after the one with ID 0x524F) the blocks stay in place and a bad one is
// replaced by a good block of the spare-block area; every other partition
// skips its bad blocks.
//
// The BBM page (per socket; little-endian fields, every other byte 0xFF):
//   0..3 "BBM\0", 4..7 BBT offset 32, 8..11 SBT offset 372, 12..13 entries
//   340, 14..15 50, 16..17 260, 18..19 60, 20..23 sum of the BBT bytes,
//   24..27 sum of the SBT bytes, 28..31 sum of bytes 0..27;
//   32..371 BBT, a byte per block 0..339: FF good, 00 bad, 01 bad and
//   replaced; 372..1051 SBT, a 16-bit entry per block: FFFF none, the
//   replacement of a replaced block and the replaced block at its
//   replacement, 0000 for a bad block of the spare-block area.
// Spare area: the framework's 3-byte code of each 512-byte sector at
// step * i + 2 (step = spare bytes / sectors), "BM" at 6..7, 00 00 at 8..9,
// 1052 at 12..15, and in the last two bytes the low 16 bits of the sum of
// all spare bytes before them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "bbm/BBMgr_ECC.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "bbm/schemes/qmp/BBMgr_MPFBase.h"
#include "bbm/schemes/wbbt/PartitionGaps.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr auto kFailOp = AlgorithmTypes::READ;
constexpr uint32_t kPartitions = 16;
constexpr uint32_t kIdBbm = 0x4D42;
constexpr uint32_t kIdReplace = 0x534F;
constexpr uint32_t kIdBeforeSbt = 0x524F;
constexpr uint32_t kEntries = 340;
constexpr uint32_t kBbtAt = 32;
constexpr uint32_t kSbtAt = 372;
constexpr uint32_t kTablesEnd = kSbtAt + 2 * kEntries;  // 1052
constexpr uint32_t kSector = 512;
constexpr uint32_t kSpareStepMin = 16;

const BBMgr_MPFBase::Texts kTexts = {
    .className = "BBMgr_BBM_GXO",
    .fileName = "BBMgr_BBM_GXO",
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
};

void PutLE(uint8_t* p, uint32_t v, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t CalcCS(const uint8_t* bytes, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += bytes[i];
    return sum;
}

}  // namespace

class BBMgr_BBM_GXO : public BBMgr_MPFBase {
public:
    explicit BBMgr_BBM_GXO(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_MPFBase(BBM_SCHEME_CTOR_ARGS, kTexts, kPartitions),
          m_dwPartID{},
          m_dwPartGap{},
          m_pPageBuf{},
          m_iBBMPart(-1),
          m_iIPLPart(-1),
          m_iReplPart(-1),
          m_iSBTPart(-1),
          m_pBBT{},
          m_pSBT{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_BBM_GXO>(params, 0);
    }

    ~BBMgr_BBM_GXO() override {
        for (auto& p : m_pPageBuf) {
            if (p != nullptr) m_flashprogapi_p->MemFree(p);
            p = nullptr;
        }
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

    uint32_t m_dwPartID[kPartitions];
    uint32_t m_dwPartGap[kPartitions];
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    int32_t m_iBBMPart;
    int32_t m_iIPLPart;
    int32_t m_iReplPart;
    int32_t m_iSBTPart;
    uint8_t* m_pBBT[MAX_SOCKET_NUM];  // the page's BBT
    uint8_t* m_pSBT[MAX_SOCKET_NUM];  // the page's SBT, 16-bit entries little-endian

private:
    void Post(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void SettingsRead();
    void RolesFind();
    void GapFlags();
    void CheckIPLIsBad();
    void MakeBBTSBTAndMap();
    void GenBBTPage();
    uint32_t Sbt(uint32_t s, uint32_t b) const {
        return uint32_t(m_pSBT[s][2 * b]) | uint32_t(m_pSBT[s][2 * b + 1]) << 8;
    }
    void SbtSet(uint32_t s, uint32_t b, uint32_t v) { PutLE(m_pSBT[s] + 2 * b, v, 2); }
};

void BBMgr_BBM_GXO::Post(const char* fmt, ...) {
    char text[128];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    m_flashprogapi_p->EvtLogPost(text);
}

void BBMgr_BBM_GXO::Initialize() {
    BadBlockMgr::Initialize();
    // The page holds header and tables in its main area and a code per
    // 512-byte sector at its own step of the spare area.
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    const uint32_t spare = m_page_sz_bytes - m_mainarea_sz_bytes;
    if (m_mainarea_sz_bytes < kTablesEnd || sectors == 0 || spare / sectors < kSpareStepMin)
        Error553(__LINE__,
                 Format("Unexpected setting for BB: a page of %u + %u bytes (the BBM page "
                        "needs %u main bytes and %u spare bytes per 512-byte sector)",
                        unsigned(m_mainarea_sz_bytes), unsigned(spare), unsigned(kTablesEnd),
                        unsigned(kSpareStepMin)));
    SettingsRead();
    RolesFind();
    GapFlags();
    MapsAllocate();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pPageBuf[s] == nullptr) {
            m_pPageBuf[s] = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
            if (m_pPageBuf[s] == nullptr) Error553(__LINE__, "No enough memory for the BBM page");
        }
        m_pBBT[s] = m_pPageBuf[s] + kBbtAt;
        m_pSBT[s] = m_pPageBuf[s] + kSbtAt;
    }
    for (int n = int(kPartitions) - 1; n >= 0; --n) {
        if (!IsPartitionUsed(uint32_t(n))) continue;
        for (uint32_t l = 0; l < m_dwPartLength[n]; ++l)
            m_flashprogapi_p->BlockFlagSet(1, m_dwPartStart[n] + l, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }
    // Image data the layout leaves out are named: the blocks past each
    // partition's Size, and the BBM partition, whose blocks carry the BBM
    // page alone.
    LayoutLeftOutPost(*this, NumBlocksProgGet(), [this](uint32_t b) {
        const uint32_t bbm = uint32_t(m_iBBMPart);
        return m_flashprogapi_p->BlockFlagGet(1, b) == 0 ||
               (m_iBBMPart >= 0 && b >= m_dwPartStart[bbm] && b <= m_dwPartEnd[bbm]);
    });
}

void BBMgr_BBM_GXO::SettingsRead() {
    for (uint32_t n = 0; n < kPartitions; ++n) {
        const std::string base = "GXO Partition " + std::to_string(n + 1) + " ";
        m_dwPartStart[n] = m_dwPartEnd[n] = m_dwPartLength[n] = m_dwPartID[n] = 0;
        SFValueGetPrivate((base + "Start").c_str(), &m_dwPartStart[n], __LINE__, kTexts.fileName);
        SFValueGetPrivate((base + "End").c_str(), &m_dwPartEnd[n], __LINE__, kTexts.fileName);
        SFValueGetPrivate((base + "Size").c_str(), &m_dwPartLength[n], __LINE__, kTexts.fileName);
        SFValueGetPrivate((base + "ID").c_str(), &m_dwPartID[n], __LINE__, kTexts.fileName);
        m_dwPartSize[n] = m_dwPartEnd[n] - m_dwPartStart[n] + 1;
        if (m_dwPartEnd[n] > m_dev_blocks && m_dwPartEnd[n] != PART_NOT_USED)
            Error553(__LINE__, "Partition End Address exceeds device ID.");
    }
}

// The partitions with a role. The page, the IPL check and the replacement
// range need all of them: a job without one is refused.
void BBMgr_BBM_GXO::RolesFind() {
    for (uint32_t n = 0; n < kPartitions; ++n) {
        if (m_iBBMPart < 0 && m_dwPartID[n] == kIdBbm) m_iBBMPart = int32_t(n);
        if (m_iReplPart < 0 && m_dwPartID[n] == kIdReplace) m_iReplPart = int32_t(n);
        if (m_iSBTPart < 0 && m_dwPartID[n] == kIdBeforeSbt) {
            if (n == kPartitions - 1)
                Post("Please Add SBT area\n");
            else
                m_iSBTPart = int32_t(n + 1);
        }
        if (m_iBBMPart >= 0 && m_iReplPart >= 0 && m_iSBTPart >= 0) break;
    }
    m_iIPLPart = m_iBBMPart + 1;
    if (m_iSBTPart < 0 || m_iBBMPart < 0 || m_iReplPart < 0) {
        Post("Error : at least One of partition is incorrect\n");
        Error553(__LINE__,
                 "Unexpected setting for BB: GXO Partition ID (the BBM 0x4D42, the "
                 "replacement 0x534F and the 0x524F partition followed by the SBT area are "
                 "all needed)");
    }
    for (int32_t role : {m_iBBMPart, m_iIPLPart, m_iReplPart, m_iSBTPart})
        if (role >= int32_t(kPartitions) || !IsPartitionUsed(uint32_t(role)))
            Error553(__LINE__,
                     Format("Unexpected setting for BB: GXO Partition %d Start (the partition "
                            "has a role and must be in use)",
                            int(role + 1)));
}

// The gaps of the partitions' data get program flag 0 (PartitionGaps.h);
// other layouts are refused.
void BBMgr_BBM_GXO::GapFlags() {
    const std::string refused =
        partgaps::GapFlagsApply(m_flashprogapi_p, m_dev_blocks, kPartitions, m_dwPartStart.data(),
                                m_dwPartLength.data(), m_dwPartGap, "GXO");
    if (!refused.empty()) Error553(__LINE__, refused);
}

int BBMgr_BBM_GXO::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    for (auto* p : m_pPageBuf)
        if (p != nullptr) std::memset(p, 0xFF, m_page_sz_bytes);
    CheckIPLIsBad();
    if (r == 0) MapBlocks();
    MakeBBTSBTAndMap();
    GenBBTPage();
    return r;
}

// The boot ROM reads the first two blocks of the IPL partition.
void BBMgr_BBM_GXO::CheckIPLIsBad() {
    const uint32_t first = m_dwPartStart[uint32_t(m_iIPLPart)];
    uint8_t mask = 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bad_blk_list[s];
        for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i)
            if (list[i].dwBlock == first || uint64_t(list[i].dwBlock) == uint64_t(first) + 1) {
                mask = uint8_t(mask | (1u << s));
                break;
            }
    }
    if (mask == 0) return;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        if (mask & (1u << s))
            Post("%d socket at least one of blk 27 or 28 is bad!!!\n", int(SocketNumChange(s + 1)));
    m_flashprogapi_p->DUTFailReport(kFailOp, mask, 0, 1);
}

void BBMgr_BBM_GXO::MakeBBTSBTAndMap() {
    const uint32_t repl = m_dwPartStart[uint32_t(m_iReplPart)];
    const uint32_t sbtStart = m_dwPartStart[uint32_t(m_iSBTPart)];
    const uint32_t sbtEnd = m_dwPartEnd[uint32_t(m_iSBTPart)];
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pPageBuf[s] == nullptr) continue;
        uint8_t* bbt = m_pBBT[s];
        std::memset(bbt, 0xFF, kEntries);
        std::memset(m_pSBT[s], 0xFF, 2 * kEntries);
        const BadBlkTable* list = m_bad_blk_list[s];
        for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i) {
            if (list[i].dwBlock >= kEntries) break;
            bbt[list[i].dwBlock] = 0x00;
        }
        for (uint32_t b = sbtStart; b < sbtEnd && b < kEntries; ++b)
            if (bbt[b] == 0x00) SbtSet(s, b, 0x0000);
        uint32_t j = 1;
        for (uint32_t b = repl; b < sbtStart && b < kEntries; ++b) {
            if (bbt[b] == 0xFF) continue;
            uint32_t seen = 0, found = 0;
            bool any = false;
            for (uint32_t x = sbtStart; x < sbtEnd && x < kEntries && !any; ++x)
                if (bbt[x] == 0xFF && ++seen == j) {
                    found = x;
                    any = true;
                }
            bbt[b] = 0x01;
            if (any) {
                SbtSet(s, b, found);
                SbtSet(s, found, b);
            } else {
                Post("Fetal error, unable find replacment for block: Dut %d blk %d => \n", int(s),
                     int(b));
                m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0xDEAD, 0x11);
                SbtSet(s, b, 0xFFFF);
            }
            ++j;
        }
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        for (uint32_t b = repl; b < sbtStart && b < kEntries; ++b)
            map[b] = bbt[b] != 0xFF ? Sbt(s, b) : b;
    }
}

void BBMgr_BBM_GXO::GenBBTPage() {
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    const uint32_t spareBytes = m_page_sz_bytes - m_mainarea_sz_bytes;
    const uint32_t step = spareBytes / sectors;
    for (uint8_t* page : m_pPageBuf) {
        if (page == nullptr) continue;
        std::memcpy(page, "BBM", 4);
        PutLE(page + 4, kBbtAt, 4);
        PutLE(page + 8, kSbtAt, 4);
        PutLE(page + 12, kEntries, 2);
        PutLE(page + 14, 50, 2);
        PutLE(page + 16, 260, 2);
        PutLE(page + 18, 60, 2);
        PutLE(page + 20, CalcCS(page + kBbtAt, kEntries), 4);
        PutLE(page + 24, CalcCS(page + kSbtAt, 2 * kEntries), 4);
        PutLE(page + 28, CalcCS(page, 28), 4);
        uint8_t* spare = page + m_mainarea_sz_bytes;
        spare[6] = 'B';
        spare[7] = 'M';
        spare[8] = spare[9] = 0x00;
        PutLE(spare + 12, kTablesEnd, 4);
        for (uint32_t i = 0; i < sectors; ++i) EccGen_S(page + kSector * i, spare + step * i + 2);
        PutLE(spare + spareBytes - 2, CalcCS(spare, spareBytes - 2) & 0xFFFF, 2);
    }
}

void BBMgr_BBM_GXO::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    const uint32_t part = uint32_t(m_iBBMPart);
    if (m_iBBMPart < 0 || block < m_dwPartStart[part] || block > m_dwPartEnd[part]) return;
    // Page 0 of every block of the BBM partition carries the socket's page;
    // its other pages are not written.
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = page == 0 ? m_pPageBuf[s] : nullptr;
}

BB_SCHEME_REGISTER("BBM GXO", "BBMgr_BBM_GXO", 300, BBMgr_BBM_GXO::Construct);
