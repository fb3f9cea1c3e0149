// "QMP v21 En with BB Limitation": the v2.1 multi-partition engine with up to
// 16 bad-block budget areas ("BBL Partition N Start", "... End", "... Maximum
// Num of BB Allowed"). Area N belongs to partition index N - 1 and is judged
// in every socket after each scan while that partition exists and is in use.
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF_21.h"

namespace {
const BBMgr_MPFBase::Texts kTexts = {
    .className = "BBMgr_QMP_v21_En_with_BB_Limitation",
    .fileName = "BBMgr_QMP_v21_En_with_BB_Limitation",
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
};
}  // namespace

class BBMgr_QMP_v21_En_with_BB_Limitation : public BBMgr_QualcommMPF_21 {
public:
    static constexpr uint32_t AREAS = 16;
    static constexpr uint32_t NOT_SET = 0xFFFFFFFFu;

    explicit BBMgr_QMP_v21_En_with_BB_Limitation(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_ARGS, kTexts) {
        for (uint32_t k = 0; k < AREAS; ++k) {
            m_dwBBLStart[k] = m_dwBBLEnd[k] = m_dwBBLMaxBadBlks[k] = NOT_SET;
            for (auto& counts : m_dwBBLBadBlks) counts[k] = 0;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_QMP_v21_En_with_BB_Limitation>(params, 0);
    }

    uint32_t m_dwBBLStart[AREAS];
    uint32_t m_dwBBLEnd[AREAS];
    uint32_t m_dwBBLMaxBadBlks[AREAS];
    uint32_t m_dwBBLBadBlks[MAX_SOCKET_NUM][AREAS];
    std::string m_bbl_max_str[AREAS];
    std::string m_bbl_start_str[AREAS];
    std::string m_bbl_end_str[AREAS];

protected:
    // The budget areas, optional settings, before the engine's own.
    void EarlySettingsRead() override {
        for (uint32_t k = 0; k < AREAS; ++k) {
            const std::string base = Format("BBL Partition %u ", unsigned(k + 1));
            m_bbl_max_str[k] = base + "Maximum Num of BB Allowed";
            m_bbl_start_str[k] = base + "Start";
            m_bbl_end_str[k] = base + "End";
        }
        for (uint32_t k = 0; k < AREAS; ++k) {
            m_dwBBLStart[k] = m_dwBBLEnd[k] = m_dwBBLMaxBadBlks[k] = NOT_SET;
            m_flashprogapi_p->SFValueGet(m_bbl_start_str[k].c_str(), &m_dwBBLStart[k]);
            m_flashprogapi_p->SFValueGet(m_bbl_end_str[k].c_str(), &m_dwBBLEnd[k]);
            m_flashprogapi_p->SFValueGet(m_bbl_max_str[k].c_str(), &m_dwBBLMaxBadBlks[k]);
            if (m_dwBBLEnd[k] > m_dev_blocks && m_dwBBLEnd[k] != NOT_SET)
                Error553(__LINE__, "BBL Partition End Address exceeds device size.");
        }
    }

    void SocketMapCleared(uint32_t s) override {
        for (uint32_t k = 0; k < AREAS && k < m_num_partitions; ++k) m_dwBBLBadBlks[s][k] = 0;
    }

    // The area of partition index i, judged before the partition's own limit.
    void PartitionCounted(uint32_t s, uint32_t i) override {
        if (i >= AREAS) return;
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        uint32_t count = 0;
        for (uint32_t e = 0; e < listed; ++e)
            if (list[e].dwBlock >= m_dwBBLStart[i] && list[e].dwBlock <= m_dwBBLEnd[i]) ++count;
        m_dwBBLBadBlks[s][i] = count;
        if (count > m_dwBBLMaxBadBlks[i]) {
            const std::string text = Format(
                "Actual numbers of BB are over max number of BB allowed in the Special Area  %d "
                "on DUT%d \n",
                int(i + 1), int(SocketNumChange(s + 1)));
            SocketFail(s, text.c_str());
        }
    }
};

BB_SCHEME_REGISTER("QMP v21 En with BB Limitation", "BBMgr_QMP_v21_En_with_BB_Limitation", 298,
                   BBMgr_QMP_v21_En_with_BB_Limitation::Construct);
