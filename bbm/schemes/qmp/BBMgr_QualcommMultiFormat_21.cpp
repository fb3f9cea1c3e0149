// "Qualcomm Multi PartFormat 2.1": the v2.1 multi-partition engine that posts
// its settings to the event log, ignores the top bit of every partition
// Length and starts the partitioned data one block before "QMP Data Offset".
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF_21.h"

namespace {
const BBMgr_MPFBase::Texts kTexts = {
    .className = "BBMgr_QualcommMultiFormat_21",
    .fileName = "BBMgr_QualcommMultiFormat_21",
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
};
}  // namespace

class BBMgr_QualcommMultiFormat_21 : public BBMgr_QualcommMPF_21 {
public:
    explicit BBMgr_QualcommMultiFormat_21(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_QualcommMPF_21(BBM_SCHEME_CTOR_ARGS, kTexts) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_QualcommMultiFormat_21>(params, 0);
    }

protected:
    void PartitionCountNoted(uint32_t value) override {
        m_flashprogapi_p->EvtLogPost(Format("m_num_partitions = %d\n", int(value)).c_str());
    }

    void DataOffsetNoted() override {
        m_flashprogapi_p->EvtLogPost(Format("m_data_offset = %d\n", int(m_data_offset)).c_str());
    }

    // One block less than the offset: the data begin one block before it. An
    // offset below one block would leave the data before the image.
    uint32_t DataOffsetBlocks(uint32_t wholeBlocks) override {
        if (wholeBlocks == 0)
            Error553(__LINE__, Format("QMP Data Offset %u is less than one block (%u words): "
                                      "the data begin one block before the offset.",
                                      unsigned(m_data_offset), unsigned(BlockWords())));
        return wholeBlocks - 1;
    }

    void PartitionSettingsReadMore(uint32_t j) override {
        m_dwPartLength[j] &= 0x7FFFFFFFu;
        m_flashprogapi_p->EvtLogPost(
            Format("QMP Partition %d Length = 0x%x\n", int(j), unsigned(m_dwPartLength[j]))
                .c_str());
    }
};

BB_SCHEME_REGISTER("Qualcomm Multi PartFormat 2.1", "BBMgr_QualcommMultiFormat_21", 306,
                   BBMgr_QualcommMultiFormat_21::Construct);
