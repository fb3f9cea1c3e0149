// BBMgr_MTK_MTD_MP: "MTK_MTD_MP" (213). An image of up to 32 partitions
// packed back to back is placed onto physical partition positions given in
// bytes ("Partition %d Physical Start", "Partition %d Data Size", numbered
// from 0), skipping bad blocks; every page is the image's page. The skip
// walk of a partition's blocks starts at block 0, so bad blocks below a
// partition's physical start move the whole partition up.
#include <cstdio>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

const char* const kFile = "BBMgr_MTK_MTD_MP";
constexpr uint32_t kParts = 32;
constexpr uint32_t kNotUsed = 0xFFFFFFFFu;

}  // namespace

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    explicit BBMgr_MTK_MTD_MP(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS), m_dwPhyStart{}, m_dwDataStart{}, m_dwDataBlocks{} {
        dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
    }
    ~BBMgr_MTK_MTD_MP() override { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MTK_MTD_MP>(params, 0);
    }

    void Initialize() override;
    // The framework's checks, then each socket's partitions against its own
    // bad blocks: a socket on which a partition's last block would pass the
    // device fails alone.
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override {
        return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    bool IsPartitionUsed(uint32_t i) const { return m_dwPhyStart[i] != kNotUsed; }
    // The used partition whose data hold image block b, or -1.
    int PartitionOf(uint32_t b) const {
        for (uint32_t i = 0; i < kParts; ++i)
            if (IsPartitionUsed(i) && m_dwDataStart[i] <= b &&
                b - m_dwDataStart[i] < m_dwDataBlocks[i])
                return int(i);
        return -1;
    }

    uint32_t m_dwPhyStart[kParts];    // first physical block; 0xFFFFFFFF = not used
    uint32_t m_dwDataStart[kParts];   // first image block
    uint32_t m_dwDataBlocks[kParts];  // image blocks
};

BB_SCHEME_REGISTER("MTK_MTD_MP", "BBMgr_MTK_MTD_MP", 213, BBMgr_MTK_MTD_MP::Construct);

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    const uint32_t blockBytes = m_pages_per_blk * m_mainarea_sz_bytes;
    char name[64];
    char text[160];
    uint32_t dataStart = 0;
    for (uint32_t i = 0; i < kParts; ++i) {
        uint32_t value = 0;
        m_dwPhyStart[i] = kNotUsed;
        std::snprintf(name, sizeof name, "Partition %d Physical Start", int(i));
        if (m_flashprogapi_p->SFValueGet(name, &value)) m_dwPhyStart[i] = value / blockBytes;
        m_dwDataBlocks[i] = 0;
        std::snprintf(name, sizeof name, "Partition %d Data Size", int(i));
        if (m_flashprogapi_p->SFValueGet(name, &value)) m_dwDataBlocks[i] = value / blockBytes;
        m_dwDataStart[i] = dataStart;
        dataStart += m_dwDataBlocks[i];
        if (!IsPartitionUsed(i)) continue;
        // The partition's blocks must lie on the device even without bad blocks.
        if (uint64_t(m_dwPhyStart[i]) + m_dwDataBlocks[i] > m_dev_blocks) {
            std::snprintf(text, sizeof text,
                          "Unexpected setting for BB: Partition %d Physical Start (blocks %u..%u "
                          "pass the device end)",
                          int(i), unsigned(m_dwPhyStart[i]),
                          unsigned(m_dwPhyStart[i] + m_dwDataBlocks[i] - 1));
            ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
        }
        std::snprintf(text, sizeof text,
                      "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n", int(i),
                      int(m_dwPhyStart[i]), int(m_dwDataStart[i]), int(m_dwDataBlocks[i]));
        m_flashprogapi_p->EvtLogPost(text);
    }
    // Image blocks outside every partition's data are not programmed.
    const uint32_t blocks = NumBlocksProgGet();
    for (uint32_t b = 0; b < blocks; ++b)
        if (m_flashprogapi_p->BlockFlagGet(1, b) != 0 && PartitionOf(b) < 0)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();
    ImageLeftOutPost();
    m_flashprogapi_p->EvtLogPost(
        "Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_flashprogapi_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

int BBMgr_MTK_MTD_MP::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    char text[200];
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint32_t i = 0; i < kParts; ++i) {
            if (!IsPartitionUsed(i) || m_dwDataBlocks[i] == 0) continue;
            const uint32_t last = m_dwPhyStart[i] + m_dwDataBlocks[i] - 1;
            const uint64_t p = SkipWalk(s, last, 0);
            if (p < m_dev_blocks) continue;
            std::snprintf(text, sizeof text,
                          "Partition %d (blocks %u..%u) passes the device end after the bad "
                          "blocks below it on DUT%d \n",
                          int(i), unsigned(m_dwPhyStart[i]), unsigned(last),
                          int(SocketNumChange(s + 1)));
            if (SocketFail(s, text)) result = 1;
            break;
        }
    }
    return result;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    const int i = PartitionOf(logical);
    if (i < 0) {
        dbgprintf("blk = #%d, doesn't belongs to any partition!\n", int(logical));
        ErrorRaise(host_error::kOutsideImage, 253, kFile, "");
    }
    const uint32_t device = logical - m_dwDataStart[i] + m_dwPhyStart[i];
    // The skip walk from block 0. A walk past the device leaves that socket
    // out of the block (no block); an active socket fails alone when the
    // image block carries data (the bad-block check has named the partition
    // before anything was erased).
    const unsigned short active = ActiveDUTMaskGet();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = SkipWalk(s, device, 0);
        if (p < m_dev_blocks) {
            physical[s] = uint32_t(p);
            continue;
        }
        physical[s] = 0xFFFFFFFFu;
        dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                  int(logical), int(s), int(p), int(m_dev_blocks));
        if (!(active & (1u << s)) || !ImageBlockHasData(logical)) continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "Partition %d: image block %u has no good block on the device on DUT%d "
                      "(the bad blocks below block %u move it past the device end)",
                      i, unsigned(logical), int(SocketNumChange(s + 1)), unsigned(device));
        SocketFail(s, text, AlgorithmTypes::PROGRAM, logical);
    }
}
