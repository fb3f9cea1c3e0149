// BBMgr_MPF_DaVinci: the partition frame without bad-block tables for a TI
// DaVinci boot flow. The first two partitions (the boot loaders) are laid
// out block for block: a bad block there keeps its number and its data is
// not written on that socket. From the third partition on bad blocks are
// skipped. Below "Kernel Block #" (default 50) nothing is written into a bad
// block, and page 0 of image block 1 must carry the boot-image magic bytes
// ED AC A1 at offsets 1 to 3. The streaming controller carries one page for
// every socket: a socket that leaves a block unwritten refuses such a job
// at its bad-block report, before anything is erased.
#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/mtdbbt/MtdNoTableFrame.h"
#include "lm/LM_Phapi.h"

namespace {

// Partitions laid out block for block.
constexpr uint32_t kBootPartitions = 2;

}  // namespace

class BBMgr_MPF_DaVinci : public MtdNoTableFrame {
public:
    explicit BBMgr_MPF_DaVinci(BBM_SCHEME_CTOR_PARAMS)
        : MtdNoTableFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_MPF_DaVinci") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MPF_DaVinci>(params, 0);
    }

    bool BBMDisturbBlankCheck() override { return true; }

    int BadBlocksReadNotify() override {
        const int result = MtdNoTableFrame::BadBlocksReadNotify();
        if (result == 0 && m_streaming) StreamCheck();
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        // A boot-partition block keeps its number bad or not, so it is left
        // unwritten where it is bad even at or above the kernel block.
        if (block >= m_dwKernelBlock && !InBootPartition(block)) return;
        if (block == 1 && page == 0 && block < m_dwKernelBlock) {
            const uint8_t* p = data[0];
            if (p[1] != 0 && p[2] != 0 && p[3] != 0 && p[1] != 0xED && p[2] != 0xAC &&
                p[3] != 0xA1) {
                Post("Image does not have proper Signature- %2X %2X %2X %2X!", p[1], p[2], p[3],
                     p[4]);
                ErrorRaise(host_error::kAlgInternal, __LINE__, m_className,
                           "Signature missing in image.");
            }
        }
        // The block the logical block lands on is left unwritten where it is
        // bad: in the boot partitions the same number, further up the block
        // the skip placement chose (never bad, so nothing is lost).
        uint32_t physical[MAX_SOCKET_NUM];
        BlockNumTranslate(block, physical);
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!Withheld(block, s, physical)) continue;
            mode = DATA_MODE_PER_SKT;
            data[s] = nullptr;
            if (m_dwDebugLevel != 0 && page == 0)
                Post("Device bad block igored DUT %x block#: %x", unsigned(4 - s), unsigned(block));
        }
    }

    uint32_t m_dwKernelBlock = 50;  // "Kernel Block #"

protected:
    // Whether PageDataGet leaves socket entry s out of a logical block that
    // lands on one of its bad blocks (below the kernel block or in a boot
    // partition).
    bool Withheld(uint32_t block, uint32_t s, const uint32_t physical[MAX_SOCKET_NUM]) const {
        return (block < m_dwKernelBlock || InBootPartition(block)) && IsListedBad(s, physical[s]);
    }

    // A programmed block that some active socket leaves unwritten would need
    // a page of its own for the others: the stream cannot give it.
    void StreamCheck() {
        const uint16_t active = ActiveDUTMaskGet();
        const uint32_t count = NumBlocksProgGet();
        for (uint32_t b = 0; b < count; ++b) {
            if (m_flashprogapi_p->BlockFlagGet(1, b) == 0) continue;
            uint32_t physical[MAX_SOCKET_NUM];
            BlockNumTranslate(b, physical);
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
                if (!(active & (1u << s)) || !Withheld(b, s, physical)) continue;
                StreamRefuse(__LINE__, m_className,
                             TextFormat("Skt%d leaves block %u unwritten (a bad block)",
                                        int(SocketNumChange(s + 1)), unsigned(b)));
            }
        }
    }

    // Whether a logical block lies in one of the boot partitions.
    bool InBootPartition(uint32_t block) const {
        for (uint32_t j = 0; j < kBootPartitions && j < m_dwPartCount; ++j)
            if (IsPartitionUsed(j) && block >= m_dwPartStart[j] && block <= m_dwPartEnd[j])
                return true;
        return false;
    }

    void SchemeSettingsRead() override {
        m_dwKernelBlock = 50;
        m_flashprogapi_p->SFValueGet("Kernel Block #", &m_dwKernelBlock);
        m_dwDebugLevel = 1;
        m_flashprogapi_p->SFValueGet("Debug Messages in Eventlog", &m_dwDebugLevel);
        Post("BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__,
             int(m_dwKernelBlock), int(m_dwDebugLevel));
    }

    void MappedLinePost(uint32_t socket, uint32_t b, uint32_t mapped) override {
        if (mapped != b)
            Post("SKT:%d, Blocks mapped %d --> %d", int(4 - socket), int(b), int(mapped));
        else if (m_dwDebugLevel >= 2)
            Post("SKT:%d, Blocks mapped %d --> Not used", int(4 - socket), int(b));
    }

    // The boot partitions fail a socket only when none of their blocks is good.
    bool PartitionOverLimit(uint32_t s, uint32_t j) const override {
        if (j < kBootPartitions) return false;
        return MtdNoTableFrame::PartitionOverLimit(s, j);
    }

    // The boot partitions keep every block on its own number.
    bool PartitionPlace(uint32_t s, uint32_t j) override {
        if (j >= kBootPartitions) return false;
        const uint32_t start = m_dwPartStart[j];
        const uint32_t end = m_dwPartEnd[j];
        if (m_dwPartBadBlks[s][j] >= m_dwPartSize[j]) {
            Post("Not enough good blocks in partition %d on DUT%d \n", int(j),
                 int(SocketNumChange(s + 1)));
            m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
        }
        uint32_t* map = m_dwBlockMap[s];
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        uint32_t passed = 0;
        for (uint32_t k = start; k <= end && k < m_dev_blocks; ++k) {
            map[k] = k;
            while (passed < listed && list[passed].dwBlock < k) ++passed;
            if (passed < listed && list[passed].dwBlock == k && m_dwDebugLevel > 1)
                Post("BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
                     int(4 - s), int(j), int(passed), int(k), int(k), int(end));
        }
        return true;
    }
};

BB_SCHEME_REGISTER("MPF - Davinci", "BBMgr_MPF_DaVinci", 284, BBMgr_MPF_DaVinci::Construct);
