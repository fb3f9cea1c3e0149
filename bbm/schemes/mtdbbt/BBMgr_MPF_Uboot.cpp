// BBMgr_MPF_Uboot: the generic 16-partition skip engine for a U-Boot target
// whose NAND controller stores a 2112-byte page as four 528-byte chunks (512
// data bytes, 16 spare bytes), each with the controller's Reed-Solomon chunk
// code in spare bytes 7 to 15. The last block always carries the main
// bad-block table ("Bbt0") and the block before it the mirror ("1tbB") in
// page 0, two bits per block; their other pages are erased. A socket with a
// bad block among the last four blocks fails. Factory bad blocks are found
// by comparing page 0 at positions 512, 517 and 2048: a block is bad where
// all three differ from 0xFF, or where the standard mark position 2048 does.
#include <cstring>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "bbm/schemes/qmp/BBMgr_GenericMPF.h"

namespace {

// The controller's page: fixed sizes, whatever the device.
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kChunkData = 512;
constexpr uint32_t kChunkSpare = 16;
constexpr uint32_t kChunk = kChunkData + kChunkSpare;
constexpr uint32_t kCodedBytes = 519;  // 512 data bytes and spare bytes 0 to 6
// The three compared positions of page 0 (bus words).
constexpr uint32_t kCompared[3] = {512, 517, 2048};
// The standard mark position among them: spare byte 0.
constexpr uint32_t kStandardMark = 2048;
constexpr auto kTableAreaFailOp = AlgorithmTypes::BBSCAN;

constexpr uint8_t kMainHeader[8] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0x00};
constexpr uint8_t kMirrorHeader[8] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0x00};

}  // namespace

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    explicit BBMgr_MPF_Uboot(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_GenericMPF(BBM_SCHEME_CTOR_ARGS),
          m_pageBytes((m_page_size + m_spare_size) * (m_data_width / 8)),
          m_pBlankPage(m_pageBytes, 0xFF),
          m_pBBTPageBuf{},
          // One entry per bus word, as the NAND algorithm's buffers hold.
          m_pCompData(m_page_size + m_spare_size, 0x00FF),
          m_pCompMask(m_page_size + m_spare_size, 0x00FF),
          m_pBadBlockInfo(m_dev_blocks, 0) {
        for (auto& page : m_pBBTPageBuf) page.assign(m_pageBytes, 0xFF);
        for (uint32_t w : kCompared)
            if (w < m_pCompMask.size()) m_pCompMask[w] = 0;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MPF_Uboot>(params, 0);
    }

    void Initialize() override {
        // The chunk layout is the controller's 2048 + 64-byte page.
        if (m_page_size * (m_data_width / 8) != kMainBytes ||
            m_spare_size * (m_data_width / 8) != kSpareBytes)
            Error553(__LINE__, Format("Unexpected setting for BB: a page of %u + %u bytes (the "
                                      "table pages need 2048 + 64)",
                                      unsigned(m_page_size * (m_data_width / 8)),
                                      unsigned(m_spare_size * (m_data_width / 8))));
        BBMgr_GenericMPF::Initialize();
        if (m_dev_blocks / 4 > m_page_size * (m_data_width / 8))
            Error553(__LINE__,
                     "Bad block manager does not support creating tables larger than 1 page.");
        // The last two blocks hold the tables: a partition reaching them
        // would put its data there too.
        for (uint32_t j = 0; j < m_num_partitions; ++j)
            if (IsPartitionUsed(j) && m_dwPartEnd[j] >= m_dev_blocks - 2)
                Error553(__LINE__, Format("Unexpected setting for BB: QMP Partition %u End (the "
                                          "last two blocks hold the bad-block tables)",
                                          unsigned(SettingNumber(j))));
        for (uint32_t b : {m_dev_blocks - 2, m_dev_blocks - 1}) {
            m_flashprogapi_p->BlockFlagSet(1, b, 1);
            m_flashprogapi_p->BlockFlagsUpdate();
        }
    }

    // The two table blocks stay on their own numbers, bad or not.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        if (logical < m_dev_blocks - 2) {
            BBMgr_GenericMPF::BlockNumTranslate(logical, physical);
            return;
        }
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        if (block < m_dev_blocks - 2) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        if (page != 0) {
            GetBlankPage(mode, data);
            return;
        }
        GetBBTable(int(m_dev_blocks - block), mode, data);
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) InsertECCInPage(data[s]);
    }

    int BadBlocksReadNotify() override {
        const int result = BBMgr_GenericMPF::BadBlocksReadNotify();
        for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) {
            const BadBlkTable* list = m_bad_blk_list[i];
            for (uint32_t e = 0; list != nullptr && e < m_bad_blk_cnt[i]; ++e) {
                const uint32_t b = list[e].dwBlock;
                if (b < m_dev_blocks - 4) continue;
                m_flashprogapi_p->EvtLogPost(
                    Format("Device failed due to bad block in table area: skt:%d blkNum:%d", int(i),
                           int(b))
                        .c_str());
                m_flashprogapi_p->DUTFailReport(kTableAreaFailOp, uint8_t(1u << i), 0, 0);
                break;
            }
        }
        return result;
    }

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        std::fill(m_pBadBlockInfo.begin(), m_pBadBlockInfo.end(), 0);
        return 1;
    }
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* compData,
                         uint16_t* compMask) override {
        page = index;
        std::memcpy(compData, m_pCompData.data(), 2 * m_pCompData.size());
        std::memcpy(compMask, m_pCompMask.data(), 2 * m_pCompMask.size());
        return 1;
    }
    // A socket is bad for the block where all three positions differ, and
    // where the standard mark position (spare byte 0) alone does: a factory
    // mark there is a bad block whatever the chunk positions hold.
    int BB_MarkAnalyzePageResult(int index, int block, uint16_t* compResult) override {
        uint16_t m = 0xFFFF;
        for (uint32_t w : kCompared) m = uint16_t(m & (w < m_pCompData.size() ? compResult[w] : 0));
        if (kStandardMark < m_pCompData.size()) m = uint16_t(m | compResult[kStandardMark]);
        if (m != 0 && block >= 0 && uint32_t(block) < m_dev_blocks)
            m_pBadBlockInfo[uint32_t(block)] = uint8_t(m);
        return 0;
    }
    int BB_MarkGetNumPages(int block) override { return 1; }
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override {
        if (badBlockInfo == nullptr) return false;
        std::memcpy(badBlockInfo, m_pBadBlockInfo.data(), m_dev_blocks);
        return true;
    }

    void GetBlankPage(DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM]) {
        mode = DATA_MODE_SHARED;
        data[0] = m_pBlankPage.data();
    }
    void GetBBTable(int type, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM]) {
        mode = DATA_MODE_PER_SKT;
        for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) {
            GenerateBBTable(type, m_pBBTPageBuf[i].data(), m_bad_blk_list[i],
                            m_bad_blk_list[i] != nullptr ? int(m_bad_blk_cnt[i]) : 0);
            data[i] = m_pBBTPageBuf[i].data();
        }
    }
    // Type 1 the main table, 2 the mirror, any other no header.
    void GenerateBBTable(int type, uint8_t* page, const BadBlkTable* list, int count) {
        std::memset(page, 0xFF, m_pageBytes);
        if (type == 1) std::memcpy(page + kMainBytes, kMainHeader, sizeof kMainHeader);
        if (type == 2) std::memcpy(page + kMainBytes, kMirrorHeader, sizeof kMirrorHeader);
        for (int e = 0; e < count; ++e)
            if (list[e].dwBlock < m_dev_blocks) mtdbbt::MarkBad(page, list[e].dwBlock);
    }
    void InsertECCInPage(uint8_t* page) {
        uint8_t work[kCodedBytes];
        uint8_t ecc16[kChunkSpare];
        for (uint32_t c = 0; c < kMainBytes / kChunkData; ++c) {
            PopulateSubPageBuffer(c, page, work);
            ecc::calc_ecc(work, ecc16);
            CopyECCToPageBuffer(c, page, ecc16);
        }
        RearrangePageBuffer(page);
    }
    static void PopulateSubPageBuffer(uint32_t chunk, const uint8_t* page, uint8_t* work) {
        std::memcpy(work, page + kChunkData * chunk, kChunkData);
        std::memcpy(work + kChunkData, page + kMainBytes + kChunkSpare * chunk, 7);
    }
    static void CopyECCToPageBuffer(uint32_t chunk, uint8_t* page, const uint8_t* ecc16) {
        std::memcpy(page + kMainBytes + kChunkSpare * chunk + 7, ecc16 + 7, 9);
    }
    // Main area and spare groups into the controller's four chunks.
    static void RearrangePageBuffer(uint8_t* page) {
        uint8_t out[kMainBytes + kSpareBytes];
        for (uint32_t k = 0; k < sizeof out; ++k) {
            const uint32_t c = k / kChunk, r = k % kChunk;
            out[k] = r < kChunkData ? page[kChunkData * c + r]
                                    : page[kMainBytes + kChunkSpare * c + r - kChunkData];
        }
        std::memcpy(page, out, sizeof out);
    }

private:
    const uint32_t m_pageBytes;
    std::vector<uint8_t> m_pBlankPage;
    std::vector<uint8_t> m_pBBTPageBuf[MAX_SOCKET_NUM];
    std::vector<uint16_t> m_pCompData;
    std::vector<uint16_t> m_pCompMask;
    std::vector<uint8_t> m_pBadBlockInfo;
};

BB_SCHEME_REGISTER("Multiple Partition Uboot", "BBMgr_MPF_Uboot", 184, BBMgr_MPF_Uboot::Construct);
