// BBMgr_Visteon_UBI ("BBM_Visteon_UBI"): up to 256 partitions given by job
// settings ("QMP Partition %d Start", "... End", "... Length", numbered from
// 1), image block n meant for device block n. Each partition holds Length
// blocks of data and then spare blocks that take the socket's bad blocks.
// Partitions that start below "MTD1 Start block" are strict: a socket with
// more bad blocks there than spare blocks fails. From that block on the
// partitions are UBI partitions: the data blocks that no longer fit before
// the partition's end are simply not programmed on that socket. With no
// "MTD1 Start block" every partition is strict.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_Visteon_UBI : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t kPartitions = 256;
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;

    explicit BBMgr_Visteon_UBI(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Visteon_UBI() override;

    using BBMgr_Skip::BlockNumTranslate;
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    void MapBlocks();
    bool IsPartitionUsed(uint32_t i) const { return m_dwPartStart[i] != kUnused; }

    // ---- Members, in declaration order (the 256-entry tables on the heap) ----
    std::vector<uint32_t> m_dwPartStart;
    std::vector<uint32_t> m_dwPartEnd;
    std::vector<uint32_t> m_dwPartLength;
    std::vector<uint32_t> m_dwPartSize;
    std::vector<uint32_t> m_dwPartBadBlks[MAX_SOCKET_NUM];
    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;  // host memory
    std::vector<uint32_t> m_dwPad;
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];  // m_dev_blocks entries (host memory)
    uint32_t m_MTD1_StartBLK;                // strict below it; no setting: every partition strict
    uint32_t m_MTD2_StartBLK;
    uint32_t m_MTD3_StartBLK;
    uint32_t m_MTD4_StartBLK;

private:
    [[noreturn]] void Error553(uint16_t line, const char* text) const;
    void PartitionsRead();
    // The partitions in use numbered from 1 without holes, each inside the
    // device and after the one before: the pad counts rely on it.
    void PartitionsCheck();
    void MarkPositionCheck(uint32_t* offset, uint32_t* masks, bool* valid);
    void BlocksMark();
    void MarkBelow(uint32_t from, uint32_t count);
    void MarkListBuild(uint32_t offset, uint32_t masks, bool valid);
    // A UBI partition's data block that found no good block in its
    // partition is left out; one whose image block holds data fails the
    // socket (an erased one costs nothing). True when the host ended the job.
    bool DroppedDataCheck();
    // Whether the image block holds any byte other than 0xFF (a block past
    // the image's end holds none).
    bool ImageBlockHasData(uint32_t logical);
};
