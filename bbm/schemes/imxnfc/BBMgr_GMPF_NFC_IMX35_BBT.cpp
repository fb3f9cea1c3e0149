// "Generic MPF NFC BBT ECC" (id 220): up to 16 partitions that skip their
// bad blocks; with "BBT Enabled" 0 the last partition in use holds the
// bad-block tables of an i.MX35 NAND controller: page 0 of logical block
// N - 1 the main table ("Bbt0"), of N - 2 the mirror ("1tbB"), per socket,
// on 2048 + 64-byte pages taken as four 528-byte chunks (512 data bytes,
// 16 spare bytes). Table byte k sits at page byte k + 16 (k / 512), the
// signature and version at 512, and the Reed-Solomon parity of each chunk
// at its bytes 519 .. 527. The programmed blocks of the table partition
// (the tables first) take its good blocks from End downwards. Devices that
// carry a main table already give their bad blocks from it.
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/imxnfc/ImxMtdFrame.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX35_BBT";
constexpr uint32_t kChunk = 528;
constexpr uint32_t kParityAt = 519;
constexpr uint32_t kTablePageBytes = 4 * kChunk;  // 2048 + 64

}  // namespace

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_ImxMtdFrame {
public:
    explicit BBMgr_GMPF_NFC_IMX35_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_ImxMtdFrame(BBM_SCHEME_CTOR_ARGS, kFile), m_dwBBTEnabled(0) {
        m_texts = &ImxMtdTexts();
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX35_BBT>(params, 0);
    }

    void Initialize() override {
        // A job without the setting writes the tables; any value but 0 is 1.
        uint32_t enabled = 0;
        m_flashprogapi_p->SFValueGet("BBT Enabled", &enabled);
        m_dwBBTEnabled = enabled != 0 ? 1 : 0;
        DebugLevelRead();
        if (m_dwDebugLevel == 0) m_dwDebugLevel = 1;
        Post("BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__,
             int(m_dwBBTEnabled), int(m_dwDebugLevel));
        BadBlockMgr::Initialize();
        TableBuffersTake();
        PartitionTableRead();
        PartitionEndsCheck();
        if (m_dwBBTEnabled == 0) {
            if (m_dwPartCount == 0)
                Error553(__LINE__,
                         "Unexpected setting for BB: QMP Partition 1 Start (no partition "
                         "in use to hold the bad-block tables)");
            // Four 528-byte chunks per page; a table byte per four blocks
            // inside them.
            if (m_mainarea_sz_bytes != 2048 || m_page_sz_bytes < kTablePageBytes ||
                m_dev_blocks > 8192)
                Error553(__LINE__,
                         "Unexpected setting for BB: the table pages need pages of "
                         "2048 + 64 bytes and at most 8192 blocks");
            // The main table and the mirror need two blocks of their own.
            const uint32_t t = LastPartition();
            if (m_dwPartEnd[t] - m_dwPartStart[t] < 1)
                Error553(__LINE__,
                         "Unexpected setting for BB: the last partition holds the two "
                         "bad-block tables and needs two blocks at least");
        }
        BlockMapsTake();
        SpecialMarkListBuild();
        BlocksFlag();
        UnprogrammedDataName();
    }

    uint32_t GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        const uint32_t logical = m_dev_blocks - 1;
        BlockNumTranslate(logical, block);
        Post("PreProgram (BB-table) Block # %d ", int(logical));
        return int(logical);
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        MapBlocks();
        if (m_dwBBTEnabled == 0)
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) TablePartitionPlace(s);
        PlacementSettle(0);
        const uint16_t active = ActiveDUTMaskGet();
        for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
            if (!(active & (1u << s))) continue;
            for (uint32_t j = 0; j < m_dwPartCount; ++j) PrintPartitionTable(s, int(j));
        }
        for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) MappedBlocksPost(s, true);
        return 0;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block < m_dev_blocks - 2 || page != 0 || m_dwBBTEnabled != 0) return;
        mode = DATA_MODE_PER_SKT;
        for (uint8_t* buf : m_pSktPageBuf) std::memset(buf, 0xFF, m_page_sz_bytes);
        const bool main = block == m_dev_blocks - 1;
        const uint16_t active = ActiveDUTMaskGet();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(active & (1u << s))) continue;
            uint8_t* buf = m_pSktPageBuf[s];
            TablePageCompose(s, buf, block, main);
            data[s] = buf;
        }
        Post("Added BB-TABLE in image.bin %d %d %x %x", int(block), int(page),
             unsigned(data[0][512]), unsigned(data[0][513]));
    }

protected:
    uint32_t SignatureAt() const override { return 512; }
    uint32_t TableByteAt(uint32_t k) const override { return k + 16 * (k / 512); }

    void ScanPageStarting(int index) override {
        if (index == 0 || (m_dwDebugLevel >= 3 && index < 10))
            Post("GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", index,
                 unsigned(m_dev_blocks - TABLE_PAGES + uint32_t(index)), unsigned(m_page_size));
    }
    void ScanPageRead(int s, int index, const uint8_t* page) override {
        if (m_dwDebugLevel >= 2)
            Post("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
                 s, unsigned(m_dev_blocks - TABLE_PAGES + uint32_t(index)), index,
                 unsigned(m_page_size), unsigned(ActiveDUTMaskGet()), unsigned(s),
                 unsigned(page[512]), unsigned(page[513]));
    }
    void TableFound(int s, uint32_t tableBlock, int index) override {
        Post("BB-Signature found in device: %d  block: %d  index: %d", SocketShown(s),
             int(tableBlock), index);
    }
    // The flags of the main table's block follow the debug level.
    void OwnBlockListed(int s, uint32_t tableBlock, int index, uint32_t k) override {
        const uint32_t on = m_dwDebugLevel >= 2 ? 1 : 0;
        Post(
            on ? "BBmark found: s:%d b:%d i:%d ofst:%x, Enabling Erase & Program for BBTABLE block."
               : "BBmark found: s:%d b:%d i:%d ofst:%x, Disabling Erase & Program for BBTABLE "
                 "block.",
            SocketShown(s), int(tableBlock), index, unsigned(16 * (k / 512)));
        m_flashprogapi_p->BlockFlagSet(0, m_dev_blocks - 1, on);
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, on);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

private:
    // The partitions' data blocks; the table partition's from End down.
    void BlocksFlag() {
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
        const uint32_t skipped = m_dwBBTEnabled != 0 ? m_dwPartCount : m_dwPartCount - 1;
        for (uint32_t k = 0; k < skipped; ++k)
            for (uint32_t l = 0; l < m_dwPartLength[k]; ++l)
                m_flashprogapi_p->BlockFlagSet(1, m_dwPartStart[k] + l, 1);
        if (m_dwBBTEnabled == 0) {
            const uint32_t t = LastPartition();
            for (uint32_t l = 0; l < m_dwPartLength[t]; ++l)
                m_flashprogapi_p->BlockFlagSet(1, m_dwPartEnd[t] - l, 1);
        }
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    // The table partition keeps its blocks in place but for its programmed
    // blocks, which take its good blocks from End downwards, the main table
    // and the mirror first. A socket without two good blocks there fails.
    void TablePartitionPlace(int s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) return;
        const uint32_t j = LastPartition();
        PartitionIdentity(s, j);
        const uint32_t start = m_dwPartStart[j], end = m_dwPartEnd[j];
        const uint32_t count = m_dwPartLength[j] > 2 ? m_dwPartLength[j] : 2;
        int64_t c = end;
        for (uint32_t l = 0; l < count && l <= end - start; ++l, --c) {
            if (!GoodAtOrBelow(s, c, start)) {
                if (l < 2) {
                    TableAreaFail(s, j, "Too many bad (%d) blocks in partition %d on DUT%d");
                    return;
                }
                map[end - l] = NO_BLOCK;  // the partition's limit has failed the socket
                continue;
            }
            map[end - l] = uint32_t(c);
        }
    }

    void ParityPost(const char* fmt, uint32_t block, const uint8_t* p) {
        Post(fmt, int(block), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    }

    void TablePageCompose(int s, uint8_t* buf, uint32_t block, bool main) {
        RsTableHeaderWrite(buf, main, block, true);
        TableBitsClear(s, buf, [&](uint32_t b, uint32_t at) {
            if (m_dwDebugLevel >= 2)
                Post("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
                     unsigned(SocketShown(s)), unsigned(m_dev_blocks - block), int(b), unsigned(at),
                     unsigned(buf[at]), unsigned(b % 4));
        });
        static const char* const kCheck[4] = {
            "ecc-tbl0Check blk:%d  %X %X %X %X %X %X %X %X %X",
            "ecc-tbl1Check blk:%d  %X %X %X %X %X %X %X %X %X",
            "ecc-tbl2Check blk:%d  %X %X %X %X %X %X %X %X %X",
            "ecc-tbl3Check blk:%d  %X %X %X %X %X %X %X %X %X",
        };
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t off = c * kChunk;
            ecc::ComputeNFC_ECC_IMX35(buf, buf + off + kParityAt, int(off));
            if (c == 0 || (c == 1 && m_dwDebugLevel >= 2) || m_dwDebugLevel >= 3)
                ParityPost(kCheck[c], block, buf + off + kParityAt);
        }
        if (m_dev_word_size == 2 && m_flashprogapi_p->DataFlagGet(8) == 0)
            SwapEndianBuff(buf, m_page_sz_bytes);
    }

    uint32_t m_dwBBTEnabled;  // "BBT Enabled": 0 = the tables are written
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", kFile, 220, BBMgr_GMPF_NFC_IMX35_BBT::Construct);
