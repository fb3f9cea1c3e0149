// "Skip with Partition style" (id 66): the SMP partition engine itself.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip_partition/BBMgr_SkipMPF.h"

const QmpVariant kSmpVariant = SmpVariant({
    .className = "BBMgr_SkipMPF",
    .fileName = "BBMgr_Skip_Partition",
    .partitions = 28,
    .markList = true,
});

BBMgr_SkipMPF::BBMgr_SkipMPF(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
    : BBMgr_QualcommMPF(BBM_SCHEME_CTOR_ARGS, variant) {
    PartitionsResize(0);
}

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructAs<BBMgr_SkipMPF>(params, kSmpVariant);
}

void BBMgr_SkipMPF::Initialize() {
    BadBlockMgr::Initialize();
    SpecialSettingsRead();
    PartitionsRead();
    LayoutCheck();
    // The mark list's positions are checked before any flag is set.
    MarkListBuild();
    if (m_variant.markList != QmpVariant::MARKS_NONE && m_pSpecialBBmark == nullptr)
        Error553(__LINE__, "No enough memory for the special bad block mark list");
    BlocksFlag();
    MapsAllocate();
    FlaggedOutDataPost();
}

void BBMgr_SkipMPF::PartitionsRead() {
    const char* file = m_texts.fileName;
    uint32_t n = 0;
    SFValueGetPrivate(m_part_number_str, &n, __LINE__, file);
    // The partition table has room for the variant's partitions only.
    if (n > m_variant.partitions)
        Error553(__LINE__, Format("Unexpected setting for BB: %s %u is above %u", m_part_number_str,
                                  unsigned(n), unsigned(m_variant.partitions)));
    PartitionsResize(n);
    m_dwPartTailBlks.assign(n, 0);
    PartitionNamesForm(m_variant.namePrefix, 1);

    // Pages to blocks: Start and End rounded down, Length up.
    const uint32_t p = m_pages_per_blk != 0 ? m_pages_per_blk : 1;
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t start = 0, end = 0, length = 0;
        SFValueGetPrivate(m_part_start_str[j].c_str(), &start, __LINE__, file);
        SFValueGetPrivate(m_part_end_str[j].c_str(), &end, __LINE__, file);
        SFValueGetPrivate(m_part_length_str[j].c_str(), &length, __LINE__, file);
        m_dwPartStart[j] = start / p;
        m_dwPartEnd[j] = end / p;
        m_dwPartLength[j] = length / p + (length % p != 0 ? 1 : 0);
        PartitionSettingsReadMore(j);
        m_dwPartSize[j] = LastBlock(j) - m_dwPartStart[j] + 1;
        if (m_dwPartEnd[j] > m_dev_blocks && m_dwPartEnd[j] != 0xFFFFFFFFu)
            Error553(__LINE__, "Partition End Address exceeds device size.");
    }
}

// The flag steps and the walk rely on partitions in ascending order, each
// holding its data: a partition that starts inside the one before would be
// walked over blocks that partition has placed data on, and a Length beyond
// the partition would make the tail counts wrap.
void BBMgr_SkipMPF::LayoutCheck() {
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        const int64_t start = m_dwPartStart[j];
        const int64_t last = int64_t(m_dwPartEnd[j]) - (m_endExclusive ? 1 : 0);
        const uint32_t number = SettingNumber(j);
        if (last < start)
            Error553(__LINE__, Format("Partition layout refused: partition %u holds no block "
                                      "(Start block %u, End block %u)",
                                      number, unsigned(start), unsigned(m_dwPartEnd[j])));
        if (m_dwPartLength[j] > uint64_t(last - start + 1))
            Error553(__LINE__,
                     Format("Partition layout refused: partition %u Length of %u blocks "
                            "exceeds its %u blocks",
                            number, unsigned(m_dwPartLength[j]), unsigned(last - start + 1)));
        if (j > 0 && start <= int64_t(LastBlock(j - 1)))
            Error553(__LINE__,
                     Format("Partition layout refused: partition %u (Start block %u) "
                            "starts before partition %u (Start block %u, End block "
                            "%u) ends",
                            number, unsigned(start), number - 1, unsigned(m_dwPartStart[j - 1]),
                            unsigned(m_dwPartEnd[j - 1])));
    }
}

void BBMgr_SkipMPF::BlocksFlag() {
    TailsFlag(0);
    OutsideFlag();
    m_flashprogapi_p->BlockFlagsUpdate();
}

void BBMgr_SkipMPF::TailsFlag(uint32_t first) {
    for (uint32_t i = m_num_partitions; i-- > first;) {
        const uint32_t last = LastBlock(i);
        const uint32_t tail = last - (m_dwPartStart[i] + m_dwPartLength[i] - 1);
        m_dwPartTailBlks[i] = tail;
        // An End at the device size names no block (the map's check stops it
        // at the first scan).
        for (uint32_t k = 1; k <= tail; ++k)
            if (last - k + 1 < m_dev_blocks) m_flashprogapi_p->BlockFlagSet(1, last - k + 1, 0);
    }
}

void BBMgr_SkipMPF::OutsideFlag() {
    uint32_t j = 0;
    for (uint32_t k = 0; k < m_dev_blocks; ++k) {
        if (j == m_num_partitions || k < m_dwPartStart[j]) {
            m_flashprogapi_p->BlockFlagSet(1, k, 0);
        } else {
            // The loop's step moves past the partition's last block.
            k = LastBlock(j);
            ++j;
        }
    }
}

void BBMgr_SkipMPF::PartitionCounted(uint32_t s, uint32_t j) {
    if (!m_endExclusive) return;
    // The block End itself is not the partition's.
    if (m_dwPartEnd[j] >= m_dwPartStart[j] && IsListedBad(s, m_dwPartEnd[j]))
        --m_dwPartBadBlks[s][j];
}

BB_SCHEME_REGISTER("Skip with Partition style", "BBMgr_Skip_Partition", 66,
                   BBMgr_SkipMPF::Construct);
