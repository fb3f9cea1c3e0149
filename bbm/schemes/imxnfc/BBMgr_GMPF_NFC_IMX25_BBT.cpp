// "Generic MPF NFC IMX25 BBT" (id 252): up to 16 partitions that skip their
// bad blocks; the last partition in use holds the table area, logical
// blocks N - 1 .. N - 4, placed on the highest good blocks of the device.
// Page 0 of N - 1 carries the main table ("Bbt0") and page 0 of N - 2 the
// mirror ("1tbB") of an i.MX25 NAND controller, per socket, with the
// Reed-Solomon parity of the first 528-byte chunk (and of the second on
// devices of more than 2048 blocks); the other pages of the two table
// blocks stay erased. Table byte k sits at page byte k, plus 16 from k = 512
// on. Diagnostics go to the debug output.
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/imxnfc/ImxMtdFrame.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX25_BBT";
constexpr uint32_t kChunk = 528;
constexpr uint32_t kParityAt = 519;
constexpr const char* kTooManyBad = "Too many bad (%d) blocks in part %d on DUT%d";

const GmpfTexts& Texts() {
    static const GmpfTexts t = [] {
        GmpfTexts d = ImxMtdTexts();
        d.lengthPastSizeError = "Partition length exceeds part size.";
        d.notEnough = "Not enough blocks in part %d on DUT%d \n";
        d.widthError = "device data width specified niether 16 nor 8!?";
        return d;
    }();
    return t;
}

}  // namespace

class BBMgr_GMPF_NFC_IMX25_BBT : public BBMgr_ImxMtdFrame {
public:
    explicit BBMgr_GMPF_NFC_IMX25_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_ImxMtdFrame(BBM_SCHEME_CTOR_ARGS, kFile) {
        m_texts = &Texts();
        m_dwDebugLevel = 0;  // no text depends on a level
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX25_BBT>(params, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        TableBuffersTake();
        PartitionTableRead();
        if (m_dwPartCount == 0)
            Error553(__LINE__,
                     "Unexpected setting for BB: QMP Partition 1 Start (no partition in "
                     "use to hold the bad-block tables)");
        PartitionEndsCheck();
        // The table reaches into the second chunk at most.
        if (m_mainarea_sz_bytes != 2048 || m_page_sz_bytes < 4 * kChunk || m_dev_blocks > 4096)
            Error553(__LINE__,
                     "Unexpected setting for BB: the table pages need pages of 2048 + 64 "
                     "bytes and at most 4096 blocks");
        BlockMapsTake();
        MarkListBuild();
        BlocksFlag();
        UnprogrammedDataName();
    }

    uint32_t GetNumBlocksPreProg() override { return 0; }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        const uint32_t logical = m_dev_blocks - 1;
        BlockNumTranslate(logical, block);
        dbgprintf("PreProgram (BB-table) Block # %d \n", int(logical));
        return int(logical);
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        MapBlocks();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) TableAreaPlace(s);
        PlacementSettle(0);
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block < m_dev_blocks - 2) return;
        for (uint8_t* buf : m_pSktPageBuf) std::memset(buf, 0xFF, m_page_sz_bytes);
        if (page != 0) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pSktPageBuf[s];
            return;
        }
        dbgprintf("PageDataGet Blk:%d P:%d S:%d\n", int(block), int(page), int(m_page_sz_bytes));
        mode = DATA_MODE_PER_SKT;
        const uint16_t active = ActiveDUTMaskGet();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (active & (1u << s)) TablePageCompose(s, m_pSktPageBuf[s], block);
            data[s] = m_pSktPageBuf[s];
        }
        dbgprintf("Added BB-TABLE in image.bin %d %d %x %x\n", int(block), int(page),
                  unsigned(data[0][512]), unsigned(data[0][513]));
    }

protected:
    uint32_t SignatureAt() const override { return 512; }
    uint32_t TableByteAt(uint32_t k) const override { return k >= 512 ? k + 16 : k; }

    void ScanPageRead(int s, int index, const uint8_t* page) override {
        dbgprintf(
            "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x\n", s,
            unsigned(m_dev_blocks - TABLE_PAGES + uint32_t(index)), index, unsigned(m_page_size),
            unsigned(ActiveDUTMaskGet()), unsigned(s), unsigned(page[512]), unsigned(page[513]));
    }
    void TableFound(int s, uint32_t tableBlock, int index) override {
        dbgprintf("BB-Signature found in device: %d  block: %d  index: %d\n", SocketShown(s),
                  int(tableBlock), index);
    }
    void OwnBlockListed(int s, uint32_t tableBlock, int index, uint32_t k) override {
        m_flashprogapi_p->BlockFlagSet(0, tableBlock, 1);
        m_flashprogapi_p->BlockFlagSet(1, tableBlock, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        dbgprintf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.\n",
                  SocketShown(s), int(tableBlock), index);
    }
    // The table partition is placed by TableAreaPlace.
    bool PartitionCapacityChecked(uint32_t j) const override { return j + 1 < m_dwPartCount; }

private:
    // The mark list: the default mark position, and the one the setting
    // names (a byte offset; a word on a 16-bit bus).
    void MarkListBuild() {
        if (m_pSpecialBBmark != nullptr) return;
        if (m_dev_word_size != 1 && m_dev_word_size != 2) Error553(__LINE__, m_texts->widthError);
        const uint32_t d = (m_dev_word_size == 1 && m_page_size == 512) ? 5 : 0;
        uint32_t offset = d;
        m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &offset);
        const uint32_t m = m_dev_word_size == 1 ? offset : offset / 2;
        if (m >= MARK_ENTRIES - 1)
            Error553(__LINE__, "Unexpected setting for BB: Bad Block Marker Offset");
        int16_t* list = static_cast<int16_t*>(HostTake(2 * MARK_ENTRIES, m_texts->mallocFail));
        for (uint32_t i = 0; i < MARK_ENTRIES; ++i) list[i] = SPBBMARK_IGNORE;
        list[MARK_ENTRIES - 1] = SPBBMARK_END;
        const int16_t code = m_dev_word_size == 1 ? SPBBMARK_LOWBYTE : SPBBMARK_WORD;
        list[d] = code;
        list[m] = code;
        m_pSpecialBBmark = list;
    }

    // The data of the partitions before the last; the last one's top four
    // blocks, whatever its Length.
    void BlocksFlag() {
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
        for (uint32_t k = 0; k + 1 < m_dwPartCount; ++k)
            for (uint32_t l = 0; l < m_dwPartLength[k]; ++l)
                m_flashprogapi_p->BlockFlagSet(1, m_dwPartStart[k] + l, 1);
        const uint32_t end = m_dwPartEnd[LastPartition()];
        for (uint32_t l = 0; l < 4 && l <= end; ++l) m_flashprogapi_p->BlockFlagSet(1, end - l, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    // Logical N - 1 .. N - 4 (not below the partition's Start) on the
    // highest good blocks, in descending order. A block placed more than
    // four below its own number, or a table area that does not get all
    // four, fails the socket.
    void TableAreaPlace(int s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) return;
        const uint32_t j = LastPartition();
        PartitionIdentity(s, j);
        const uint32_t start = m_dwPartStart[j];
        int64_t k = int64_t(m_dev_blocks) - 1;
        uint32_t placed = 0;
        for (int64_t b = int64_t(m_dev_blocks) - 1; placed < 4 && b >= int64_t(start); --b, --k) {
            if (!GoodAtOrBelow(s, k, 0)) break;
            map[b] = uint32_t(k);
            ++placed;
            if (k != b)
                dbgprintf("Mapped socket: %d  BB/PP-table %d blocks to: %d \n", SocketShown(s),
                          int(b), int(k));
            if (b - k > 4) TableAreaFail(s, j, kTooManyBad);
        }
        if (placed < 4) TableAreaFail(s, j, kTooManyBad);
    }

    void TablePageCompose(int s, uint8_t* buf, uint32_t block) {
        // The parity bytes stay erased until the parity of the finished
        // page replaces them (a swap then keeps byte 518 erased).
        RsTableHeaderWrite(buf, block == m_dev_blocks - 1, block, false);
        TableBitsClear(s, buf, [&](uint32_t b, uint32_t at) {
            dbgprintf("skt: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x\n",
                      unsigned(SocketShown(s)), unsigned(m_dev_blocks - block), int(b),
                      unsigned(at), unsigned(buf[at]), unsigned(b % 4));
        });
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
        ecc::ComputeNFC_ECC_IMX25(buf, buf + kParityAt, 0);
        if (m_dev_blocks > 2048)
            ecc::ComputeNFC_ECC_IMX25(buf, buf + kChunk + kParityAt, int(kChunk));
    }
};

BB_SCHEME_REGISTER("Generic MPF NFC IMX25 BBT", kFile, 252, BBMgr_GMPF_NFC_IMX25_BBT::Construct);
