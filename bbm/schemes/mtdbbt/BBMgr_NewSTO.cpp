// BBMgr_NewSTO: gap-flagged partitions of which each may keep its data at
// its top ("QMP Partition <n> Attribute" other than 0xFFFFFFFF: the data
// are the partition's last Length blocks, mapped downward from End, so each
// logical block takes the next good block at or below its own number), with
// a bad-block table per socket in page 0 of logical blocks m_dev_blocks - 1
// (main, "Bbt0") and m_dev_blocks - 2 (mirror, "1tbB"), which are programmed
// first.
//
// The table page holds two bits per block with 10 for a bad block (only the
// low bit of the pair is cleared), the signature at spare byte 8, the low
// byte of "Version Number" at spare byte 12 and the 3-byte SmartMedia-order
// Hamming code of each 512-byte main-area chunk j at spare bytes 16j + 2 to
// 16j + 4. The other pages of the table blocks are not programmed. The two
// table blocks must lie in a partition's data.
//
// During the bad-block scan page 0 of the top m_blk_bad_max blocks is read;
// when any device carries such a table, the bad blocks of every device come
// from its tables (pairs 10), and a device without one in the same gang
// fails: it would otherwise be programmed without its factory bad blocks.
// Only 8-bit buses are supported.
#include <cstring>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/mtdbbt/BBMgr_GapFrame.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr uint32_t kAtStart = 0xFFFFFFFFu;  // attribute: data from Start, mapped upward

const QmpVariant kVariant = GapVariant({
    .className = "BBMgr_NewSTO",
    .namePrefix = "QMP",
    .pageSizeCheck = true,
    .markList = QmpVariant::MARKS_SPARE_BYTES,
    .markUse = QmpVariant::USE_NEVER,
});

const char kNoMemory[] = "No Enough memory allocated\n";

}  // namespace

class BBMgr_NewSTO : public BBMgr_GapFrame {
public:
    BBMgr_NewSTO(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_GapFrame(BBM_SCHEME_CTOR_ARGS, variant),
          m_dwPartAttribute(16, kAtStart),
          m_dwVersionNumber(1),
          m_pBBTPageBuf{},
          m_bBBTFound(0),
          m_part_attribute_str(16) {}
    ~BBMgr_NewSTO() override {
        for (auto& page : m_pBBTPageBuf) HostBlockGive(page);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_NewSTO>(params, kVariant);
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        MapBlocks();
        CreateBBT();
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
            ErrorRaise(host_error::kOutsideImage, __LINE__, "BBMgr_NewSTO", nullptr);
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != m_dev_blocks - 1 && block != m_dev_blocks - 2) return;
        if (page != 0) {
            // Nothing is programmed in the rest of a table block.
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_SKT;
        const bool main = block == m_dev_blocks - 1;
        const uint32_t m = MainBytes();
        const uint16_t active = ActiveDUTMaskGet();
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(active & (1u << s))) continue;
            uint8_t* p = m_pBBTPageBuf[s];
            std::memcpy(p + m + 8, mtdbbt::Signature(main), 4);
            p[m + 12] = uint8_t(m_dwVersionNumber);
            if (m_dev_word_size != 1) SixteenBitRefuse();
            for (uint32_t j = 0; j < m / 512; ++j) {
                uint8_t e[3];
                ecc::ECC_Word32_3BYTE(p + 512 * j, 512, e);
                p[m + 16 * j + 2] = e[1];
                p[m + 16 * j + 3] = e[0];
                p[m + 16 * j + 4] = e[2];
            }
            data[s] = p;
        }
    }

    uint32_t GetNumBlocksPreProg() override { return 2; }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        const uint32_t logical = m_dev_blocks - 1 - index;
        BlockNumTranslate(logical, block);
        Post("PreProgram (BB-table) Block # %d ", int(logical));
        return int(logical);
    }

    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        m_bBBTFound = 0;
        return BBMgr_GapFrame::BB_InitialHandleBBMark();
    }
    int BB_TableQueryPage(int index, int& block, int& page) override {
        if (index < 0 || uint32_t(index) >= m_blk_bad_max) return 0;
        block = int(m_dev_blocks) - 1 - index;
        page = 0;
        return 1;
    }
    int BB_TableGetNumPages() override { return int(m_blk_bad_max); }

    // The marks of every table found (main, mirror or older copies) are
    // merged; a pair of 00 is not taken as bad.
    int BB_TableAnalyzeResult(int index, uint16_t* data[MAX_SOCKET_NUM]) override {
        if (index < 0 || uint32_t(index) >= m_blk_bad_max) return 0;
        const uint32_t m = MainBytes();
        const uint16_t active = ActiveDUTMaskGet();
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(active & (1u << s)) || data[s] == nullptr) continue;
            uint8_t* p = m_pBBTReadBuf[s];
            std::memset(p, 0xFF, m_page_sz_bytes);
            BBTable_Flexmemcpy(p, reinterpret_cast<uint8_t*>(data[s]), m_page_size + m_spare_size,
                               0);
            BBMgr_SwapEndian(p, 0, nullptr, 0);
            // The signature where the writer puts it: spare byte 8.
            if (std::memcmp(p + m + 8, mtdbbt::kMainSignature, 4) != 0 &&
                std::memcmp(p + m + 8, mtdbbt::kMirrorSignature, 4) != 0)
                continue;
            for (uint32_t j = 0; j < m_mainarea_sz_bytes && 4 * j < m_dev_blocks; ++j) {
                if (p[j] == 0xFF) continue;
                for (uint32_t k = 0; k < 4 && 4 * j + k < m_dev_blocks; ++k)
                    if (((p[j] >> (2 * k)) & 0x3) == 0x2)
                        m_pBadBlockInfo[4 * j + k] =
                            uint8_t(m_pBadBlockInfo[4 * j + k] | (1u << s));
            }
            m_bBBTFound = 1;
            m_dwBBTFoundBlock[s] = m_dev_blocks - 1 - uint32_t(index);
            m_iBBTFoundIndex = index;
        }
        return 1;
    }

    // A partition with an attribute keeps its data at its top.
    uint32_t DataStart(uint32_t j) const override {
        return m_dwPartAttribute[j] == kAtStart ? m_dwPartStart[j]
                                                : m_dwPartEnd[j] - m_dwPartLength[j] + 1;
    }
    uint32_t DataEnd(uint32_t j) const override {
        return m_dwPartAttribute[j] == kAtStart ? m_dwPartStart[j] + m_dwPartLength[j]
                                                : m_dwPartEnd[j] + 1;
    }

protected:
    uint32_t MainBytes() const { return m_dev_word_size * m_page_size; }

    [[noreturn]] void SixteenBitRefuse() {
        dbgprintf("16 bit width is not supported in BBMgr_NewSTO at this version!!!");
        Error553(__LINE__, "16 bit width is not supported!");
    }

    void PartitionSettingsReadMore(uint32_t j) override {
        m_part_attribute_str[j] = Format("QMP Partition %u Attribute", unsigned(j + 1));
        SFValueGetPrivate(m_part_attribute_str[j].c_str(), &m_dwPartAttribute[j], __LINE__,
                          "BBMgr_NewSTO");
    }

    void SchemeSettingsRead() override {
        SFValueGetPrivate("Version Number", &m_dwVersionNumber, __LINE__, "BBMgr_NewSTO");
        // The table, signature, version and codes must lie inside the page.
        const uint32_t m = MainBytes();
        const uint32_t chunks = m / 512;
        if (chunks == 0 || mtdbbt::TableBytes(m_dev_blocks) > m ||
            m + 16 * (chunks - 1) + 5 > m_page_sz_bytes || m + 13 > m_page_sz_bytes)
            Error553(__LINE__,
                     Format("Unexpected setting for BB: a table page of %u blocks does "
                            "not fit a page of %u + %u bytes",
                            unsigned(m_dev_blocks), unsigned(m), unsigned(m_page_sz_bytes - m)));
        // The table blocks are placed and programmed through a partition's data.
        for (uint32_t logical : {m_dev_blocks - 2, m_dev_blocks - 1}) {
            bool inData = false;
            for (uint32_t j = 0; j < m_num_partitions; ++j)
                inData = inData ||
                         (IsPartitionUsed(j) && logical >= DataStart(j) && logical < DataEnd(j));
            if (!inData)
                Error553(__LINE__, Format("Unexpected setting for BB: the bad block table block "
                                          "%u lies in no partition's data",
                                          unsigned(logical)));
        }
    }

    void SchemeBuffersTake() override {
        if (m_pBadBlockInfo == nullptr) {
            m_pBadBlockInfo = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks));
            if (m_pBadBlockInfo == nullptr)
                ExcErrorMsg(host_error::kInternalCheck, __LINE__, "BBMgr_NewSTO",
                            "assert failed: m_BadBlockInfo_p");
            std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
        }
        for (auto& page : m_pBBTPageBuf)
            if (page == nullptr) page = HostBlockTake(m_page_sz_bytes, 0xFF, kNoMemory);
        ReadBackTake(kNoMemory);
    }

    // Partitions with an attribute are walked downward from End.
    bool PartitionPlace(uint32_t s, uint32_t j) override {
        const uint32_t start = m_dwPartStart[j];
        const uint32_t end = m_dwPartEnd[j];
        const char* file = "BBMgr_NewSTO";
        if (m_dwPartAttribute[j] == kAtStart) {
            if (end >= m_dev_blocks)
                ExcErrorMsg(host_error::kInternalCheck, __LINE__, file,
                            "assert failed: endBlock < m_dev_blocks");
            if (int32_t(start) < 0)
                ExcErrorMsg(host_error::kInternalCheck, __LINE__, file,
                            "assert failed: logBlock >= 0");
            return false;
        }
        if (int32_t(start) < 0)
            ExcErrorMsg(host_error::kInternalCheck, __LINE__, file,
                        "assert failed: startBlock >= 0");
        if (end >= m_dev_blocks)
            ExcErrorMsg(host_error::kInternalCheck, __LINE__, file,
                        "assert failed: logBlock < m_dev_blocks");
        uint32_t* map = m_dwBlockMap[s];
        const BadBlkTable* list = m_bad_blk_list[s];
        int64_t pos = int64_t(list != nullptr ? m_bad_blk_cnt[s] : 0) - 1;
        while (pos >= 0 && list[pos].dwBlock > end) --pos;
        int64_t m = end;
        for (int64_t k = end; k >= int64_t(start); --k) {
            while (pos >= 0 && int64_t(list[pos].dwBlock) == m) {
                --m;
                --pos;
            }
            // Below block 0 there is no block for it (the socket has failed
            // its partition's limit).
            map[k] = m >= 0 ? uint32_t(m) : NOT_MAPPED;
            --m;
        }
        return true;
    }

    // The table page of every socket from its bad-block list: pair 10 for a
    // bad block.
    void CreateBBT() {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* p = m_pBBTPageBuf[s];
            if (p == nullptr) continue;
            std::memset(p, 0xFF, m_page_sz_bytes);
            const BadBlkTable* list = m_bad_blk_list[s];
            for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i) {
                if (m_dev_word_size != 1) SixteenBitRefuse();
                const uint32_t b = list[i].dwBlock;
                if (b >= m_dev_blocks) continue;
                p[b / 4] = uint8_t(p[b / 4] & ~(1u << (2 * (b % 4))));
            }
        }
    }

public:
    std::vector<uint32_t> m_dwPartAttribute;
    uint32_t m_dwVersionNumber;
    uint8_t* m_pBBTPageBuf[MAX_SOCKET_NUM];  // per socket the table page (host block)
    uint8_t m_bBBTFound;
    std::vector<std::string> m_part_attribute_str;
};

BB_SCHEME_REGISTER("NewSTO MP With BBT", "BBMgr_NewSTO", 313, BBMgr_NewSTO::Construct);
