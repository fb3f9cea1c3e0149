// BBMgr_QualcommMPF_21: the v2.1 multi-partition engine ("Qualcomm Multiple
// Partition v2.1").
//
// It places the image in partitions as the 16-partition engine does, with
// three differences in its settings:
//   - the number of partitions is the setting "QMP Max Partitions", and the
//     per-partition arrays are sized from it;
//   - the partition settings are numbered from 0: "QMP Partition 0 Start",
//     "QMP Partition 0 End", "QMP Partition 0 Length", then 1, ...;
//   - the partitioned data begin "QMP Data Offset" device words into the
//     image, a whole number D of blocks with their spare areas. Image blocks
//     below D are never programmed, verified or blank-checked, and image block
//     D + x goes to device block x (plus the bad blocks skipped): Start and
//     End are device blocks, the data of a partition are image blocks
//     D + Start to D + Start + Length - 1.
// Its special bad-block-mark list has 64 entries; "BB Mark position" adds a
// position to the default one.
//
// The variants and the schemes of other families that build on it derive
// from the class; the hooks below carry their additions, the protected
// constructor their own texts.
#pragma once
#include "bbm/schemes/qmp/BBMgr_MPFBase.h"

class BBMgr_QualcommMPF_21 : public BBMgr_MPFBase {
public:
    explicit BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Partition count, data offset, partition settings, layout checks, block
    // flags, maps and mark list.
    void Initialize() override;
    bool HasSpecialBBmark() override { return true; }

    // The words of one block including its spare areas.
    uint64_t BlockWords() const;

    uint32_t m_data_offset;       // "QMP Data Offset", device words
    uint32_t m_data_offset_blks;  // D

protected:
    // A scheme of its own built on the engine: its texts (destructor line,
    // error file, limit line).
    BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_PARAMS, const Texts& texts);

    // ---- Steps of Initialize, in order ---------------------------------------
    // Settings a scheme reads before the engine's own (nothing here).
    virtual void EarlySettingsRead() {}
    // "QMP Max Partitions": 0 and counts beyond the device's blocks are
    // refused; then the arrays are sized.
    void PartitionCountRead();
    // "QMP Data Offset": a whole number of blocks, below the device size.
    void DataOffsetRead();
    void PartitionSettingsRead();  // numbered from 0
    // Each partition's data and D within Start to End; no overlapping ranges.
    void LayoutCheck();
    // Blocks below D and every block outside the partitions' data off; one
    // update. No block is set back on.
    // "BB Mark position" and the bus width, checked before anything is
    // written (only while the list is not built).
    void MarkPositionRead();
    void BlocksFlag();
    void MarkListBuild();  // 64 entries, once

    // ---- Hooks of the steps ---------------------------------------------------
    // The value of "QMP Max Partitions" has just been read (before any check).
    virtual void PartitionCountNoted(uint32_t value) {}
    // m_data_offset has just been read (before any check).
    virtual void DataOffsetNoted() {}
    // D from the offset in whole blocks.
    virtual uint32_t DataOffsetBlocks(uint32_t wholeBlocks) { return wholeBlocks; }

    // ---- The walk -----------------------------------------------------------
    // Fails when count - (Size - Length) is above 0 as a signed number.
    bool PartitionOverLimit(uint32_t s, uint32_t j) const override;
    // Start - D: the first D logical blocks of the range get the blocks below
    // Start, and the data land on the good blocks from Start on.
    uint32_t WalkFirstBlock(uint32_t j) const override;

private:
    uint32_t m_markDefault;  // the default mark position (entry)
    uint32_t m_markEntry;    // the entry of "BB Mark position"
};
