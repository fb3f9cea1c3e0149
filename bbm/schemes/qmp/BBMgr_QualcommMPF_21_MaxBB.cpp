// "QMP v2.1 with Max Bad Blocks": the v2.1 multi-partition engine with a most
// number of bad blocks per partition and socket ("QMP Partition %d
// Attribute"). Only the active sockets are mapped.
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF_21.h"
#include "lm/LM_Phapi.h"

namespace {
const BBMgr_MPFBase::Texts kTexts = {
    .className = "BBMgr_QualcommMPF_21_MaxBB",
    .fileName = "BBMgr_QualcommMPF_21_MaxBB",
    .limitLine = "Not enough blocks in partition %d on Skt%d \n",
};
}  // namespace

class BBMgr_QualcommMPF_21_MaxBB : public BBMgr_QualcommMPF_21 {
public:
    explicit BBMgr_QualcommMPF_21_MaxBB(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_ARGS, kTexts) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_QualcommMPF_21_MaxBB>(params, 0);
    }

    // Most bad blocks partition i may hold in a socket.
    std::vector<uint32_t> m_dwPartMaxBadBlks;

protected:
    void PartitionsResize(uint32_t n) override {
        BBMgr_QualcommMPF_21::PartitionsResize(n);
        m_dwPartMaxBadBlks.assign(n, 0);
    }

    void PartitionSettingsReadMore(uint32_t j) override {
        const std::string name = Format("QMP Partition %u Attribute", unsigned(j));
        SFValueGetPrivate(name.c_str(), &m_dwPartMaxBadBlks[j], __LINE__, m_texts.fileName);
    }

    // The maps and counters of an inactive socket are left as they are.
    bool SocketMapped(uint32_t s) const override { return (ActiveDUTMaskGet() & (1u << s)) != 0; }

    bool PartitionOverLimit(uint32_t s, uint32_t j) const override {
        return BBMgr_QualcommMPF_21::PartitionOverLimit(s, j) ||
               m_dwPartBadBlks[s][j] > m_dwPartMaxBadBlks[j];
    }
};

BB_SCHEME_REGISTER("QMP v2.1 with Max Bad Blocks", "BBMgr_QualcommMPF_21_MaxBB", 316,
                   BBMgr_QualcommMPF_21_MaxBB::Construct);
