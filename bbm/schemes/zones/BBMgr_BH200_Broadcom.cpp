// "BroadCom XOR Remapping" (id 86): the sixteen-partition skip layout laid
// out in the target's address space. The target reads the flash through a
// 512 MiB window whose byte addresses are XORed with 0x1FC00000, the device
// placed at an offset in that window; image block l therefore goes to the
// physical block whose remapped address is l's, and bad blocks are skipped
// in the remapped space. On this device physical block = image block XOR
// 0x7E0: image blocks come in groups of 32 in reverse group order.
#include <algorithm>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"
#include "lm/LM_Phapi.h"

namespace {

const QmpVariant kVariant = ZoneVariant({
    .className = "BBMgr_BH200_Broadcom",
    .fileName = "BBMgr_BH200_Broadcom",
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
    .markList = false,
});

constexpr uint32_t kWindowXor = 0x1FC00000u;
constexpr uint64_t kWindowBytes = 0x20000000u;

class BBMgr_BH200_Broadcom : public BBMgr_ZoneMPF {
public:
    BBMgr_BH200_Broadcom(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_ZoneMPF(BBM_SCHEME_CTOR_ARGS, variant), m_remapped{} {}
    ~BBMgr_BH200_Broadcom() override {
        for (uint32_t*& list : m_remapped) {
            if (list != nullptr) m_flashprogapi_p->MemFree(list);
            list = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_BH200_Broadcom>(params, kVariant);
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;

    // Image block to physical block and back (32-bit arithmetic, as the
    // target computes its addresses).
    uint32_t Physical(uint32_t image) const {
        return ((BlockBytes() * image + m_dwStartOffset) ^ kWindowXor) / BlockBytes();
    }
    uint32_t Image(uint32_t physical) const {
        return (((BlockBytes() * physical) ^ kWindowXor) - m_dwStartOffset) / BlockBytes();
    }

    uint32_t* m_remapped[MAX_SOCKET_NUM];  // per socket, image-space bad blocks,
                                           // ascending
    uint32_t m_remappedCnt[MAX_SOCKET_NUM] = {};
    uint32_t m_dwStartOffset = 0;

protected:
    // The device's offset in the window, and the layout checked against it.
    void PartitionExtrasRead() override;
    void PartitionCounted(uint32_t s, uint32_t j) override;
    bool PartitionPlace(uint32_t s, uint32_t j) override;

private:
    // Bytes of a block's main areas: the unit of the target's addresses.
    uint32_t BlockBytes() const { return m_mainarea_sz_bytes * m_pages_per_blk; }
    void StartOffsetSet();
};

void BBMgr_BH200_Broadcom::StartOffsetSet() {
    const uint64_t deviceBytes = uint64_t(BlockBytes()) * m_dev_blocks;
    if (deviceBytes <= 0x8000000u)
        m_dwStartOffset = 0x18000000u;
    else if (deviceBytes <= 0x10000000u)
        m_dwStartOffset = 0x10000000u;
    else
        m_dwStartOffset = 0;
}

void BBMgr_BH200_Broadcom::PartitionExtrasRead() {
    StartOffsetSet();
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", int(m_dev_blocks),
              unsigned(m_dwStartOffset));
    // The remap is a block-for-block exchange inside the window only if a
    // block is a power of two in bytes; every partition must then lie in the
    // window and land on the device.
    const uint32_t b = BlockBytes();
    if (b == 0 || (b & (b - 1)) != 0 || b > kWindowXor)
        Error553(__LINE__, Format("Unexpected setting for BB: blocks of %u main-area bytes cannot "
                                  "be remapped",
                                  unsigned(b)));
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const uint64_t last = m_dwPartEnd[j];
        bool fits = last < kWindowBytes / b;
        for (uint32_t l = m_dwPartStart[j]; fits && l <= m_dwPartEnd[j]; ++l)
            fits = Physical(l) < m_dev_blocks;
        if (!fits)
            Error553(__LINE__,
                     Format("Unexpected setting for BB: partition %u (Start %u, End %u) "
                            "does not remap onto the device",
                            unsigned(j + 1), unsigned(m_dwPartStart[j]), unsigned(m_dwPartEnd[j])));
    }
}

void BBMgr_BH200_Broadcom::Initialize() {
    BBMgr_QualcommMPF::Initialize();
    ImageLeftOutPost();
    for (uint32_t*& list : m_remapped) {
        if (list != nullptr) continue;
        list = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(4 * (m_blk_bad_max + 1)));
        if (list == nullptr)
            Error553(__LINE__, "No enough memory for the remapped bad block lists");
    }
}

int BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    StartOffsetSet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_remappedCnt[s] = 0;
        if (m_remapped[s] == nullptr || m_bad_blk_list[s] == nullptr) continue;
        const uint32_t n = std::min(m_bad_blk_cnt[s], m_blk_bad_max + 1);
        for (uint32_t i = 0; i < n; ++i) m_remapped[s][i] = Image(m_bad_blk_list[s][i].dwBlock);
        // Exchange sort, as the lists are short.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = i + 1; k < n; ++k)
                if (m_remapped[s][k] < m_remapped[s][i])
                    std::swap(m_remapped[s][i], m_remapped[s][k]);
        m_remappedCnt[s] = n;
    }
    MapBlocks();
    return 0;
}

void BBMgr_BH200_Broadcom::PartitionCounted(uint32_t s, uint32_t j) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_remappedCnt[s]; ++i)
        if (m_remapped[s][i] >= m_dwPartStart[j] && m_remapped[s][i] <= m_dwPartEnd[j]) ++count;
    m_dwPartBadBlks[s][j] = count;
}

// The skip walk in image space: image block k of the partition gets the
// next image-space block from Start on that is not bad in the remapped list,
// stored as its physical block.
bool BBMgr_BH200_Broadcom::PartitionPlace(uint32_t s, uint32_t j) {
    const uint32_t start = m_dwPartStart[j];
    const uint32_t end = m_dwPartEnd[j];
    if (end >= m_dev_blocks)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                    "assert failed: endPart<m_dev_blocks");
    if (int32_t(start) < 0)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                    "assert failed: logBlock>=0");
    const uint32_t* bad = m_remapped[s];
    const uint32_t listed = bad != nullptr ? m_remappedCnt[s] : 0;
    uint32_t* map = m_dwBlockMap[s];
    uint32_t pos = 0;
    while (pos < listed && bad[pos] < start) ++pos;
    uint32_t l = start;
    for (uint32_t k = start; k <= end; ++k) {
        while (pos < listed && bad[pos] == l) {
            ++l;
            ++pos;
        }
        map[k] = Physical(l);
        ++l;
    }
    return true;
}

}  // namespace

BB_SCHEME_REGISTER("BroadCom XOR Remapping", "BBMgr_BH200_Broadcom", 86,
                   BBMgr_BH200_Broadcom::Construct);
