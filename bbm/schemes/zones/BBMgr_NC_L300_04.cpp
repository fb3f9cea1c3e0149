// "NComputing L300 0.4" (id 182): partitions after a data offset. The image
// data begin "QMP Data Offset" words (a whole number D of blocks with their
// spare areas) into the image; the image blocks before it are not written,
// and image block L goes to physical block L - D plus the bad blocks passed
// over. Partitions come from "QMP Max Partitions" and "QMP Partition <i>
// Start", "... End", "... Length" (i from 0). The first partition is written
// one-to-one, its bad blocks simply left out (and its last image block, End,
// is not mapped); every other partition skips its bad blocks, its walk
// starting D blocks below its Start, and has room for Size - Length bad
// blocks counted from there to its End. Block 7 of every device must be
// good.
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF_21.h"
#include "lm/LM_Phapi.h"

namespace {

const BBMgr_MPFBase::Texts kTexts = {
    .className = "BBMgr_NC_L300_04",
    .fileName = "BBMgr_NC_L300_04",
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
};

constexpr uint32_t kMarkEntries = 64;
// The block every device must have good.
constexpr uint32_t kMustBeGood = 7;

class BBMgr_NC_L300_04 : public BBMgr_QualcommMPF_21 {
public:
    explicit BBMgr_NC_L300_04(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_ARGS, kTexts) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_NC_L300_04>(params, 0);
    }

    void Initialize() override;

protected:
    void PartitionCounted(uint32_t s, uint32_t j) override;
    bool PartitionOverLimit(uint32_t s, uint32_t j) const override;
    bool PartitionPlace(uint32_t s, uint32_t j) override;

private:
    // "BB Mark position" against the list, before any flag is set.
    void MarkPositionCheck();
    void MarkListMake();

    uint32_t m_markDefault = 0;
    uint32_t m_markPosition = 0;
};

void BBMgr_NC_L300_04::Initialize() {
    BadBlockMgr::Initialize();
    PartitionCountRead();
    DataOffsetRead();
    PartitionSettingsRead();
    // A partition's data may run D blocks past its End into the next
    // partition's first image blocks, which the next walk places below that
    // Start; only a Length above the partition itself and overlapping
    // partitions are refused.
    LayoutSizeCheck(0);
    LayoutOverlapCheck();
    MarkPositionCheck();
    BlocksFlag();
    ImageLeftOutPost();
    MapsAllocate();
    MarkListMake();
}

void BBMgr_NC_L300_04::MarkPositionCheck() {
    if (m_pSpecialBBmark != nullptr) return;  // built once
    BusWidthCheck();
    m_markDefault = (m_dev_word_size == 1 && m_page_size == 512) ? 5 : 0;
    m_markPosition = m_markDefault;
    uint32_t value = 0;
    if (m_flashprogapi_p->SFValueGet("BB Mark position", &value)) m_markPosition = value;
    // The position names a list entry as it stands, on either bus.
    if (m_markPosition >= kMarkEntries - 1)
        Error553(__LINE__, Format("BB Mark position %u lies outside the special bad block mark "
                                  "list of %u entries",
                                  unsigned(m_markPosition), unsigned(kMarkEntries)));
}

void BBMgr_NC_L300_04::MarkListMake() {
    if (m_pSpecialBBmark != nullptr) return;
    int16_t* list = MarkListTake(kMarkEntries);
    if (list == nullptr) Error553(__LINE__, "No enough memory for the special bad block mark list");
    const int16_t code = m_dev_word_size == 1 ? SPBBMARK_LOWBYTE : SPBBMARK_WORD;
    list[m_markDefault] = code;
    list[m_markPosition] = code;
}

void BBMgr_NC_L300_04::PartitionCounted(uint32_t s, uint32_t j) {
    if (j == 0) {
        m_dwPartBadBlks[s][0] = 0;  // the one-to-one partition is not counted
        return;
    }
    // The walk starts D blocks below Start and passes every listed block
    // from there on: the limit counts the same blocks, or a socket whose bad
    // blocks lie below Start would push the partition's data onto the next
    // partition's.
    const uint32_t start = m_dwPartStart[j];
    const uint32_t d = m_data_offset_blks;
    const uint32_t from = start >= d ? start - d : 0;
    const uint32_t end = m_dwPartEnd[j];
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < listed; ++i)
        if (list[i].dwBlock >= from && list[i].dwBlock <= end) ++count;
    m_dwPartBadBlks[s][j] = count;
}

bool BBMgr_NC_L300_04::PartitionOverLimit(uint32_t s, uint32_t j) const {
    return j != 0 && BBMgr_MPFBase::PartitionOverLimit(s, j);
}

bool BBMgr_NC_L300_04::PartitionPlace(uint32_t s, uint32_t j) {
    uint32_t* map = m_dwBlockMap[s];
    const uint32_t start = m_dwPartStart[j];
    const uint32_t end = m_dwPartEnd[j];
    const uint32_t d = m_data_offset_blks;
    if (j == 0) {
        // One-to-one: image block i on physical i - D, nothing where that is bad.
        // Its End block is not mapped at all. The image blocks with data
        // that get no block here are named.
        std::vector<uint32_t> leftOut;
        for (uint32_t i = start; i <= end && i < m_dev_blocks; ++i) {
            if (i < end) {
                const uint32_t phys = i - d;
                map[i] = IsListedBad(s, phys) ? NOT_MAPPED : phys;
            }
            if (map[i] == NOT_MAPPED && m_flashprogapi_p->BlockFlagGet(1, i) != 0)
                leftOut.push_back(i);
        }
        SocketLeftOutPost(s, leftOut);
        return true;
    }
    if (IsListedBad(s, kMustBeGood))
        SocketFail(s, Format("Block#7 is bad on DUT%d \n", int(SocketNumChange(s + 1))).c_str());
    if (end >= m_dev_blocks)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                    "assert failed: endPart<m_dev_blocks");
    if (int32_t(start) < 0)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                    "assert failed: logBlock>=0");
    // Every listed block from D below Start on is passed over, also those
    // below Start.
    uint32_t m = start - d;
    for (uint32_t k = start; k <= end; ++k) {
        while (IsListedBad(s, m)) ++m;
        map[k] = m++;
    }
    return true;
}

}  // namespace

BB_SCHEME_REGISTER("NComputing L300 0.4", "BBMgr_NC_L300_04", 182, BBMgr_NC_L300_04::Construct);
