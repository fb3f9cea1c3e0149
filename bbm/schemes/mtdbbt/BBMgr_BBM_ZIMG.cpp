// BBMgr_BBM_ZIMG: gap-flagged partitions with, per socket, a main ("Bbt0")
// and a mirror ("1tbB") bad-block table in the Linux MTD two-bit format on
// the device's two highest good blocks, and the two block-head tables KFS0
// and KFS1 in the first three blocks of two partitions.
//
// Every sector of these pages carries in its 16 spare bytes the ST NAND
// controller's code: three code bytes, the letters "AFM" and a byte with the
// two highest line parities. The controller reads the table in 32-bit words
// of the other byte order, so a table page's codes are those of the table
// with every 4-byte group reversed; the block-head pages' codes are those of
// the bytes as programmed. The signature and version 1 stand at spare bytes
// 8 to 12 of a table page.
//
// A block-head table (32768 little-endian words) holds the software version
// ("ZIMG: SwVersion"), then for each of "ZIMG: TotalBlocks" image blocks
// after the three copies the physical distance of its block from the
// partition's first block, and a check word (crc32word) in its last word;
// page p of each of the three copies holds the table's bytes p x M to
// p x M + M - 1. The tables are rebuilt from the maps after every scan.
//
// The bad-block scan reads page 0 of the four top blocks (the tables lie on
// the two highest good blocks, 2045 and 2044 when 2047 and 2046 are bad) and
// takes the bad blocks of a device from its table; a device without one in
// a gang where another has one fails.
#include <algorithm>
#include <cstring>
#include <utility>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/mtdbbt/BBMgr_GapFrame.h"
#include "bbm/schemes/mtdbbt/FactoryMarkScan.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr uint32_t BLOCKHEADTOTAL = 3;  // copies of a block-head table
constexpr uint32_t kKfsBytes = 131072;  // one block-head table
constexpr uint32_t kKfsWords = kKfsBytes / 4;
constexpr uint32_t kTableImageBytes = 2048;  // room for 8192 blocks
constexpr uint8_t kAfm[3] = {0x41, 0x46, 0x4D};
// The table scan's own pages: page 0 of the four top blocks, where the two
// highest good blocks that carry the tables lie unless the socket fails.
constexpr int kTablePages = 4;
constexpr auto kProgramOp = AlgorithmTypes::PROGRAM;

const QmpVariant kVariant = GapVariant({
    .className = "BBMgr_BBM_ZIMG",
    .namePrefix = "QMP",
    .pageSizeCheck = false,
    .markList = QmpVariant::MARKS_NONE,
    .markUse = QmpVariant::USE_NEVER,
});

const char kNoMemory[] = "No enough memory for the ZIMG tables";

void Reverse4(uint8_t* p, uint32_t bytes) {
    for (uint32_t i = 0; i + 3 < bytes; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

class BBMgr_BBM_ZIMG : public BBMgr_GapFrame {
public:
    enum ecc_size { ECC_128 = 128, ECC_256 = 256, ECC_512 = 512 };

    BBMgr_BBM_ZIMG(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_GapFrame(BBM_SCHEME_CTOR_ARGS, variant),
          m_pBBTBits{},
          m_pPageBuf{},
          m_pKFS0Table{},
          m_pKFS1Table{},
          m_dwSwVersion(0),
          m_TotalBlocks(0),
          m_BlockHeadStartPartition(2),
          alg_debug(0) {}
    ~BBMgr_BBM_ZIMG() override {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            HostBlockGive(m_pBBTBits[s]);
            HostBlockGive(m_pPageBuf[s]);
            HostBlockGive(m_pKFS0Table[s]);
            HostBlockGive(m_pKFS1Table[s]);
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_BBM_ZIMG>(params, kVariant);
    }

    void Initialize() override {
        dbgprintf("Build ALGO data and time : %s  %s\n", __DATE__, __TIME__);
        BBMgr_GapFrame::Initialize();
    }

    void NewDevicesNotify() override {
        BBMgr_GapFrame::NewDevicesNotify();
        for (auto& found : m_dwBBTFoundBlock) found = 0;
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result == 0) {
            MapBlocks();
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) TablesPlace(s);
        }
        mapBBT();
        GenerateBlockHead();
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        const uint32_t m = m_mainarea_sz_bytes;
        if (page == 0 && (block == m_dev_blocks - 1 || block == m_dev_blocks - 2)) {
            mode = DATA_MODE_PER_SKT;
            const uint16_t active = ActiveDUTMaskGet();
            dbgprintf("%d ActiveDUTMaskGet = 0x%X\n", int(block), unsigned(active));
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
                if (!(active & (1u << s))) {
                    data[s] = nullptr;
                    continue;
                }
                uint8_t* p = m_pPageBuf[s];
                std::memset(p, 0xFF, m_page_sz_bytes_2);
                std::memcpy(p, m_pBBTBits[s], m < kTableImageBytes ? m : kTableImageBytes);
                SetSpareECC(p);
                SetSpareBBTSignature(p, block);
                Reverse4(p, m);
                data[s] = p;
            }
            return;
        }
        uint8_t* const* kfs = nullptr;
        if (InKfsCopies(block, m_kfsStart[0])) kfs = m_pKFS0Table;
        if (InKfsCopies(block, m_kfsStart[1])) kfs = m_pKFS1Table;
        if (kfs == nullptr) return;
        mode = DATA_MODE_PER_SKT;
        const uint64_t from = uint64_t(page) * m;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* p = m_pPageBuf[s];
            std::memset(p, 0xFF, m_page_sz_bytes_2);
            // Pages past the table's end stay erased.
            if (from < kKfsBytes)
                std::memcpy(p, kfs[s] + from, std::min<uint64_t>(m, kKfsBytes - from));
            SetSpareECC(p);
            data[s] = p;
        }
    }

    uint32_t GetNumBlocksPreProg() override { return 2; }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        if (index > 1) Error553(__LINE__, "GetPreProgBlock =>Paremeter Out of range");
        const uint32_t logical = m_dev_blocks - 1 - index;
        BlockNumTranslate(logical, block);
        Post("BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # %d ", int(logical));
        return int(logical);
    }

    int BB_QueryStyle() override { return BBMARK_TABLE; }
    // Page 0 of the four top blocks, then the mark pages of every block: a
    // block that the old table or its mark calls bad stays bad.
    int BB_TableGetNumPages() override { return markscan::NumPages(kTablePages, m_dev_blocks); }
    int BB_TableQueryPage(int index, int& block, int& page) override {
        if (index >= kTablePages)
            return markscan::Query(index, kTablePages, m_dev_blocks, block, page) ? 1 : 0;
        if (index < 0 || index >= kTablePages) return 0;
        block = int(m_dev_blocks) - 1 - index;
        page = 0;
        return 1;
    }

    // The blocks whose composed pages the scan recognised.
    uint8_t BB_OwnPagesMask(uint32_t block) override { return m_ownPages.Mask(block); }

    int BB_InitialHandleBBMark() override {
        m_ownPages.Reset(m_dev_blocks);
        return BBMgr_GapFrame::BB_InitialHandleBBMark();
    }

    int BB_TableAnalyzeResult(int index, uint16_t* data[MAX_SOCKET_NUM]) override {
        if (index >= kTablePages) return MarkPageAnalyze(index, data);
        m_flashprogapi_p->SFValueGet("Debug Messages in Eventlog", &alg_debug);
        if (index < 0 || index >= kTablePages) return 0;
        const uint32_t m = m_mainarea_sz_bytes;
        const uint32_t tableBlock = m_dev_blocks - 1 - uint32_t(index);
        const uint16_t active = ActiveDUTMaskGet();
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(active & (1u << s)) || data[s] == nullptr) continue;
            uint8_t* p = m_pBBTReadBuf[s];
            BBTable_Flexmemcpy(p, reinterpret_cast<uint8_t*>(data[s]), m_page_size + m_spare_size,
                               0);
            BBMgr_SwapEndian(p, 0, nullptr, 0);
            const bool main = std::memcmp(p + m + 8, mtdbbt::kMainSignature, 4) == 0;
            const bool mirror = std::memcmp(p + m + 8, mtdbbt::kMirrorSignature, 4) == 0;
            // Below the two top blocks a table is one that bad top blocks
            // moved down: it counts only for a socket without one yet.
            const bool lower = index >= 2 && m_dwBBTFoundBlock[s] != 0;
            if (p[m + 12] != mtdbbt::kVersion || lower ||
                !(main || (mirror && m_dwBBTFoundBlock[s] == 0)))
                continue;
            if (alg_debug > 1)
                Post("BB-Signature found in device: %d  block: %d  index: %d", int(4 - s),
                     int(tableBlock), index);
            for (uint32_t j = 0; j < m && 4 * j < m_dev_blocks; ++j) {
                if (p[j] == 0xFF) continue;
                for (uint32_t k = 0; k < 4 && 4 * j + k < m_dev_blocks; ++k) {
                    if (((p[j] >> (2 * k)) & 0x3) != 0) continue;
                    const uint32_t b = 4 * j + k;
                    if (b == tableBlock)
                        TableBlockMarkedBad(s, b, index);
                    else
                        m_pBadBlockInfo[b] = uint8_t(m_pBadBlockInfo[b] | (1u << s));
                }
            }
            m_dwBBTFoundBlock[s] = tableBlock;
            m_iBBTFoundIndex = index;
        }
        // The mark pages follow wherever a socket has a table.
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            if (active & (1u << s)) return 1;
        return 0;
    }

    // A mark page past the table pages: on every socket whose table was read,
    // a marked block is bad unless the mark position holds the byte the
    // scheme itself composed there. No table on any socket ends the scan.
    int MarkPageAnalyze(int index, uint16_t* data[MAX_SOCKET_NUM]) {
        int block = 0, page = 0;
        if (!markscan::Query(index, kTablePages, m_dev_blocks, block, page)) return 0;
        const uint16_t active = ActiveDUTMaskGet();
        const uint32_t markAt = GetBadBlockMarkOffset();
        bool any = false;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(active & (1u << s)) || m_dwBBTFoundBlock[s] == 0 || data[s] == nullptr) continue;
            any = true;
            if (markAt >= m_spare_size) continue;
            const uint16_t mask = m_dev_word_size == 2 ? 0xFFFF : 0x00FF;
            // A page the scheme composed (table or block-head page) with its
            // own byte at the mark position: the block is the scheme's.
            const bool own = m_dev_word_size == 1 && ComposedByteAtMark(s, data[s], markAt);
            if (own && page == 0) m_ownPages.Note(uint32_t(block), s);
            if (!markscan::MarkAt(data[s] + m_page_size, markAt, mask) || own) continue;
            m_pBadBlockInfo[block] = uint8_t(m_pBadBlockInfo[block] | (1u << s));
        }
        return any ? 1 : 0;
    }

    // Whether a page read back is one the scheme composed (its sector codes
    // with "AFM") whose byte at spare offset markAt is the scheme's own.
    bool ComposedByteAtMark(uint32_t s, const uint16_t* values, uint32_t markAt) {
        const uint32_t m = m_mainarea_sz_bytes;
        uint8_t* p = m_pBBTReadBuf[s];
        const uint32_t bytes = std::min(m_page_size + m_spare_size, m_page_sz_bytes);
        if (p == nullptr || bytes < m + 13 || m + markAt >= bytes) return false;
        markscan::PageBytes(values, bytes, 1, p);
        uint8_t* spare = p + m;
        if (std::memcmp(spare + 3, kAfm, 3) != 0) return false;
        const uint8_t read = spare[markAt];
        // A table page carries its signature and the codes of the table
        // before its 4-byte groups were reversed.
        const bool table = (std::memcmp(spare + 8, mtdbbt::kMainSignature, 4) == 0 ||
                            std::memcmp(spare + 8, mtdbbt::kMirrorSignature, 4) == 0) &&
                           spare[12] == mtdbbt::kVersion;
        uint8_t signature[5];
        std::memcpy(signature, spare + 8, 5);
        if (table) Reverse4(p, m);
        std::memset(spare, 0xFF, bytes - m);
        SetSpareECC(p);
        if (table) std::memcpy(spare + 8, signature, 5);
        return spare[markAt] == read;
    }

    // ---- Codes and tables ------------------------------------------------------
    // The controller's code of a sector: three bytes and the line-parity byte.
    static void stm_ecc_gen(const uint8_t* data, uint8_t code[3], ecc_size size, uint8_t* lp) {
        ecc::stm_ecc_gen(data, size, code, lp);
    }
    // The check word of bytes / 4 little-endian words (0xFFFFFFFF when bytes
    // is not a multiple of 4).
    static uint32_t crc32word(const void* buffer, uint32_t bytes) {
        return ecc::crc32word(static_cast<const uint8_t*>(buffer), bytes);
    }

protected:
    bool InKfsCopies(uint32_t block, uint32_t start) const {
        return block >= start && block - start < BLOCKHEADTOTAL;
    }

    void SchemeSettingsRead() override {
        const uint32_t m = m_mainarea_sz_bytes;
        const uint32_t sectors = m / 512;
        const uint32_t g = sectors != 0 ? m_spare_sz_bytes / sectors : 0;
        if (sectors == 0 || g < 7 || m_spare_sz_bytes < 13 ||
            mtdbbt::TableBytes(m_dev_blocks) > (m < kTableImageBytes ? m : kTableImageBytes))
            Error553(__LINE__,
                     Format("Unexpected setting for BB: a table of %u blocks with its "
                            "spare codes does not fit a page of %u + %u bytes",
                            unsigned(m_dev_blocks), unsigned(m), unsigned(m_spare_sz_bytes)));
        m_dwSwVersion = 0;
        m_TotalBlocks = 0;
        m_BlockHeadStartPartition = 2;
        if (m_flashprogapi_p->SFValueGet("ZIMG: SwVersion", &m_dwSwVersion))
            dbgprintf("ZIMG: SwVersion = 0x%X\n", unsigned(m_dwSwVersion));
        if (m_flashprogapi_p->SFValueGet("ZIMG: TotalBlocks", &m_TotalBlocks))
            dbgprintf("ZIMG: TotalBlocks = 0x%X\n", unsigned(m_TotalBlocks));
        if (m_flashprogapi_p->SFValueGet("ZIMG: BlockHeadStartPartition",
                                         &m_BlockHeadStartPartition))
            dbgprintf("ZIMG: BlockHeadStartPartition = 0x%X\n",
                      unsigned(m_BlockHeadStartPartition));
        // The block-head tables must lie on partitions in use and read only
        // map entries of the device into words of the table.
        const uint32_t n = m_BlockHeadStartPartition;
        if (n < 1 || n > 15 || !IsPartitionUsed(n - 1) || !IsPartitionUsed(n))
            Error553(__LINE__, Format("Unexpected setting for BB: ZIMG: BlockHeadStartPartition %u "
                                      "(a partition 1 to 15 in use, followed by one in use)",
                                      unsigned(n)));
        if (m_TotalBlocks > kKfsWords - 2)
            Error553(__LINE__,
                     Format("Unexpected setting for BB: ZIMG: TotalBlocks %u (at most %u)",
                            unsigned(m_TotalBlocks), unsigned(kKfsWords - 2)));
        m_kfsStart[0] = m_dwPartStart[n - 1];
        m_kfsStart[1] = m_dwPartStart[n];
        dbgprintf("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n",
                  unsigned(m_kfsStart[1]));
        dbgprintf("BLOCKHEADTOTAL = 0x%X\n", unsigned(BLOCKHEADTOTAL));
        for (uint32_t start : m_kfsStart)
            if (uint64_t(start) + BLOCKHEADTOTAL + m_TotalBlocks > m_dev_blocks)
                Error553(__LINE__, Format("Unexpected setting for BB: ZIMG: TotalBlocks %u after "
                                          "the block-head tables at block %u pass the device end",
                                          unsigned(m_TotalBlocks), unsigned(start)));
    }

    void SchemeBuffersTake() override {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pBBTBits[s] == nullptr)
                m_pBBTBits[s] = HostBlockTake(kTableImageBytes, 0xFF, kNoMemory);
            if (m_pPageBuf[s] == nullptr)
                m_pPageBuf[s] = HostBlockTake(m_page_sz_bytes_2 + 100, 0xFF, kNoMemory);
            if (m_pKFS0Table[s] == nullptr)
                m_pKFS0Table[s] = HostBlockTake(kKfsBytes, 0, kNoMemory);
            if (m_pKFS1Table[s] == nullptr)
                m_pKFS1Table[s] = HostBlockTake(kKfsBytes, 0, kNoMemory);
        }
        ReadBackTake(kNoMemory);
    }

    // The two table blocks and the copies of both block-head tables are
    // always programmed.
    void SchemeBlocksFlag() override {
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 2, 1);
        for (uint32_t start : m_kfsStart)
            for (uint32_t i = 0; i < BLOCKHEADTOTAL; ++i)
                m_flashprogapi_p->BlockFlagSet(1, start + i, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    // The main table on the highest good block, the mirror on the next
    // good one; a position below the top four fails the socket (each time
    // it is worked out).
    uint32_t GETBBTBLOCK(uint32_t s, uint32_t logical) {
        if (logical != m_dev_blocks - 1 && logical != m_dev_blocks - 2)
            Error553(__LINE__, "Paremeter Out of range only could be 2 choices");
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        uint32_t position[2];
        uint32_t c = m_dev_blocks - 1;
        for (uint32_t& at : position) {
            for (uint32_t i = listed; i-- > 0;)
                if (list[i].dwBlock == c) --c;
            if (c < m_dev_blocks - 4) {
                Post("Dut %d BB in the BBT area exceed 2, cause BBT to block %d\n", int(s), int(c));
                m_flashprogapi_p->DUTFailReport(kProgramOp, uint8_t(1u << s), m_dev_blocks - 1,
                                                uint16_t(m_dev_blocks - 5));
            }
            at = c--;
        }
        return logical == m_dev_blocks - 1 ? position[0] : position[1];
    }

    void TablesPlace(uint32_t s) {
        uint32_t* map = m_dwBlockMap[s];
        map[m_dev_blocks - 1] = GETBBTBLOCK(s, m_dev_blocks - 1);
        map[m_dev_blocks - 2] = GETBBTBLOCK(s, m_dev_blocks - 2);
        const uint32_t tables[2] = {m_dev_blocks - 2, m_dev_blocks - 1};
        if (!TableOverDataFail(s, map[m_dev_blocks - 1], tables, 2))
            TableOverDataFail(s, map[m_dev_blocks - 2], tables, 2);
    }

    // An old table that lists its own block as bad: the debug level says
    // whether the block is taken out of erase and program (1), put back (2
    // and above) or left alone (0).
    void TableBlockMarkedBad(uint32_t s, uint32_t block, int index) {
        if (alg_debug == 0) return;
        const uint8_t on = alg_debug >= 2 ? 1 : 0;
        Post("BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.", int(4 - s),
             int(block), index, on ? "Enabling" : "Disabling");
        m_flashprogapi_p->BlockFlagSet(0, block, on);
        m_flashprogapi_p->BlockFlagSet(1, block, on);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    // The table images of every socket: bad blocks 00, then every 4-byte
    // group reversed.
    void mapBBT() {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* bits = m_pBBTBits[s];
            if (bits == nullptr) continue;
            std::memset(bits, 0xFF, kTableImageBytes);
            const BadBlkTable* list = m_bad_blk_list[s];
            for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i)
                if (list[i].dwBlock < 4 * kTableImageBytes) mtdbbt::MarkBad(bits, list[i].dwBlock);
            Reverse4(bits, kTableImageBytes);
        }
    }

    // The spare codes of every sector of the page as it stands.
    void SetSpareECC(uint8_t* page) const {
        const uint32_t m = m_mainarea_sz_bytes;
        const uint32_t sectors = m / 512;
        const uint32_t g = m_spare_sz_bytes / sectors;
        for (uint32_t c = 0; c < sectors; ++c) {
            uint8_t* spare = page + m + g * c;
            stm_ecc_gen(page + 512 * c, spare, ECC_512, spare + 6);
            std::memcpy(spare + 3, kAfm, 3);
        }
    }

    void SetSpareBBTSignature(uint8_t* page, uint32_t block) {
        if (block != m_dev_blocks - 1 && block != m_dev_blocks - 2)
            Error553(__LINE__,
                     "Paremeter Out of range int SetSpareBBTSignature :only could be 2 "
                     "choices");
        uint8_t* spare = page + m_mainarea_sz_bytes;
        std::memcpy(spare + 8, mtdbbt::Signature(block == m_dev_blocks - 1), 4);
        spare[12] = mtdbbt::kVersion;
    }

    // KFS0 and KFS1 of every socket from its map.
    int GenerateBlockHead() {
        dbgprintf("m_TotalBlocks = %d\n", int(m_TotalBlocks));
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
                uint8_t* table = t == 0 ? m_pKFS0Table[s] : m_pKFS1Table[s];
                const uint32_t* map = m_dwBlockMap[s];
                if (table == nullptr || map == nullptr) continue;
                const uint32_t p = m_kfsStart[t];
                std::memset(table, 0, kKfsBytes);
                PutLE32(table, m_dwSwVersion);
                for (uint32_t j = 0; j < m_TotalBlocks; ++j)
                    PutLE32(table + 4 * (1 + j), map[p + BLOCKHEADTOTAL + j] - map[p]);
                const uint32_t check = crc32word(table, 4 * (kKfsWords - 1));
                dbgprintf(t == 0 ? "KFS0 tmp_CRC = 0x%X\n" : "KFS1 tmp_CRC = 0x%X\n",
                          unsigned(check));
                PutLE32(table + 4 * (kKfsWords - 1), check);
            }
        }
        return 1;
    }

public:
    uint8_t* m_pBBTBits[MAX_SOCKET_NUM];  // per socket the 4-byte-reversed table image
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];  // per socket the page being composed
    uint8_t* m_pKFS0Table[MAX_SOCKET_NUM];
    uint8_t* m_pKFS1Table[MAX_SOCKET_NUM];
    uint32_t m_dwSwVersion;
    uint32_t m_TotalBlocks;
    uint32_t m_BlockHeadStartPartition;  // counted from 1
    uint32_t alg_debug;                  // "Debug Messages in Eventlog" as the scan last read it
    uint32_t m_kfsStart[2] = {0, 0};     // P0, P1
    markscan::OwnPages m_ownPages;       // per block the sockets with the scheme's pages there
};

BB_SCHEME_REGISTER("BBM ZIMG", "BBMgr_BBM_ZIMG", 75, BBMgr_BBM_ZIMG::Construct);
