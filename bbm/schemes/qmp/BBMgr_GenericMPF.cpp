#include "bbm/schemes/qmp/BBMgr_GenericMPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {

const BBMgr_MPFBase::Texts kTexts = {
    .className = "BBMgr_GenericMPF",
    .fileName = "BBMgr_GenericMPF",
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
};

// The mark list: nine entries, the end code at entry 6.
constexpr uint32_t kMarkEntries = 9;
constexpr uint32_t kMarkEnd = 6;

}  // namespace

BBMgr_GenericMPF::BBMgr_GenericMPF(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_MPFBase(BBM_SCHEME_CTOR_ARGS, kTexts, PARTITIONS) {}

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GenericMPF>(params, 0);
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    BuildLinePost();
    PartitionSettingsRead();
    LayoutCheck();
    BlocksFlag();
    MapsAllocate();
    MarkListBuild();
    FlaggedOutDataPost();
}

void BBMgr_GenericMPF::BuildLinePost() {
    m_flashprogapi_p->EvtLogPost(
        Format("Generic Multiple Partition was built on %s %s", __DATE__, __TIME__).c_str());
}

void BBMgr_GenericMPF::PartitionSettingsRead() {
    PartitionNamesForm("QMP", 1);
    BBMgr_MPFBase::PartitionSettingsRead();
}

void BBMgr_GenericMPF::LayoutCheck() {
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const uint32_t start = m_dwPartStart[j];
        const uint32_t dataEnd = start + m_dwPartLength[j];  // 32-bit sum
        if (int32_t(start) < 0 || start > m_dev_blocks)
            Error553(__LINE__, "Partition Start Address is invalid value.");
        if (int32_t(dataEnd) < 0 || dataEnd > m_dev_blocks)
            Error553(__LINE__, "Partition Length is invalid value.");
    }
    // A Length beyond End would be flagged for programming without a place
    // in the walk, and overlapping ranges would share blocks.
    LayoutSizeCheck(0);
    LayoutOverlapCheck();
}

void BBMgr_GenericMPF::BlocksFlag() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const uint32_t dataEnd = m_dwPartStart[j] + m_dwPartLength[j];
        for (uint32_t b = m_dwPartStart[j]; b < dataEnd; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 1);
    }
    m_flashprogapi_p->BlockFlagsUpdate();
}

void BBMgr_GenericMPF::MarkListBuild() {
    if (m_pSpecialBBmark != nullptr) return;
    BusWidthCheck();
    int16_t* list = MarkListTake(kMarkEntries);
    if (list == nullptr) return;
    const int16_t code = m_dev_word_size == 1 ? SPBBMARK_LOWBYTE : SPBBMARK_WORD;
    list[0] = code;
    list[5] = code;
    list[kMarkEnd] = SPBBMARK_END;
    list[kMarkEntries - 1] = SPBBMARK_IGNORE;  // behind the end code
}

bool BBMgr_GenericMPF::HasSpecialBBmark() { return m_page_size <= 512; }

BB_SCHEME_REGISTER("Generic Multiple Partition", "BBMgr_GenericMPF", 116,
                   BBMgr_GenericMPF::Construct);
