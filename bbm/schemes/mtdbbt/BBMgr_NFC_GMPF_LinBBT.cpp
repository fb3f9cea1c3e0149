// BBMgr_NFC_GMPF_LinBBT: the generic 16-partition layout whose last used
// partition is a table area. Page 0 of every block of that area carries the
// socket's Linux-MTD-style main table ("Bbt0", two bits per block) in the
// 528-byte-chunk layout of the i.MX NAND controller: table bytes 0 to 511,
// header at 512 to 518, the controller's Reed-Solomon chunk code over bytes
// 0 to 518 at 519 to 527; the other chunks stay erased. There is no mirror.
// The table is built per socket when the bad blocks are known; bad blocks
// are filled with zeros when the image is programmed.
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "bbm/schemes/qmp/BBMgr_GenericMPF.h"

namespace {

constexpr uint32_t kHeaderAt = 512;
constexpr uint32_t kCodeAt = 519;
constexpr uint32_t kCodeBytes = 9;
constexpr uint32_t kTableRoom = kHeaderAt;  // the table ends below the header
constexpr uint32_t kMarkEntries = 64;

// "Bbt0", version 1, 0xFF as laid out on an 8-bit and on a 16-bit bus.
constexpr uint8_t kHeader8[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
constexpr uint8_t kHeader16[6] = {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01};

}  // namespace

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_GenericMPF {
public:
    explicit BBMgr_NFC_GMPF_LinBBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_GenericMPF(BBM_SCHEME_CTOR_ARGS), m_dwBBTStartBlock(0), m_pBBTPageBuf{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_NFC_GMPF_LinBBT>(params, 0);
    }
    ~BBMgr_NFC_GMPF_LinBBT() override {
        for (auto& page : m_pBBTPageBuf) {
            if (page != nullptr) m_flashprogapi_p->MemFree(page);
            page = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        BusWidthCheck();
        // The table must end below the header at byte 512.
        if (mtdbbt::TableBytes(m_dev_blocks) > kTableRoom || m_page_sz_bytes < kCodeAt + kCodeBytes)
            Error553(__LINE__,
                     Format("Unexpected setting for BB: a table of %u blocks in a page of "
                            "%u bytes (the table ends below byte 512, the code at 527)",
                            unsigned(m_dev_blocks), unsigned(m_page_sz_bytes)));
        PartitionSettingsRead();
        LayoutCheck();
        BlocksFlag();
        // The table area: the last used partition, unless it is the only one.
        m_tablePart = -1;
        for (uint32_t j = 0; j < m_num_partitions; ++j)
            if (IsPartitionUsed(j)) m_tablePart = int(j);
        m_dwBBTStartBlock = m_dev_blocks;
        if (m_tablePart >= 0 && m_dwPartStart[uint32_t(m_tablePart)] != m_dwPartStart[0])
            m_dwBBTStartBlock = m_dwPartStart[uint32_t(m_tablePart)];
        MapsAllocate();
        for (auto& page : m_pBBTPageBuf) {
            if (page != nullptr) continue;
            page = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
            if (page == nullptr) Error553(__LINE__, "No Enough memory allocated\n");
            std::memset(page, 0xFF, m_page_sz_bytes);
        }
        MarkListBuild();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        if (block >= NumBlocksReadGet() || page >= m_pages_per_blk)
            ErrorRaise(host_error::kOutsideImage, __LINE__, "BBMgr_NFC_GMPF_LinBBT", "");
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!IsTableBlock(block) || page != 0) return;
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBBTPageBuf[s];
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) TablePageBuild(i);
        MapBlocks();
        return result;
    }

    bool FillBadBlocksWithZeros() override { return true; }
    bool HasSpecialBBmark() override { return true; }

    // Logical blocks of the table area: from its Start to its End.
    bool IsTableBlock(uint32_t block) const {
        return m_tablePart >= 0 && block >= m_dwBBTStartBlock &&
               block <= m_dwPartEnd[uint32_t(m_tablePart)];
    }

    uint32_t m_dwBBTStartBlock;  // first block of the table area; m_dev_blocks: none
    uint8_t* m_pBBTPageBuf[MAX_SOCKET_NUM];

private:
    void TablePageBuild(uint32_t i) {
        uint8_t* page = m_pBBTPageBuf[i];
        if (page == nullptr) return;
        std::memset(page, 0xFF, m_page_sz_bytes);
        std::memcpy(page + kHeaderAt, m_dev_word_size == 2 ? kHeader16 : kHeader8, 6);
        const BadBlkTable* list = m_bad_blk_list[i];
        for (uint32_t e = 0; list != nullptr && e < m_bad_blk_cnt[i]; ++e)
            if (list[e].dwBlock < m_dev_blocks) mtdbbt::MarkBad(page, list[e].dwBlock);
        ecc::ComputeNFC_ECC_IMX25(page, page + kCodeAt, 0);
    }

    // Spare positions 0 and 53 (8-bit bus) or words 0 and 5 (16-bit bus).
    void MarkListBuild() {
        if (m_pSpecialBBmark != nullptr) return;
        int16_t* list = MarkListTake(kMarkEntries);
        // The list is announced to the NAND algorithm: it must exist.
        if (list == nullptr) Error553(__LINE__, "No Enough memory allocated\n");
        list[kMarkEntries - 1] = SPBBMARK_IGNORE;
        if (m_dev_word_size == 1) {
            list[0] = SPBBMARK_LOWBYTE;
            list[53] = SPBBMARK_LOWBYTE;
            list[54] = SPBBMARK_END;
        } else {
            list[0] = SPBBMARK_WORD;
            list[5] = SPBBMARK_WORD;
            list[6] = SPBBMARK_END;
        }
    }

    int m_tablePart = -1;
};

BB_SCHEME_REGISTER("Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT", 160,
                   BBMgr_NFC_GMPF_LinBBT::Construct);
