// "MP BBT with 12BitECC": a device of 2048 + 128-byte pages divided into
// partitions by job settings. Partitions 1 to 3 skip bad blocks (the logical
// pairs 7-8, 9-10, 11-12 and 13-14 always on two adjacent good blocks);
// partition 4 keeps its blocks in place and has its bad blocks replaced from
// a reserve pool, the top 5 % of the device. Page 0 of blocks 1 and 2 holds
// each socket's remap table: one 8-byte entry per pool block (used: the bad
// block and its replacement; free: the pool block), spread over four
// 538-byte sectors of 512 stream bytes, 6 more bytes and 20 bytes of BCH-12
// parity, marked BB BB at bytes 512 and 513.
#include <cstring>
#include <new>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

const char kFile[] = "BBMgr_MP_BBT_with_12BitECC";
constexpr auto kFailOp = AlgorithmTypes::READ;

constexpr uint32_t kPage = 2048 + 128;
constexpr uint32_t kMaxBlocks = 4096;
constexpr uint32_t kStream = 2048;
constexpr uint32_t kSectorStep = 538;
constexpr uint32_t kSectorData = 512;
constexpr uint32_t kSectorCoded = 518;
constexpr uint32_t kMarkAt = 512;
constexpr uint16_t kMarkWord = 0x00BB;
constexpr uint32_t kNone = 0xFFFFFFFFu;

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

struct MP_BBT_PARTITION {
    uint32_t dwStart;
    uint32_t dwEnd;  // the first block after the partition
    uint32_t dwLength;
    uint32_t dwAttribute;
};

}  // namespace

class BBMgr_MP_BBT_with_12BitECC : public BBMgr_Skip {
public:
    explicit BBMgr_MP_BBT_with_12BitECC(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          m_pBadBlockInfo(nullptr),
          m_dwBlockMap{},
          m_bBBTPageBuff{},
          m_BB_RP_Table{},
          m_part_p(nullptr),
          m_dwTotalPartitions(0),
          m_dwReservedBlocks(0),
          m_dwTopBlock(0),
          m_bBBInfoValid(1),
          m_PoolFilled{} {
        dbgprintf("BBMgr_MP_BBT_with_12BitECC: Ctor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MP_BBT_with_12BitECC>(params, 0);
    }

    ~BBMgr_MP_BBT_with_12BitECC() override {
        delete[] m_pBadBlockInfo;
        delete[] m_part_p;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_dwBlockMap[s]);
            Give(m_bBBTPageBuff[s]);
            Give(m_BB_RP_Table[s]);
        }
        dbgprintf("BBMgr_MP_BBT_with_12BitECC: dtor\n");
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_dwReservedBlocks = m_dev_blocks * 5 / 100;
        m_dwTopBlock = m_dev_blocks;
        if (m_pBadBlockInfo == nullptr) {
            m_pBadBlockInfo = new (std::nothrow) uint8_t[m_dev_blocks];
            if (m_pBadBlockInfo == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "Not Enough Available Memory.");
            std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Take(m_dwBlockMap[s], m_dev_blocks * 4, "No engoht memory for m_dwBlockMap\n");
            Take(m_bBBTPageBuff[s], kPage, "No engoht memory for m_bBBTPageBuff\n");
            Take(m_BB_RP_Table[s], m_dwReservedBlocks * 4, "No engoht memory for m_BB_RP_Table\n");
            // Entries no rule maps stay "nowhere".
            std::memset(m_dwBlockMap[s], 0xFF, size_t(m_dev_blocks) * 4);
        }
        dbgprintf("BBMARKPOS1 = %d\n", 512);
        dbgprintf("BBMARKPOS2 = %d\n", 513);
        if (m_dev_word_size != 1)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "Current only support 8 bit device.");
        if (m_page_size != 2048 || m_spare_size != 128)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Current only support 2048+128 8bit.");
        if (m_dev_blocks > kMaxBlocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unsupport dev_block.currently only support <= 4096: page buff should "
                       "change in SW");
        PartitionsRead();
        for (uint32_t n = m_dwTotalPartitions - 1; n >= 2; --n) {
            const MP_BBT_PARTITION& p = m_part_p[n - 1];
            if (p.dwStart == kNone) continue;
            for (uint32_t b = p.dwStart + p.dwLength; b < p.dwEnd; ++b)
                if (m_flashprogapi_p->BlockFlagGet(1, b) != 0)
                    m_flashprogapi_p->BlockFlagSet(1, b, 0);
            m_flashprogapi_p->BlockFlagsUpdate();
        }
        // Logical blocks no partition rule maps are not programmed: those
        // after partition 4's End up to the pool.
        for (uint32_t b = Part(4).dwEnd; b < NumBlocksProgGet(); ++b)
            if (m_flashprogapi_p->BlockFlagGet(1, b) != 0) m_flashprogapi_p->BlockFlagSet(1, b, 0);
        for (uint32_t b : {1u, 2u})
            if (m_flashprogapi_p->BlockFlagGet(1, b) == 0) m_flashprogapi_p->BlockFlagSet(1, b, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = logical < m_dev_blocks && m_dwBlockMap[s] != nullptr
                              ? m_dwBlockMap[s][logical]
                              : kNone;
    }
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks - m_dwReservedBlocks; }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block != 1 && block != 2) return;
        if (page != 0) {
            data[0] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_bBBTPageBuff[s];
    }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        LM_PhapiEnsureInit();
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if ((active & (1u << s)) == 0 || m_bad_blk_cnt[s] == 0) continue;
            if (Lowest(s) <= 2 &&
                m_flashprogapi_p->DUTFailReport(kFailOp, uint16_t(1u << s), 0, 1) == 0)
                result = 1;
        }
        if (result != 0) return result;
        MakeBRTable();
        const int mask = MapBlock();
        if (mask != 0) return mask;
        return GenBBTPage();
    }

    // Per socket the R highest good blocks, highest first; a socket with more
    // bad blocks than R fails and gets no pool.
    void MakeBRTable() {
        const uint32_t r = m_dwReservedBlocks;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_PoolFilled[s] = 0;
            if (m_bad_blk_cnt[s] > r) {
                m_flashprogapi_p->EvtLogPost(
                    TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                               int(m_bad_blk_cnt[s]), int(SocketNumChange(uint32_t(s + 1))), int(r))
                        .c_str());
                m_flashprogapi_p->DUTFailReport(kFailOp, uint16_t(1u << s), 0, 1);
                continue;
            }
            uint32_t n = 0;
            for (uint32_t b = m_dwTopBlock; b-- > 0 && n < r;)
                if (!IsListedBad(uint32_t(s), b)) m_BB_RP_Table[s][n++] = b;
            m_PoolFilled[s] = n == r;
        }
    }

    // The maps of every socket; the mask of sockets whose partitions 3 or 4
    // cannot take their bad blocks.
    int MapBlock() {
        const MP_BBT_PARTITION &p3 = Part(3), &p4 = Part(4);
        const uint32_t r = m_dwReservedBlocks;
        int mask = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint32_t* map = m_dwBlockMap[s];
            std::memset(map, 0xFF, size_t(m_dev_blocks) * 4);
            const auto bad = [&](uint32_t b) {
                return b >= m_dev_blocks || IsListedBad(uint32_t(s), b);
            };
            const auto badIn = [&](uint32_t lo, uint32_t end) {
                uint32_t c = 0;
                for (uint32_t b = lo; b < end; ++b) c += bad(b);
                return c;
            };
            bool short3 = badIn(p3.dwStart, p3.dwStart + p3.dwLength) >
                          p3.dwEnd - p3.dwStart - p3.dwLength + 1;
            const bool short4 = badIn(p4.dwStart, p4.dwStart + p4.dwLength) > r;
            uint32_t cursor = 0;
            for (uint32_t l = 0; l < p3.dwEnd && cursor < m_dev_blocks; ++l) {
                while (cursor < m_dev_blocks && bad(cursor)) ++cursor;
                if (cursor >= m_dev_blocks) break;
                uint32_t m = cursor;
                if ((l == 7 || l == 9 || l == 11 || l == 13) && bad(m + 1)) {
                    uint32_t k = 0;
                    while (m + k + 3 < m_dev_blocks && (bad(m + k + 2) || bad(m + k + 3))) ++k;
                    m = m + k + 2;
                }
                map[l] = m;
                cursor = m + 1;
            }
            // The last data block of partition 3 must stay inside it.
            const uint32_t last3 =
                p3.dwLength == 0 ? p3.dwStart : map[p3.dwStart + p3.dwLength - 1];
            if (p3.dwLength != 0 && last3 >= p3.dwEnd) short3 = true;
            // Partition 4 in place; bad blocks from the pool, never past R.
            uint32_t used = 0;
            bool short4all = !m_PoolFilled[s];
            for (uint32_t l = p4.dwStart; l < p4.dwEnd; ++l) {
                if (!bad(l)) {
                    map[l] = l;
                } else if (m_PoolFilled[s] && used < r) {
                    map[l] = m_BB_RP_Table[s][used++];
                } else {
                    short4all = true;
                }
            }
            if (short3 || short4 || short4all) mask |= 1 << s;
        }
        return mask;
    }

    // Each socket's table page from its pool and partition 4's bad blocks.
    int GenBBTPage() {
        const MP_BBT_PARTITION& p4 = Part(4);
        const uint32_t r = m_dwReservedBlocks;
        uint8_t stream[kStream];
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* page = m_bBBTPageBuff[s];
            std::memset(page, 0xFF, kPage);
            if (!m_PoolFilled[s]) continue;
            std::memset(stream, 0xFF, sizeof stream);
            uint32_t e = 0;
            for (uint32_t b = p4.dwStart; b < p4.dwEnd && e < r; ++b) {
                if (!IsListedBad(uint32_t(s), b)) continue;
                uint8_t* x = stream + 8 * e;
                PutLe16(x, 0x0000);
                PutLe16(x + 2, b);
                PutLe16(x + 4, 0x0000);
                PutLe16(x + 6, m_BB_RP_Table[s][e]);
                ++e;
            }
            for (; e < r; ++e) {
                uint8_t* x = stream + 8 * e;
                PutLe16(x, 0xEEEE);
                PutLe16(x + 2, 0xFFFE);
                PutLe16(x + 4, 0x0000);
                PutLe16(x + 6, m_BB_RP_Table[s][e]);
            }
            for (uint32_t i = 0; i < 4; ++i)
                std::memcpy(page + kSectorStep * i, stream + kSectorData * i, kSectorData);
            page[kMarkAt] = 0xBB;
            page[kMarkAt + 1] = 0xBB;
            for (uint32_t i = 0; i < 4; ++i)
                BCH12::encode_ecc_sector(page + kSectorStep * i,
                                         page + kSectorStep * i + kSectorCoded);
        }
        return 0;
    }

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkGetNumPages(int) override { return 2; }
    int BB_InitialHandleBBMark() override {
        if (m_pBadBlockInfo != nullptr) std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
        m_bBBInfoValid = 1;
        return 1;
    }
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* compData,
                         uint16_t* compMask) override {
        page = index;
        for (uint32_t w = 0; w < m_full_page_size; ++w) {
            compData[w] = 0xFFFF;
            compMask[w] = 0xFFFF;
        }
        if (TablePage(index, block)) {
            compData[kMarkAt] = compData[kMarkAt + 1] = kMarkWord;
            compMask[kMarkAt] = compMask[kMarkAt + 1] = 0xFF00;
        } else {
            compData[kMarkAt] = 0x0000;
            compMask[kMarkAt] = 0xFF00;
        }
        return 1;
    }
    int BB_MarkAnalyzePageResult(int index, int block, uint16_t* compResult) override {
        LM_PhapiEnsureInit();
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet() & 0x0Fu;
        const bool table = TablePage(index, block);
        const uint32_t bad =
            table ? (uint32_t(compResult[kMarkAt]) | compResult[kMarkAt + 1]) & active
                  : active & ~uint32_t(compResult[kMarkAt]);
        if (bad != 0) {
            dbgprintf("pageidx = 0x%X, blkcnt = 0x%X, bb_val = 0x%X\n", unsigned(index),
                      unsigned(block), unsigned(bad));
            if (m_pBadBlockInfo != nullptr && block >= 0 && uint32_t(block) < m_dev_blocks)
                m_pBadBlockInfo[block] = uint8_t(m_pBadBlockInfo[block] | bad);
            if (table) m_bBBInfoValid = 0;
        }
        return 0;
    }
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override {
        if (m_bBBInfoValid != 1 || m_pBadBlockInfo == nullptr) return false;
        if (badBlockInfo != nullptr) std::memcpy(badBlockInfo, m_pBadBlockInfo, m_dev_blocks);
        return true;
    }

    uint8_t* m_pBadBlockInfo;
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint8_t* m_bBBTPageBuff[MAX_SOCKET_NUM];
    uint32_t* m_BB_RP_Table[MAX_SOCKET_NUM];
    MP_BBT_PARTITION* m_part_p;
    uint32_t m_dwTotalPartitions;
    uint32_t m_dwReservedBlocks;
    uint32_t m_dwTopBlock;
    uint8_t m_bBBInfoValid;

private:
    // Whether the socket's pool list holds R blocks.
    bool m_PoolFilled[MAX_SOCKET_NUM];

    static bool TablePage(int index, int block) { return index == 0 && (block == 1 || block == 2); }
    const MP_BBT_PARTITION& Part(uint32_t n) const { return m_part_p[n - 1]; }
    uint32_t Lowest(int s) const {
        uint32_t low = kNone;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            low = m_bad_blk_list[s][i].dwBlock < low ? m_bad_blk_list[s][i].dwBlock : low;
        return low;
    }

    // Partitions 2 .. T - 1 from the settings. The layout needs partitions 3
    // and 4 (T >= 5), each partition's data within it, the partitions one
    // after the other and partition T - 1 ending below the pool.
    void PartitionsRead() {
        SFValueGetPrivate("MP BBT Totoal Partition:", &m_dwTotalPartitions, __LINE__, kFile);
        if (m_dwTotalPartitions < 5 || m_dwTotalPartitions > m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: MP BBT Totoal Partition:");
        if (m_part_p == nullptr) {
            m_part_p = new (std::nothrow) MP_BBT_PARTITION[m_dwTotalPartitions];
            if (m_part_p == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "Not Enough Available Memory. for m_part_p");
            std::memset(m_part_p, 0xFF, sizeof(MP_BBT_PARTITION) * m_dwTotalPartitions);
        }
        for (uint32_t n = 2; n < m_dwTotalPartitions; ++n) {
            MP_BBT_PARTITION& p = m_part_p[n - 1];
            const char* fields[] = {"Attribute", "Start", "End", "Length"};
            uint32_t* dest[] = {&p.dwAttribute, &p.dwStart, &p.dwEnd, &p.dwLength};
            for (int f = 0; f < 4; ++f) {
                const std::string name = TextFormat("MP BBT Partition %d %s", int(n), fields[f]);
                SFValueGetPrivate(name.c_str(), dest[f], __LINE__, kFile);
            }
        }
        for (uint32_t n = 2; n < m_dwTotalPartitions; ++n) {
            const MP_BBT_PARTITION& p = m_part_p[n - 1];
            const bool next = n + 1 == m_dwTotalPartitions || m_part_p[n].dwStart == p.dwEnd;
            if (p.dwStart > p.dwEnd || p.dwLength > p.dwEnd - p.dwStart || !next ||
                p.dwEnd > NumBlocksProgGet())
                ErrorRaise(
                    host_error::kSetting, __LINE__, kFile,
                    TextFormat("Unexpected setting for BB: MP BBT Partition %d", int(n)).c_str());
        }
    }

    template <class T>
    void Take(T*& p, uint32_t bytes, const char* message) {
        if (p != nullptr) return;
        p = static_cast<T*>(m_flashprogapi_p->MemAlloc(bytes));
        if (p == nullptr) ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, kFile, message);
    }
    template <class T>
    void Give(T*& p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
};

BB_SCHEME_REGISTER("MP BBT with 12BitECC", "BBMgr_MP_BBT_with_12BitECC", 302,
                   BBMgr_MP_BBT_with_12BitECC::Construct);
