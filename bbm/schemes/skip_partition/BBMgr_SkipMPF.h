// BBMgr_SkipMPF: the SMP partition engine ("Skip with Partition style").
//
// The operator divides the device into up to 28 partitions, each given by its
// first page, its last page and the length of its image data, all in pages
// ("SMP Partition Number", "SMP Partition <N> Start", "... End", "... Length",
// N from 1). Start and End are rounded down to blocks, Length up. The image
// keeps the device's block numbers: image block N belongs to the partition
// that holds device block N, and inside each partition, socket by socket, the
// partition's image blocks go in order to the good blocks from its first
// block on, so a bad block of one partition never moves another partition's
// data. The blocks of a partition behind its data and the blocks outside
// every partition are taken out of programming through the host's flags.
//
// The schemes built on it differ in how many partitions they take, whether
// the end address names the partition's last block or the block after it,
// which blocks they flag, the special bad-block-mark list and the walk inside
// a partition; their classes override the steps and hooks below.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

// The variant of an SMP scheme: its texts, the size of its partition table
// and whether it has the 64-entry mark list of the three mark settings (the
// engine flags blocks its own way; the limit line names the socket as DUT).
// What one SMP scheme chooses, named at its row.
struct SmpRow {
    const char* className;
    const char* fileName;
    uint32_t partitions;  // 16 or 28
    bool markList;        // the 64-entry mark list
};
constexpr QmpVariant SmpVariant(const SmpRow& row) {
    return QmpVariant{
        .className = row.className,
        .fileName = row.fileName,
        .partitions = row.partitions,
        .namePrefix = "SMP",
        .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
        .pageSizeCheck = false,
        .markList = row.markList ? QmpVariant::MARKS_64 : QmpVariant::MARKS_NONE,
        .markUse = row.markList ? QmpVariant::USE_ALWAYS : QmpVariant::USE_NEVER,
        .limitLine = "Not enough blocks in partition %d on DUT%d \n",
        .fixedMarks = nullptr,
    };
}

// The variant of id 66: 28 partitions with the mark list.
extern const QmpVariant kSmpVariant;

class BBMgr_SkipMPF : public BBMgr_QualcommMPF {
public:
    BBMgr_SkipMPF(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant = kSmpVariant);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The framework's settings, then the scheme's own (SpecialSettingsRead),
    // the partitions, the layout checks, the block flags (one update), the
    // maps and the mark list.
    void Initialize() override;

    // The last block that belongs to partition j: its End, or End - 1 where
    // End names the block after the partition.
    uint32_t LastBlock(uint32_t j) const { return m_dwPartEnd[j] - (m_endExclusive ? 1u : 0u); }

    // Blocks at the end of each partition beyond its data.
    std::vector<uint32_t> m_dwPartTailBlks;
    const char* const m_part_number_str = "SMP Partition Number";

protected:
    // ---- Steps of Initialize, in order -------------------------------------
    // Settings read before the partitions (nothing here).
    virtual void SpecialSettingsRead() {}
    // "SMP Partition Number" (at most the variant's partitions), then Start,
    // End and Length of each partition in pages, converted to blocks, with
    // the end check.
    void PartitionsRead();
    // Refuses a Length beyond the partition, an End before its Start and a
    // partition that starts before the previous one ends.
    void LayoutCheck();
    // The host's flags of the layout (tails and outside blocks here), then
    // one update.
    virtual void BlocksFlag();
    // The tails of partitions first .. count - 1, from the last one down.
    void TailsFlag(uint32_t first);
    // Every block before the first partition, between partitions and after
    // the last.
    void OutsideFlag();

    // A scheme whose End names the block after the partition.
    bool m_endExclusive = false;

    // The count of a partition covers its own blocks, Start to LastBlock.
    void PartitionCounted(uint32_t s, uint32_t j) override;
};
