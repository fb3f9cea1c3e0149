// "Mixed style Multiple Partition" (id 203): a compact image in two fixed
// partitions. Image blocks 0 .. 3 go to the first four good blocks of device
// blocks 0 .. 7 (the boot partition, which may hold four bad blocks); image
// blocks 4 .. L + 3 go to the good blocks from device block 8 on (the file
// system, L = "Phoenix FileSystem Partition Length" blocks). The partitions,
// their limit test and the per-socket maps are the multi-partition base's;
// the image of the file system begins right after the four boot blocks
// instead of at its device block.
#include <cstdint>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_MPFBase.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_PhoenixSkipType";
constexpr uint32_t kBootBlocks = 8;
constexpr uint32_t kBootImageBlocks = 4;
// The boot partition and the file system.
constexpr uint32_t kPartitions = 2;

const BBMgr_MPFBase::Texts kTexts = {
    .className = "BBMgr_PhoenixSkipType",
    .fileName = kFile,
    .limitLine = "Not enough blocks in partition %d on skt %d \n",
};

class BBMgr_PhoenixSkipType : public BBMgr_MPFBase {
public:
    explicit BBMgr_PhoenixSkipType(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_MPFBase(BBM_SCHEME_CTOR_ARGS, kTexts, kPartitions) {
        dbgprintf("BBMgr_PhoenixSkipType: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_PhoenixSkipType>(p);
    }

    void Initialize() override;
    uint32_t NumBlocksProgGet() override {
        return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    uint32_t m_dwPartMaxBB[kPartitions] = {0, 0};

protected:
    // A partition holds at most its maximum of bad blocks, and never more
    // than it has blocks beyond its data.
    bool PartitionOverLimit(uint32_t s, uint32_t j) const override {
        const uint32_t spare = m_dwPartSize[j] - m_dwPartLength[j];
        const uint32_t limit = m_dwPartMaxBB[j] < spare ? m_dwPartMaxBB[j] : spare;
        return m_dwPartBadBlks[s][j] > limit;
    }
    // The boot partition's logical blocks count from 0, the file system's
    // from 4; the file system's walk runs last and so owns logical 4 .. 7.
    bool PartitionPlace(uint32_t s, uint32_t j) override {
        uint32_t* map = m_dwBlockMap[s];
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        const uint32_t start = m_dwPartStart[j];
        uint32_t pos = 0;
        while (pos < listed && list[pos].dwBlock < start) ++pos;
        uint32_t p = start;
        for (uint32_t k = j == 0 ? 0 : start - kBootImageBlocks; k <= m_dwPartEnd[j]; ++k) {
            while (pos < listed && list[pos].dwBlock == p) {
                ++p;
                ++pos;
            }
            map[k] = p;
            ++p;
        }
        return true;
    }
};

void BBMgr_PhoenixSkipType::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);
    BadBlockMgr::Initialize();
    m_dwPartStart[0] = 0;
    m_dwPartEnd[0] = kBootBlocks - 1;
    m_dwPartLength[0] = kBootImageBlocks;
    m_dwPartMaxBB[0] = kBootImageBlocks;
    m_dwPartStart[1] = kBootBlocks;
    m_dwPartEnd[1] = m_dev_blocks - 1;
    m_dwPartLength[1] = m_dev_blocks - m_blk_bad_max - kBootBlocks;
    m_dwPartMaxBB[1] = m_blk_bad_max;

    // The length has no default: a job without it is refused.
    const char* name = "Phoenix FileSystem Partition Length";
    uint32_t length = 0;
    SFValueGetPrivate(name, &length, __LINE__, kFile);
    if (m_dev_blocks <= kBootBlocks || length > m_dev_blocks - kBootBlocks)
        Error553(__LINE__,
                 Format("Unexpected setting for BB: %s %u is above the %u blocks from "
                        "block %u on",
                        name, unsigned(length),
                        unsigned(m_dev_blocks > kBootBlocks ? m_dev_blocks - kBootBlocks : 0),
                        unsigned(kBootBlocks)));
    m_dwPartLength[1] = length;
    const uint32_t spare = (m_dev_blocks - 1) - kBootBlocks - length + 1;
    if (spare < 20) m_dwPartMaxBB[1] = spare;
    for (uint32_t j = 0; j < kPartitions; ++j)
        m_dwPartSize[j] = m_dwPartEnd[j] - m_dwPartStart[j] + 1;

    FlashProgAPI* host = m_flashprogapi_p;
    for (uint32_t k = 0; k < length + kBootImageBlocks; ++k) host->BlockFlagSet(1, k, 1);
    for (uint32_t k = length + kBootImageBlocks; k < m_dev_blocks; ++k) host->BlockFlagSet(1, k, 0);
    host->BlockFlagsUpdate();
    MapsAllocate();
    if (m_dev_word_size == 2)
        host->EvtLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only "
            "support remapping function under 16bit mode.\n");
}

}  // namespace

BB_SCHEME_REGISTER("Mixed style Multiple Partition", "BBMgr_PhoenixSkipType", 203,
                   BBMgr_PhoenixSkipType::Construct);
