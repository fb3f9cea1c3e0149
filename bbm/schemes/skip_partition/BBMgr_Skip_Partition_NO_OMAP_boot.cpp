// "Skip with Partition style" (id 149): the SMP layout of at most 16
// partitions without the boot copies.
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"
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
    OutsideDataRefuse();
    BootPartitionFlag();
    TailsFlag(1);
    m_flashprogapi_p->BlockFlagsUpdate();
}

// Blocks outside every partition keep the host's flags and have no place
// on any socket: an image block there that carries data and is flagged for
// programming would be lost on every socket.
void BBMgr_SkipMPF_No_OMAP::OutsideDataRefuse() {
    std::vector<uint32_t> lost;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        bool inside = false;
        for (uint32_t j = 0; j < m_num_partitions && !inside; ++j)
            inside = b >= m_dwPartStart[j] && b <= LastBlock(j);
        if (!inside && m_flashprogapi_p->BlockFlagGet(1, b) != 0 && ImageBlockHasData(b))
            lost.push_back(b);
    }
    if (lost.empty()) return;
    Error553(__LINE__, Format("Partition layout refused: image blocks %s carry data outside "
                              "every partition, where no socket has a place for them",
                              NumberRuns(lost).c_str()));
}

int BBMgr_SkipMPF_No_OMAP::BadBlocksReadNotify() {
    const int result = BBMgr_SkipMPF::BadBlocksReadNotify();
    if (result != 0 || m_num_partitions == 0) return result;
    const uint32_t start = m_dwPartStart[0];
    const uint32_t last = LastBlock(0);
    const unsigned short active = ActiveDUTMaskGet();
    // Partition 1 keeps the host's flags over its whole extent: a logical
    // block that bad blocks push past its last block takes no block (it
    // would land on the next partition's data). One that the host programs
    // and that carries data has no place on that socket: the socket fails.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        bool failed = false;
        for (uint64_t k = start; k <= last && k < m_dev_blocks; ++k) {
            if (map[k] <= last) continue;
            const uint32_t place = map[k];
            map[k] = NOT_MAPPED;
            if (failed || m_recheck_scan || !(active & (1u << s)) ||
                m_flashprogapi_p->BlockFlagGet(1, uint32_t(k)) == 0 ||
                !ImageBlockHasData(uint32_t(k)))
                continue;
            failed = true;
            SocketFail(
                s, Format("Not enough blocks in partition 0 on DUT%d: image block %u "
                          "carries data and would go to block %u past the partition's "
                          "last block %u\n",
                          int(SocketNumChange(s + 1)), unsigned(k), unsigned(place), unsigned(last))
                       .c_str());
        }
    }
    return result;
}

BB_SCHEME_REGISTER("Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot", 149,
                   BBMgr_SkipMPF_No_OMAP::Construct);
