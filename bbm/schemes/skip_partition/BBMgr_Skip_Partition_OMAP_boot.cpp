// "Skip with Partition style" (id 120): the SMP layout of at most 16
// partitions whose partition 1 carries copies of image block 0 for the OMAP
// boot ROM.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "bbm/schemes/skip_partition/BBMgr_SkipMPF_OMAP.h"

namespace {

const QmpVariant kVariant = SmpVariant({
    .className = "BBMgr_SkipMPF_OMAP",
    .fileName = "BBMgr_Skip_Partition_OMAP_boot",
    .partitions = 16,
    .markList = false,
});

}  // namespace

BBMgr_SkipMPF_OMAP::BBMgr_SkipMPF_OMAP(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
    : BBMgr_SkipMPF_No_OMAP(BBM_SCHEME_CTOR_ARGS, variant) {}

BadBlockMgr* BBMgr_SkipMPF_OMAP::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructAs<BBMgr_SkipMPF_OMAP>(params, kVariant);
}

void BBMgr_SkipMPF_OMAP::SpecialSettingsRead() {
    const uint64_t blockBytes = uint64_t(m_dwPageBytes) * m_pages_per_blk;
    void* space = nullptr;
    const uint32_t size = m_flashprogapi_p->WorkSpaceGet(&space);
    if (space == nullptr || size < blockBytes)
        ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, m_texts.fileName,
                   "Work Space not large enough, check Database !!!");
    m_pBootBlockBuf = static_cast<uint8_t*>(space);
    uint8_t* into = m_pBootBlockBuf;
    const uint32_t got = m_flashprogapi_p->ImageBufGet(0, &into, uint32_t(blockBytes));
    if (got < blockBytes)
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_texts.fileName, "ImageBufGet Failed");
}

void BBMgr_SkipMPF_OMAP::BootPartitionFlag() {
    const uint32_t start = m_dwPartStart[0];
    const uint32_t end = m_dwPartEnd[0];
    for (uint32_t b = start; b < end; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 1);
    if (end < m_dev_blocks) m_flashprogapi_p->BlockFlagSet(1, end, 0);
    m_dwPartLength[0] = m_dwPartSize[0] - 1;
    DataLeftOutPost(
        *this, start + 1, end < m_dev_blocks ? end + 1 : m_dev_blocks,
        [](uint32_t) { return true; }, "partition 1 holds copies of image block 0 in their place");
}

bool BBMgr_SkipMPF_OMAP::LeftOutNamedApart(uint32_t block) const {
    return m_num_partitions != 0 && block > m_dwPartStart[0] && block <= m_dwPartEnd[0];
}

int BBMgr_SkipMPF_OMAP::BadBlocksReadNotify() {
    const int result = BBMgr_SkipMPF_No_OMAP::BadBlocksReadNotify();
    if (result == 0 && m_streaming && !m_recheck_scan && m_num_partitions != 0)
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_texts.fileName,
                   "QL not compatible with this BBM: partition 1's copies of image block 0 are "
                   "handed out per socket, and the stream carries the image's own pages (set "
                   "\"Disable Quickline\" = 1)");
    return result;
}

void BBMgr_SkipMPF_OMAP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (m_num_partitions == 0 || block > m_dwPartEnd[0]) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page >= m_pages_per_blk)
        ErrorRaise(host_error::kOutsideImage, __LINE__, m_texts.fileName, nullptr);
    mode = DATA_MODE_PER_SKT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = m_pBootBlockBuf + size_t(page) * m_page_sz_bytes;
}

BB_SCHEME_REGISTER("Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot", 120,
                   BBMgr_SkipMPF_OMAP::Construct);
