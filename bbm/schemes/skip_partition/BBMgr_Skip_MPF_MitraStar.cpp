// "Skip MPF with MitraStar Header" (id 343): the SMP layout in which a
// partition's End names the block after it (its size, tail and bad-block
// count are taken over Start .. End - 1) and each partition must keep at
// least "SMP Partition <N> GoodBlockNum" good blocks. No mark list; the page
// data are the image's.
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip_partition/BBMgr_SkipMPF.h"
#include "lm/LM_Phapi.h"
#include "lm/OsApi.h"

namespace {

const QmpVariant kVariant = SmpVariant({
    .className = "BBMgr_Skip_MPF_MitraStar",
    .fileName = "BBMgr_Skip_MPF_MitraStar",
    .partitions = 28,
    .markList = false,
});

// One second in system ticks of a millisecond.
constexpr OSTIME kSecond = 1000;

class BBMgr_Skip_MPF_MitraStar : public BBMgr_SkipMPF {
public:
    BBMgr_Skip_MPF_MitraStar(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_SkipMPF(BBM_SCHEME_CTOR_ARGS, variant) {
        m_endExclusive = true;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_Skip_MPF_MitraStar>(params, kVariant);
    }

    std::vector<uint32_t> m_dwPartGoodBlkNum;
    std::vector<std::string> m_part_goodblk_str;

protected:
    void PartitionSettingsReadMore(uint32_t j) override;
    void BlocksFlag() override;
    bool PartitionOverLimit(uint32_t s, uint32_t j) const override;
};

void BBMgr_Skip_MPF_MitraStar::PartitionSettingsReadMore(uint32_t j) {
    if (j == 0) {
        m_dwPartGoodBlkNum.assign(m_num_partitions, 0);
        m_part_goodblk_str.resize(m_num_partitions);
        for (uint32_t i = 0; i < m_num_partitions; ++i)
            m_part_goodblk_str[i] = Format("SMP Partition %u GoodBlockNum", unsigned(i + 1));
    }
    SFValueGetPrivate(m_part_goodblk_str[j].c_str(), &m_dwPartGoodBlkNum[j], __LINE__,
                      m_texts.fileName);
    dbgprintf("start=%d\t,end=%d\t,length=%d\t,goodblocknum=%d\n", int(m_dwPartStart[j]),
              int(m_dwPartEnd[j]), int(m_dwPartLength[j]), int(m_dwPartGoodBlkNum[j]));
    delay(kSecond);
}

void BBMgr_Skip_MPF_MitraStar::BlocksFlag() {
    // A minimum above the partition's blocks could never be met, yet the
    // unsigned limit test would pass every socket.
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (m_dwPartGoodBlkNum[j] > m_dwPartSize[j])
            Error553(__LINE__, Format("Unexpected setting for BB: %s %u is above the partition's "
                                      "%u blocks",
                                      m_part_goodblk_str[j].c_str(),
                                      unsigned(m_dwPartGoodBlkNum[j]), unsigned(m_dwPartSize[j])));
    }
    delay(kSecond);
    BBMgr_SkipMPF::BlocksFlag();
}

bool BBMgr_Skip_MPF_MitraStar::PartitionOverLimit(uint32_t s, uint32_t j) const {
    const uint32_t count = m_dwPartBadBlks[s][j];
    return count > m_dwPartSize[j] - m_dwPartLength[j] ||
           count > m_dwPartSize[j] - m_dwPartGoodBlkNum[j];
}

}  // namespace

BB_SCHEME_REGISTER("Skip MPF with MitraStar Header", "BBMgr_Skip_MPF_MitraStar", 343,
                   BBMgr_Skip_MPF_MitraStar::Construct);
