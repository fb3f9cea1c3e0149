/*
 * Runs the multi-partition scheme for jobs that state their own partition count and a data offset
 * ahead of the partitions. Initialize reads the count first, then the offset, which it turns from
 * words into whole blocks, then the partition table, and only afterwards sets host flags and
 * builds the mark list. Offset and mark position are kept in members between these steps, so the
 * order matters. Derived schemes join in through hooks such as EarlySettingsRead and through their
 * own texts.
 */
#include "bbm/schemes/qmp/BBMgr_QualcommMPF_21.h"

#include <algorithm>
#include <vector>

#include "bbm/BBSchemeRegistry.h"

namespace {

const BBMgr_MPFBase::Texts kTexts = {
    .className = "BBMgr_QualcommMPF_21",
    .fileName = "BBMgr_QualcommMPF_21",
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
};

// Length of the mark list, whatever the spare size; the last index, 63, is refused as a mark
// position.
constexpr uint32_t kMarkEntries = 64;

}  // namespace

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_ARGS, kTexts) {}

// The partition count is not known at construction; the tables get their size in
// PartitionCountRead, so code running earlier, EarlySettingsRead included, must not index them.
BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_PARAMS, const Texts& texts)
    : BBMgr_MPFBase(BBM_SCHEME_CTOR_ARGS, texts, kNoPartitionsYet),
      m_data_offset(0),
      m_data_offset_blks(0),
      m_markDefault(0),
      m_markEntry(0) {}

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF_21>(params, 0);
}

// Counts main and spare words together and widens before multiplying. 64 pages of 2048 + 64 words
// give 135168.
uint64_t BBMgr_QualcommMPF_21::BlockWords() const {
    return uint64_t(m_pages_per_blk) * (uint64_t(m_page_size) + m_spare_size);
}

void BBMgr_QualcommMPF_21::Initialize() {
    BadBlockMgr::Initialize();
    EarlySettingsRead();
    PartitionCountRead();
    DataOffsetRead();
    PartitionSettingsRead();
    LayoutCheck();
    // Placed before BlocksFlag so that a bad mark position is refused before any block flag is
    // set; MarkListBuild later uses the two positions stored here.
    MarkPositionRead();
    BlocksFlag();
    MapsAllocate();
    MarkListBuild();
    FlaggedOutDataPost();
}

void BBMgr_QualcommMPF_21::PartitionCountRead() {
    uint32_t n = 0;
    SFValueGetPrivate("QMP Max Partitions", &n, __LINE__, m_texts.fileName);
    // The hook runs before the tests below, so it also sees a count that is about to be refused.
    PartitionCountNoted(n);
    if (n == 0) Error553(__LINE__, "Image Error: Number of Partitions set to 0.");
    // Three required settings and a table entry per partition: a count the
    // device cannot hold is a setting error, not a reason to read on.
    if (n > m_dev_blocks)
        Error553(__LINE__, Format("Image Error: Number of Partitions %u exceeds the %u blocks "
                                  "of the device.",
                                  unsigned(n), unsigned(m_dev_blocks)));
    PartitionsResize(n);
}

void BBMgr_QualcommMPF_21::DataOffsetRead() {
    SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, m_texts.fileName);
    DataOffsetNoted();
    const uint64_t w = BlockWords();
    // Guards the modulo and the division below against a zero divisor.
    if (w == 0) Error553(__LINE__, "A block of 0 words cannot hold the data offset.");
    if (m_data_offset % w != 0)
        Error553(__LINE__, "This algorithm only supports data beginning at a block offset.");
    // With 135168 words per block, an offset of 270336 gives 2 blocks, while 270000 has already
    // been refused. DataOffsetBlocks may adjust the quotient, so the range test looks at its
    // result.
    const uint32_t d = DataOffsetBlocks(uint32_t(m_data_offset / w));
    if (d >= m_dev_blocks)
        Error553(__LINE__, Format("QMP Data Offset of %u blocks leaves no block of the %u-block "
                                  "device for the partitions.",
                                  unsigned(d), unsigned(m_dev_blocks)));
    m_data_offset_blks = d;
}

void BBMgr_QualcommMPF_21::PartitionSettingsRead() {
    PartitionNamesForm("QMP", 0);
    BBMgr_MPFBase::PartitionSettingsRead();
}

void BBMgr_QualcommMPF_21::LayoutCheck() {
    LayoutSizeCheck(m_data_offset_blks);
    LayoutOverlapCheck();
}

// Marks the data blocks first and flags the rest, so partitions may come in any order. With 10
// device blocks, an offset of 2 and one partition at Start 1 with Length 3, blocks 3 to 5 keep
// their flag, and 0 to 2 and 6 to 9 are flagged.
void BBMgr_QualcommMPF_21::BlocksFlag() {
    const uint32_t d = m_data_offset_blks;
    for (uint32_t b = 0; b < d; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);

    // The image blocks that carry the data of a partition in use keep the
    // host's flag; a partition not in use covers nothing.
    std::vector<bool> data(m_dev_blocks, false);
    for (uint32_t i = 0; i < m_num_partitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const uint64_t first = uint64_t(d) + m_dwPartStart[i];
        // The clamp keeps the index inside the vector, which has one entry per device block.
        const uint64_t last = std::min<uint64_t>(first + m_dwPartLength[i], m_dev_blocks);
        for (uint64_t b = first; b < last; ++b) data[size_t(b)] = true;
    }
    for (uint32_t b = 0; b < m_dev_blocks; ++b)
        if (b < d || !data[b]) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();
}

void BBMgr_QualcommMPF_21::MarkPositionRead() {
    if (m_pSpecialBBmark != nullptr) return;  // the list is built once
    BusWidthCheck();
    const bool byteBus = m_dev_word_size == 1;
    m_markDefault = (byteBus && m_page_size == 512) ? 5 : 0;
    uint32_t p = m_markDefault;
    uint32_t value = 0;
    if (m_flashprogapi_p->SFValueGet("BB Mark position", &value)) p = value;
    // The setting counts bytes; the list counts words on a 16-bit bus.
    m_markEntry = byteBus ? p : p / 2;
    // On an 8-bit bus position 62 is the highest accepted; on a 16-bit bus 125 still maps to entry
    // 62, and 126 maps to 63 and is refused.
    if (m_markEntry >= kMarkEntries - 1)
        Error553(__LINE__, Format("BB Mark position %u lies outside the special bad block mark "
                                  "list of %u entries",
                                  unsigned(p), unsigned(kMarkEntries)));
}

void BBMgr_QualcommMPF_21::MarkListBuild() {
    if (m_pSpecialBBmark != nullptr) return;
    int16_t* list = MarkListTake(kMarkEntries);
    if (list == nullptr) return;
    const int16_t code = m_dev_word_size == 1 ? SPBBMARK_LOWBYTE : SPBBMARK_WORD;
    // The default position stays in the list when the setting names another one; if both are
    // equal, the same entry is simply written twice.
    list[m_markDefault] = code;
    list[m_markEntry] = code;
}

// The unsigned difference is read as signed, so fewer bad blocks than spares comes out negative.
// With Size 100 and Length 90 there are 10 spares: 3 bad blocks give -7 and 10 give 0, both within
// the limit, while 11 give 1 and are over it.
bool BBMgr_QualcommMPF_21::PartitionOverLimit(uint32_t s, uint32_t j) const {
    const uint32_t x = m_dwPartBadBlks[s][j] - (m_dwPartSize[j] - m_dwPartLength[j]);
    return int32_t(x) > 0;
}

uint32_t BBMgr_QualcommMPF_21::WalkFirstBlock(uint32_t j) const {
    return m_dwPartStart[j] - m_data_offset_blks;
}

BB_SCHEME_REGISTER("Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21", 115,
                   BBMgr_QualcommMPF_21::Construct);
