// "Multiple Partition Style" (id 337): up to 256 partitions, each with a
// style: 0 keeps every block in its place and leaves a socket's bad blocks
// unwritten, 1 skips bad blocks from the partition's first block on. The
// settings "QMP Partition <n> Start", "... End", "... Length" and "...
// Attribute" (the style; n = 1..256, blocks) are all optional. A partition
// is in use when its Start is set and its Length is neither 0 nor all ones;
// its data are the blocks Start .. Start + Length - 1 (cut at its End).
// Blocks outside every partition's data are not programmed (those that
// carry data are named in the event log, as are the blocks a socket leaves
// unwritten in place). A block is placed by looking its partition up at
// each translation: the scheme keeps no maps. A skipping partition with an
// End whose data a socket's bad blocks push past that End fails the socket
// before anything is written; an erased block pushed past it takes no block.
// The streaming controller carries one page for every socket: a socket
// that leaves an in-place block unwritten refuses the job before the erase.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/DataLeftOut.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"
#include "lm/ModuleStatics.h"

namespace {

constexpr uint32_t kPartitions = 256;
constexpr uint32_t kNotSet = 0xFFFFFFFFu;
constexpr const char* kFile = "BBMgr_Multiple_Partition_Style";

// Whether a partition of style 0 is in use: worked out at the first
// question and kept for the module's life, also for later scheme objects.
bool g_disturbKnown = false;
bool g_disturb = false;
const ModuleStaticReset g_disturbReset([] {
    g_disturbKnown = false;
    g_disturb = false;
});

class BBMgr_MultiPartitionStyle : public BadBlockMgr {
public:
    BBMgr_MultiPartitionStyle(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
          m_dwPartImageStart(kPartitions, kNotSet),
          m_dwPartStart(kPartitions, kNotSet),
          m_dwPartEnd(kPartitions, kNotSet),
          m_dwPartLength(kPartitions, 0),
          m_dwPartStyle(kPartitions, 1) {
        dbgprintf("BBMgr_MultiPartitionStyle: construct\n");
    }
    ~BBMgr_MultiPartitionStyle() override { dbgprintf("BBMgr_MultiPartitionStyle: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF_PSHEAP) BBMgr_MultiPartitionStyle(
            p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->page_size,
            p->spare_size, p->flashapi_p, p->data_width, p->die_avail_start, p->die_data_start,
            p->die_avail_end, p->die_data_end, p->dev_avail_size, 0);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override {
        return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    bool BBMDisturbBlankCheck() override;
    int BadBlocksReadNotify() override;

    bool IsPartitionUsed(uint32_t i) const {
        return m_dwPartStart[i] != kNotSet && m_dwPartLength[i] != 0 &&
               m_dwPartLength[i] != kNotSet;
    }
    // The lowest partition in use whose data hold the block; 256 for none.
    uint32_t FindPartition(uint32_t block) const;

    // Per partition index (settings number - 1); on the ordinary heap.
    std::vector<uint32_t> m_dwPartImageStart;
    std::vector<uint32_t> m_dwPartStart;
    std::vector<uint32_t> m_dwPartEnd;
    std::vector<uint32_t> m_dwPartLength;
    std::vector<uint32_t> m_dwPartStyle;
    uint32_t m_bbmarkLocation = 0;
    uint16_t m_bbmarkmask = 0;

private:
    bool IsListedBad(uint32_t s, uint32_t block) const;
    // The device block of socket entry s that a data block goes to
    // (kNotSet: none, a block kept in place on a bad block).
    uint32_t PhysicalOf(uint32_t s, uint32_t logical) const;
    // The data block other than `logical` that socket entry s places on
    // `physical` (kNotSet: none).
    uint32_t OtherLogicalOn(uint32_t s, uint32_t physical, uint32_t logical) const;
    // Fails socket entry s when a skipping partition's data block that
    // carries data runs past its End.
    void SocketRoomCheck(uint32_t s);
    // Names the data blocks socket entry s leaves unwritten in place, and
    // refuses a streaming job that would have to leave them out of its pages.
    void InPlaceBadBlocksCheck(uint32_t s);
    void Post(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

void BBMgr_MultiPartitionStyle::Post(const char* fmt, ...) {
    char text[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    m_flashprogapi_p->EvtLogPost(text);
}

uint32_t BBMgr_MultiPartitionStyle::FindPartition(uint32_t block) const {
    for (uint32_t i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        if (m_dwPartStart[i] <= block && block <= m_dwPartEnd[i] &&
            m_dwPartImageStart[i] <= block &&
            uint64_t(block) < uint64_t(m_dwPartImageStart[i]) + m_dwPartLength[i])
            return i;
    }
    return kPartitions;
}

void BBMgr_MultiPartitionStyle::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);
    BadBlockMgr::Initialize();
    FlashProgAPI* host = m_flashprogapi_p;
    for (uint32_t i = 0; i < kPartitions; ++i) {
        char name[64];
        const unsigned n = unsigned(i + 1);
        uint32_t v = 0;
        std::snprintf(name, sizeof name, "QMP Partition %u Start", n);
        m_dwPartStart[i] = host->SFValueGet(name, &v) ? v : kNotSet;
        std::snprintf(name, sizeof name, "QMP Partition %u End", n);
        m_dwPartEnd[i] = host->SFValueGet(name, &v) ? v : kNotSet;
        std::snprintf(name, sizeof name, "QMP Partition %u Length", n);
        m_dwPartLength[i] = host->SFValueGet(name, &v) ? v : 0;
        std::snprintf(name, sizeof name, "QMP Partition %u Attribute", n);
        m_dwPartStyle[i] = host->SFValueGet(name, &v) && v != kNotSet ? v : 1;
        m_dwPartImageStart[i] = m_dwPartStart[i];
    }
    for (uint32_t i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        if (m_dwPartEnd[i] > m_dev_blocks && m_dwPartEnd[i] != kNotSet)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Partition End Address exceeds device size.");
        char text[160];
        int at = std::snprintf(text, sizeof text, "Partition#%d: ", int(i));
        at += std::snprintf(text + at, sizeof text - at, "start = 0x%X, end = 0x%X, length = 0x%X ",
                            unsigned(m_dwPartStart[i]), unsigned(m_dwPartEnd[i]),
                            unsigned(m_dwPartLength[i]));
        std::snprintf(text + at, sizeof text - at, "style = 0x%X\n", unsigned(m_dwPartStyle[i]));
        host->EvtLogPost(text);
    }
    host->EvtLogPost("style: 0x00, None; 0x01, skip bb; other, not supportted!\n");
    for (uint32_t k = 0; k < NumBlocksProgGet(); ++k) {
        if (FindPartition(k) < kPartitions) continue;
        host->BlockFlagSet(1, k, 0);
        host->BlockFlagsUpdate();
    }
    DataLeftOutPost(
        *this, 0, NumBlocksProgGet(),
        [this](uint32_t k) { return FindPartition(k) >= kPartitions; },
        "outside every partition's data");
    m_bbmarkLocation = (m_page_size_2 + m_bbmark_offset) * m_dev_word_size;
    m_bbmarkmask = 0xFF00;
    if (m_dev_word_size == 2)
        host->EvtLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only "
            "support remapping function under 16bit mode.\n");
    Post("BB Mark Location = #%d, m_bbmarkmask = 0x%X\n", int(m_bbmarkLocation),
         unsigned(m_bbmarkmask));
}

void BBMgr_MultiPartitionStyle::BlockNumTranslate(uint32_t logical,
                                                  uint32_t physical[MAX_SOCKET_NUM]) {
    const uint32_t i = FindPartition(logical);
    if (i >= kPartitions) ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, nullptr);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    if (m_dwPartStyle[i] == 0) return;
    if (m_dwPartStyle[i] != 1) ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, nullptr);
    BlockNumTranslate_Skip(logical, physical, m_dwPartStart[i]);
    // An erased block that bad blocks push past its partition's End needs
    // no block there (the next partition's data may lie on it).
    const uint32_t end = m_dwPartEnd[i];
    if (end == kNotSet) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (physical[s] != kNotSet && physical[s] > end && !ImageBlockHasData(logical))
            physical[s] = kNotSet;
}

bool BBMgr_MultiPartitionStyle::IsListedBad(uint32_t s, uint32_t block) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    if (list == nullptr) return false;
    for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
        if (list[i].dwBlock == block) return true;
    return false;
}

void BBMgr_MultiPartitionStyle::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                            uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t i = FindPartition(block);
    if (i >= kPartitions || m_dwPartStyle[i] != 0) return;
    // The device block of a block kept in place is the block itself.
    const uint32_t phys = block - m_dwPartImageStart[i] + m_dwPartStart[i];
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!IsListedBad(s, phys)) continue;
        mode = DATA_MODE_PER_SKT;
        data[s] = nullptr;
    }
}

uint32_t BBMgr_MultiPartitionStyle::PhysicalOf(uint32_t s, uint32_t logical) const {
    const uint32_t i = FindPartition(logical);
    if (i >= kPartitions) return kNotSet;
    if (m_dwPartStyle[i] == 0) return IsListedBad(s, logical) ? kNotSet : logical;
    const uint64_t p = SkipWalk(s, logical, m_dwPartStart[i]);
    return p < m_dev_blocks ? uint32_t(p) : kNotSet;
}

uint32_t BBMgr_MultiPartitionStyle::OtherLogicalOn(uint32_t s, uint32_t physical,
                                                   uint32_t logical) const {
    const uint32_t blocks = m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    for (uint32_t q = 0; q < blocks; ++q)
        if (q != logical && PhysicalOf(s, q) == physical) return q;
    return kNotSet;
}

void BBMgr_MultiPartitionStyle::SocketRoomCheck(uint32_t s) {
    for (uint32_t i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i) || m_dwPartStyle[i] != 1 || m_dwPartEnd[i] == kNotSet) continue;
        // The partition's last data block, its data cut at its End.
        const uint64_t dataEnd = uint64_t(m_dwPartStart[i]) + m_dwPartLength[i] - 1;
        const uint32_t last = uint32_t(dataEnd < m_dwPartEnd[i] ? dataEnd : m_dwPartEnd[i]);
        if (last < m_dwPartStart[i] || FindPartition(last) != i) continue;
        // The data blocks past the End are the partition's last ones: the
        // highest of them that carries data fails the socket (erased ones
        // need no block).
        uint32_t k = last;
        uint64_t physical = SkipWalk(s, k, m_dwPartStart[i]);
        while (physical > m_dwPartEnd[i] && !ImageBlockHasData(k) && k > m_dwPartStart[i])
            physical = SkipWalk(s, --k, m_dwPartStart[i]);
        if (physical <= m_dwPartEnd[i] || !ImageBlockHasData(k)) continue;
        const uint32_t other =
            physical < m_dev_blocks ? OtherLogicalOn(s, uint32_t(physical), k) : kNotSet;
        std::string text = TextFormat(
            "Not enough blocks in partition %d on SKT %d: logical block %u goes to physical "
            "block %llu past the partition's End %u",
            int(i), int(SocketNumChange(s + 1)), unsigned(k),
            static_cast<unsigned long long>(physical), unsigned(m_dwPartEnd[i]));
        if (other != kNotSet)
            text += TextFormat(", where logical block %u goes too", unsigned(other));
        SocketFail(s, (text + "\n").c_str());
        return;
    }
}

void BBMgr_MultiPartitionStyle::InPlaceBadBlocksCheck(uint32_t s) {
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
    std::vector<uint32_t> inPlace;  // listed blocks that an in-place partition's data hold
    for (uint32_t n = 0; n < listed; ++n) {
        const uint32_t b = list[n].dwBlock;
        const uint32_t i = b < NumBlocksProgGet() ? FindPartition(b) : kPartitions;
        if (i < kPartitions && m_dwPartStyle[i] == 0) inPlace.push_back(b);
    }
    if (inPlace.empty()) return;
    if (m_streaming) {
        for (uint32_t b : inPlace) {
            if (m_flashprogapi_p->BlockFlagGet(1, b) == 0) continue;
            StreamRefuse(__LINE__, kFile,
                         TextFormat("Skt%d leaves block %u of an in-place partition unwritten",
                                    int(SocketNumChange(s + 1)), unsigned(b)));
        }
    }
    DataLeftOutPost(*this, inPlace, "bad blocks of an in-place partition", int(s));
}

int BBMgr_MultiPartitionStyle::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) SocketRoomCheck(s);
    // The re-check at power-down reads the devices this job has written.
    if (m_recheck_scan) return 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) InPlaceBadBlocksCheck(s);
    return 0;
}

bool BBMgr_MultiPartitionStyle::BBMDisturbBlankCheck() {
    if (!g_disturbKnown) {
        g_disturb = false;
        for (uint32_t i = 0; i < kPartitions; ++i)
            if (IsPartitionUsed(i) && m_dwPartStyle[i] == 0) g_disturb = true;
        g_disturbKnown = true;
    }
    return g_disturb;
}

}  // namespace

BB_SCHEME_REGISTER("Multiple Partition Style", "BBMgr_Multiple_Partition_Style", 337,
                   BBMgr_MultiPartitionStyle::Construct);
