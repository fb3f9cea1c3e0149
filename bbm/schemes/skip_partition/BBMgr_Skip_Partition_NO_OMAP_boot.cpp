// "Skip with Partition style" (id 149): the SMP layout of at most 16
// partitions without the boot copies.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip_partition/BBMgr_SkipMPF_OMAP.h"

namespace {

const QmpVariant kVariant = SmpVariant({
    .className = "BBMgr_SkipMPF_No_OMAP",
    .fileName = "BBMgr_Skip_Partition_NO_OMAP_boot",
    .partitions = 16,
    .markList = false,
});

}  // namespace

BBMgr_SkipMPF_No_OMAP::BBMgr_SkipMPF_No_OMAP(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
    : BBMgr_SkipMPF(BBM_SCHEME_CTOR_ARGS, variant),
      m_dwMainBytes(m_dev_word_size * m_page_size),
      m_dwSpareBytes(m_dev_word_size * m_spare_size),
      m_dwPageBytes(m_dwMainBytes + m_dwSpareBytes) {}

BadBlockMgr* BBMgr_SkipMPF_No_OMAP::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructAs<BBMgr_SkipMPF_No_OMAP>(params, kVariant);
}

void BBMgr_SkipMPF_No_OMAP::BlocksFlag() {
    if (m_num_partitions == 0)
        Error553(__LINE__, Format("Unexpected setting for BB: %s 0: the layout needs partition 1",
                                  m_part_number_str));
    BootPartitionFlag();
    TailsFlag(1);
    m_flashprogapi_p->BlockFlagsUpdate();
}

int BBMgr_SkipMPF_No_OMAP::BadBlocksReadNotify() {
    const int result = BBMgr_SkipMPF::BadBlocksReadNotify();
    if (result != 0 || m_num_partitions == 0) return result;
    const uint32_t start = m_dwPartStart[0];
    const uint32_t last = LastBlock(0);
    for (uint32_t* map : m_dwBlockMap) {
        if (map == nullptr) continue;
        for (uint64_t k = start; k <= last && k < m_dev_blocks; ++k)
            if (map[k] > last) map[k] = NOT_MAPPED;
    }
    return result;
}

BB_SCHEME_REGISTER("Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot", 149,
                   BBMgr_SkipMPF_No_OMAP::Construct);
