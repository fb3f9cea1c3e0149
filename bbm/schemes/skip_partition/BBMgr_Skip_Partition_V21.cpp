// "Skip with Partition V21 style" (id 215): the SMP layout with a special
// range of blocks (in blocks, "SWP: Special Range Start Block" to "SWP:
// Special Range End Block", 509 to 3708 unless set) inside which the image
// goes to pairs of neighbouring good blocks: two logical blocks of the range
// always land on two blocks that follow each other, and a pair with a bad
// block is passed over whole. The range takes effect in the partition that
// contains it and nowhere else.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip_partition/BBMgr_SkipMPF.h"
#include "lm/LM_Phapi.h"

namespace {

const QmpVariant kVariant = SmpVariant({
    .className = "BBMgr_SkipMPF_V21",
    .fileName = "BBMgr_Skip_Partition_V21",
    .partitions = 28,
    .markList = true,
});

class BBMgr_SkipMPF_V21 : public BBMgr_SkipMPF {
public:
    using BBMgr_SkipMPF::BBMgr_SkipMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_SkipMPF_V21>(params, kVariant);
    }

    uint32_t m_dwSpecialRangeStart = 509;
    uint32_t m_dwSpecialRangeEnd = 3708;

protected:
    void SpecialSettingsRead() override;
    bool PartitionPlace(uint32_t s, uint32_t j) override;
};

void BBMgr_SkipMPF_V21::SpecialSettingsRead() {
    m_dwSpecialRangeStart = 509;
    m_flashprogapi_p->SFValueGet("SWP: Special Range Start Block", &m_dwSpecialRangeStart);
    m_dwSpecialRangeEnd = 3708;
    m_flashprogapi_p->SFValueGet("SWP: Special Range End Block", &m_dwSpecialRangeEnd);
    if (((m_dwSpecialRangeEnd - m_dwSpecialRangeStart + 1) & 1u) != 0)
        Error553(__LINE__, "The special Range must have even number of blocks!");
}

// The walk of a partition that contains the range: single steps outside it,
// pair steps inside. Pairs are counted from where the walk stands when it
// enters the range.
bool BBMgr_SkipMPF_V21::PartitionPlace(uint32_t s, uint32_t j) {
    const uint32_t start = m_dwPartStart[j];
    const uint32_t end = m_dwPartEnd[j];
    const uint32_t rs = m_dwSpecialRangeStart;
    const uint32_t re = m_dwSpecialRangeEnd;
    if (rs < start || re > end || re < rs) return false;  // not in force: the plain walk
    if (end >= m_dev_blocks)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                    "assert failed: endPart<m_dev_blocks");

    uint32_t* map = m_dwBlockMap[s];
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
    uint32_t pos = 0;
    while (pos < listed && list[pos].dwBlock < start) ++pos;
    uint32_t p = start;
    for (uint32_t k = start; k <= end;) {
        if (k < rs || k > re) {
            while (pos < listed && list[pos].dwBlock == p) {
                ++p;
                ++pos;
            }
            map[k++] = p++;
            continue;
        }
        while (pos < listed && (list[pos].dwBlock == p || list[pos].dwBlock == p + 1)) {
            p += 2;
            while (pos < listed && list[pos].dwBlock < p) ++pos;
        }
        map[k] = p;
        map[k + 1] = p + 1;
        k += 2;
        p += 2;
    }
    // A bad block inside the range can cost two blocks while the limit test
    // counts one: a partition whose data then run past its last block fails
    // the socket as a partition without room does (once).
    const uint32_t length = m_dwPartLength[j];
    if (length != 0 && map[start + length - 1] > end && !PartitionOverLimit(s, j))
        PartitionLimitFail(s, j);
    return true;
}

}  // namespace

BB_SCHEME_REGISTER("Skip with Partition V21 style", "BBMgr_Skip_Partition_V21", 215,
                   BBMgr_SkipMPF_V21::Construct);
