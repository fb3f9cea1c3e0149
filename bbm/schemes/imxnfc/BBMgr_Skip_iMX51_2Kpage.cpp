// The i.MX51 skip scheme for 2 KiB pages: plain skipping from block 0, the
// program flags from the SMP partition settings, and per socket a Linux
// MTD-style bad-block table ("Bbt0") in page 0 of the last logical block and
// its mirror ("1tbB") in page 0 of the one before, each protected by the
// controller's 4-bit BCH code. The two table blocks are the socket's two
// highest good blocks among the last four.
#include <cstring>
#include <string>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/imxnfc/ImxBootSkip.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_Skip_iMX51_2Kpage";
constexpr auto kFailOp = AlgorithmTypes::READ;
constexpr uint32_t kParts = 16;
// The bitmap fills bytes 0-511 of the table page: two bits per block.
constexpr uint32_t kBitmapBytes = 512;
constexpr uint32_t kMaxBlocks = kBitmapBytes * 4;
const uint8_t kMainSig[4] = {'B', 'b', 't', '0'};
const uint8_t kMirrorSig[4] = {'1', 't', 'b', 'B'};

}  // namespace

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_ImxBootSkip {
public:
    BBMgr_Skip_iMX51_2Kpage(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_ImxBootSkip(BBM_SCHEME_CTOR_ARGS, kFile),
          m_dwPartCount(0),
          m_dwPartStart{},
          m_dwPartEnd{},
          m_dwPartLength{},
          m_dwPartSize{},
          m_pBBTTemplate(nullptr) {
        uint32_t value = 0;
        if (m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &value))
            m_bbmark_offset = value;
        for (uint32_t j = 0; j < kParts; ++j) {
            std::snprintf(m_part_start_str[j], sizeof m_part_start_str[j], "SMP Partition %u Start",
                          j + 1);
            std::snprintf(m_part_end_str[j], sizeof m_part_end_str[j], "SMP Partition %u End",
                          j + 1);
            std::snprintf(m_part_length_str[j], sizeof m_part_length_str[j],
                          "SMP Partition %u Length", j + 1);
        }
    }

    ~BBMgr_Skip_iMX51_2Kpage() override {
        dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
        if (m_pBBTTemplate != nullptr && m_flashprogapi_p != nullptr)
            m_flashprogapi_p->MemFree(m_pBBTTemplate);
        m_pBBTTemplate = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_iMX51_2Kpage>(params, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        SFValueGetPrivate("SMP Partition Number", &m_dwPartCount, __LINE__, kFile);
        if (m_dwPartCount < 1 || m_dwPartCount > kParts)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: SMP Partition Number");
        const uint32_t unit = m_pages_per_blk * m_dwMainBytes;
        if (unit == 0)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: page size");
        for (uint32_t j = 0; j < m_dwPartCount; ++j) {
            uint32_t start = 0, end = 0, length = 0;
            SFValueGetPrivate(m_part_start_str[j], &start, __LINE__, kFile);
            SFValueGetPrivate(m_part_end_str[j], &end, __LINE__, kFile);
            SFValueGetPrivate(m_part_length_str[j], &length, __LINE__, kFile);
            m_dwPartStart[j] = start / unit;
            m_dwPartEnd[j] = uint32_t(end + 1) / unit - 1;
            m_dwPartLength[j] = length / unit + (length % unit != 0 ? 1 : 0);
            m_dwPartSize[j] = m_dwPartEnd[j] - m_dwPartStart[j] + 1;
            if (m_dwPartEnd[j] != NO_BLOCK && m_dwPartEnd[j] >= m_dev_blocks)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "Partition End Address exceeds device size.");
        }
        if (m_dwMainBytes != 2048) {
            dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, nullptr);
        }
        if (m_dev_blocks > kMaxBlocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: the bad-block table holds at most 2048 blocks");
        ReserveCheck();
        MapsTake();
        // Program flags: each partition's image blocks, not the rest of it;
        // after the last partition nothing up to the two table blocks.
        uint64_t next = 0;
        for (uint32_t j = 0; j < m_dwPartCount; ++j) {
            const uint64_t s = m_dwPartStart[j];
            const uint64_t e = m_dwPartEnd[j];
            const uint64_t data = s + m_dwPartLength[j];
            for (uint64_t b = s; (b <= e || b < data) && b < m_dev_blocks; ++b)
                m_flashprogapi_p->BlockFlagSet(1, uint32_t(b), b < data ? 1 : 0);
            next = e + 1;
        }
        for (uint64_t b = next; b + 2 < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, uint32_t(b), 0);
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 2, 1);
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        if (m_pBBTTemplate == nullptr) {
            m_pBBTTemplate = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(8 * m_dwPageBytes));
            if (m_pBBTTemplate == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "No Enough memory allocated\n");
        }
        std::memset(m_pBBTTemplate, 0xFF, 8 * m_dwPageBytes);
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            for (bool main : {false, true}) {
                uint8_t* pg = TablePage(k, main);
                std::memcpy(pg + kBitmapBytes, main ? kMainSig : kMirrorSig, 4);
                pg[kBitmapBytes + 4] = 0x01;
                ::ECC_Skip_iMX51_8BYTE(pg, pg + 520);
            }
        }
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r != 0) return r;
        MapForward();
        int stop = 0;
        const uint16_t active = ActiveDUTMaskGet();
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            // Main table on the highest good block of the last four, the
            // mirror on the next.
            uint32_t found[2] = {NO_BLOCK, NO_BLOCK};
            uint32_t finds = 0;
            for (uint32_t b = m_dev_blocks; b-- > m_dev_blocks - 4 && finds < 2;)
                if (!IsListedBad(uint32_t(k), b)) found[finds++] = b;
            m_dwBlockMap[k][m_dev_blocks - 1] = found[0];
            m_dwBlockMap[k][m_dev_blocks - 2] = found[1];
            if (finds < 2 && (active & (1u << k))) {
                const std::string text =
                    TextFormat("Too many bad (%u) blocks in BBTs reserved blocks on DUT%u",
                               4 - finds, SocketNumChange(uint32_t(k) + 1));
                m_flashprogapi_p->EvtLogPost(text.c_str());
                if (m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << k), 4 - finds, 0x5555) ==
                    0)
                    stop = 1;
            }
            for (bool main : {false, true}) {
                uint8_t* pg = TablePage(k, main);
                std::memset(pg, 0xFF, kBitmapBytes);
                for (uint32_t e = 0; e < m_bad_blk_cnt[k]; ++e) {
                    uint32_t byteIndex = 0, mask = 0;
                    ParseBlockNum(m_bad_blk_list[k][e].dwBlock, byteIndex, mask);
                    if (byteIndex < kBitmapBytes) pg[byteIndex] = uint8_t(pg[byteIndex] & mask);
                }
                ::ECC_Skip_iMX51_8BYTE(pg, pg + 520);
            }
        }
        return stop;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (page != 0 || block + 2 < m_dev_blocks || block >= m_dev_blocks) return;
        mode = DATA_MODE_PER_SKT;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = TablePage(k, block == m_dev_blocks - 1);
    }

    // The byte of the block's two bits and the byte's value with them
    // cleared.
    static void ParseBlockNum(uint32_t block, uint32_t& byteIndex, uint32_t& mask) {
        static const uint32_t kMasks[4] = {0xFC, 0xF3, 0xCF, 0x3F};
        byteIndex = block / 4;
        mask = kMasks[block % 4];
    }

    uint32_t m_dwPartCount;
    uint32_t m_dwPartStart[kParts];
    uint32_t m_dwPartEnd[kParts];
    uint32_t m_dwPartLength[kParts];
    uint32_t m_dwPartSize[kParts];
    char m_part_start_str[kParts][32];
    char m_part_end_str[kParts][32];
    char m_part_length_str[kParts][32];
    // Two table pages per socket entry k: the mirror, then the main table.
    uint8_t* m_pBBTTemplate;

private:
    uint8_t* TablePage(int k, bool main) const {
        return m_pBBTTemplate + (2 * uint32_t(k) + (main ? 1 : 0)) * m_dwPageBytes;
    }
};

BB_SCHEME_REGISTER("Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage", 197,
                   BBMgr_Skip_iMX51_2Kpage::Construct);
