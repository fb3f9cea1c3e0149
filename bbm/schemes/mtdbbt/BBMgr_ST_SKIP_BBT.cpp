// BBMgr_ST_SKIP_BBT: plain bad-block skipping with a main and a mirror
// bad-block table per socket for an STMicroelectronics U-Boot target whose
// NAND controller protects every 1024 data bytes with a BCH code correcting
// 18 bits (32 code bytes per KiB). The logical image reserves two block
// numbers for the tables (m_dev_blocks - m_blk_bad_max for the mirror, the
// next for the main table); they are placed on the highest good block (main)
// and the next good block below it (mirror). Page 0 of each table block
// holds the socket's table (two bits per block, Linux MTD layout), the last
// page a fixed signature and information page. The table scan recognises
// the scheme's own main tables on re-programmed devices.
#include <cstdio>
#include <cstring>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

// Adds two bad-block table blocks per socket to a block-skipping scheme by treating them as two
// extra logical blocks of the image. Initialize reserves their numbers and builds the signature
// pages. The table scan collects marks from tables already on the devices, and BB_GetBadBlockInfo
// decides whether they can be used. Once the bad-block lists are known, BadBlocksReadNotify runs
// MapBlocks, which composes each socket's table page and picks its two physical blocks.
// BlockNumTranslate and PageDataGet depend on that step: they turn the reserved numbers into those
// places and their contents.
constexpr uint32_t kDataChunk = 1024;
constexpr uint32_t kCodeBytes = 32;
constexpr uint32_t kChunk = kDataChunk + kCodeBytes;

constexpr char kTool[] = "STMicroelectronics U-Boot (stm24_0120)";
// The stored codes of the signature pages. They are the code of their
// chunks except for the upper four bits of the last byte, which the target
// expects as stored here.
constexpr uint8_t kMainCode0[kCodeBytes] = {
    0x00, 0x72, 0xDB, 0x19, 0x57, 0xC4, 0x5A, 0xEA, 0x2C, 0x4A, 0x2D, 0x64, 0xF0, 0x28, 0xFA, 0xB5,
    0x1E, 0x24, 0x90, 0xB6, 0x57, 0x51, 0xF8, 0xDF, 0x42, 0x90, 0x1A, 0xBB, 0x5D, 0x55, 0xAB, 0x59};
constexpr uint8_t kMirrorCode0[kCodeBytes] = {
    0x71, 0xDF, 0x01, 0x22, 0xB0, 0xE5, 0x80, 0x95, 0x65, 0x7B, 0x4A, 0x5A, 0xA8, 0x9D, 0x02, 0x53,
    0xDD, 0x5A, 0xAF, 0x70, 0xC3, 0xA5, 0x35, 0x3D, 0x76, 0x12, 0x17, 0x07, 0x28, 0x04, 0xCD, 0x05};
// Shared by both signature pages: their second chunk is nothing but 0xFF, while their first chunks
// differ and so need a code each.
constexpr uint8_t kCode1[kCodeBytes] = {
    0x4E, 0x58, 0x0C, 0x7D, 0x69, 0x8F, 0x04, 0x46, 0x3C, 0x7C, 0xC2, 0x8E, 0x2A, 0x3E, 0xE1, 0xBA,
    0xEF, 0x92, 0xDD, 0xEC, 0xE5, 0x65, 0x8C, 0xC8, 0x8E, 0xF1, 0x65, 0xC0, 0x03, 0x33, 0xD9, 0x30};
// "Bbt0", version 1, 0xFF: a main table's signature page.
constexpr uint8_t kFound[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
// The operation named in the report when a socket has no room for its tables or for the image; a
// mix of new and re-programmed devices is reported under the next one.
constexpr auto kFailOp = AlgorithmTypes::READ;
constexpr auto kMixedFailOp = AlgorithmTypes::PROGRAM;

}  // namespace

// Per-socket arrays are indexed by socket entry i, and masks carry the same socket in bit i. The
// two locations stay 0 until MapBlocks has run.
class BBMgr_ST_SKIP_BBT : public BBMgr_Skip {
public:
    explicit BBMgr_ST_SKIP_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          m_pBBTReadBuf{},
          m_pBadBlockInfo(nullptr),
          m_FoundTableInDevice{},
          m_location_mirror{},
          m_location_main{},
          m_dwMirrorLogBlock(0),
          m_dwMainLogBlock(0) {
        dbgprintf("BBMgr_ST_SKIP_BBT: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_ST_SKIP_BBT>(params, 0);
    }
    // The read buffers and the mark array come from the host's MemAlloc and must go back through
    // MemFree; the vectors release themselves.
    ~BBMgr_ST_SKIP_BBT() override {
        dbgprintf("BBMgr_ST_SKIP_BBT: dtor\n");
        for (auto& buf : m_pBBTReadBuf) {
            if (buf != nullptr) m_flashprogapi_p->MemFree(buf);
            buf = nullptr;
        }
        if (m_pBadBlockInfo != nullptr) m_flashprogapi_p->MemFree(m_pBadBlockInfo);
        m_pBadBlockInfo = nullptr;
    }

    // The geometry is checked before any page is built, because the builders write at fixed
    // offsets into buffers of m_page_sz_bytes. A page of 2048 + 64 bytes just fits: 2 * 1056 =
    // 2112. At least two spare block numbers are needed, since the main table's number,
    // m_dev_blocks - m_blk_bad_max + 1, must stay below m_dev_blocks. Buffers are created only
    // when absent, so a repeated call keeps them.
    void Initialize() override {
        BadBlockMgr::Initialize();
        dbgprintf("BBMgr_ST_SKIP_BBT: Initialize\n");
        // Two 1056-byte chunks per 2048 data bytes, the table in the first
        // chunk, the reserved numbers and the tables inside the device.
        if (m_page_size % kDataChunk != 0 || m_page_size == 0 ||
            (m_page_size / kDataChunk) * kChunk > m_page_sz_bytes ||
            mtdbbt::TableBytes(m_dev_blocks) > kDataChunk || m_blk_bad_max < 2 ||
            m_blk_bad_max > m_dev_blocks)
            Error553(__LINE__);
        if (m_bBBT_main_sig.empty()) {
            dbgprintf("BBMgr_ST_SKIP_BBT::Initialize->m_bBBT_main_sig\n");
            SignaturePageBuild(m_bBBT_main_sig, true);
        }
        if (m_bBBT_mirror_sig.empty()) {
            dbgprintf("BBMgr_ST_SKIP_BBT::Initialize->m_bBBT_mirror_sig\n");
            SignaturePageBuild(m_bBBT_mirror_sig, false);
        }
        // One byte per block, with bit i set when socket i's table calls that block bad.
        if (m_pBadBlockInfo == nullptr) {
            m_pBadBlockInfo = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks));
            if (m_pBadBlockInfo == nullptr) Malloc553(__LINE__);
            std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
        }
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pBBTPageBuf[s].empty()) m_pBBTPageBuf[s].assign(m_page_sz_bytes, 0xFF);
            if (m_pBBTReadBuf[s] == nullptr) {
                m_pBBTReadBuf[s] =
                    static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
                if (m_pBBTReadBuf[s] == nullptr) Malloc553(__LINE__);
            }
            m_FoundTableInDevice[s] = 0;
        }
        m_work.assign(m_page_sz_bytes, 0xFF);
        // With 1024 blocks and at most 20 bad, the mirror gets number 1004 and the main table
        // 1005. These are logical numbers; the physical blocks differ per socket and are known
        // only after MapBlocks.
        m_dwMirrorLogBlock = m_dev_blocks - m_blk_bad_max;
        m_dwMainLogBlock = m_dwMirrorLogBlock + 1;
        // Kind 1 is the program flag: it is set for both reserved numbers so that they count as
        // blocks to program, whatever the image holds there.
        m_flashprogapi_p->BlockFlagSet(1, m_dwMirrorLogBlock, 1);
        m_flashprogapi_p->BlockFlagSet(1, m_dwMainLogBlock, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    // Logical numbers end with the main table's, so the limit is that number plus one: 1024 - 20 +
    // 2 = 1006 covers 0 to 1005. Image blocks above it are not counted.
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max + 2;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    using BBMgr_Skip::BlockNumTranslate;
    // Reserved numbers bypass the skip walk and go straight to the places MapBlocks chose. Other
    // numbers are walked from block 0, and startBlk is not used. With the mirror at 1021, a walk
    // ending at 1020 is returned, while one ending at 1021 gives 0xFFFFFFFF. While the mirror
    // location is still 0, only the device size limits the result.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                           uint32_t startBlk) override {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (logical == m_dwMainLogBlock) {
                physical[s] = m_location_main[s];
            } else if (logical == m_dwMirrorLogBlock) {
                physical[s] = m_location_mirror[s];
            } else {
                // A walk that reaches the tables names no block: the socket
                // has already failed for it (BadBlocksReadNotify).
                const uint64_t b = SkipWalk(s, logical, 0);
                physical[s] = b < m_location_mirror[s] || m_location_mirror[s] == 0
                                  ? uint32_t(b < m_dev_blocks ? b : 0xFFFFFFFFu)
                                  : 0xFFFFFFFFu;
            }
        }
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        // The base class answers first for every block; only the two reserved numbers have that
        // answer replaced below.
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != m_dwMirrorLogBlock && block != m_dwMainLogBlock) return;
        const bool main = block == m_dwMainLogBlock;
        // Both table blocks take page 0 from the same buffer, so main and mirror hold identical
        // tables and differ only in their signature page. The pointers refer to this object's own
        // buffers, so they are valid only as long as it keeps them.
        if (page == 0) {
            mode = DATA_MODE_PER_SKT;
            for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_pBBTPageBuf[i].data();
        } else if (page == m_pages_per_blk - 1) {
            // The signature is the same for every socket, but per-socket mode is used, so each
            // entry of data has to be filled.
            mode = DATA_MODE_PER_SKT;
            uint8_t* sig = main ? m_bBBT_main_sig.data() : m_bBBT_mirror_sig.data();
            for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = sig;
        } else {
            // Pages between the table and the signature have no data, shown by a null shared
            // pointer.
            mode = DATA_MODE_SHARED;
            data[0] = nullptr;
        }
    }

    int BadBlocksReadNotify() override {
        dbgprintf("BBMgr_ST_SKIP_BBT: BadBlocksReadNotify\n");
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) {
            uint32_t top = 0;
            // The limit of four matches the table scan, which looks only at the last four blocks.
            // Two bad blocks among them still leave one each for main and mirror; with three bad,
            // the mirror would fall below the range and the socket is reported.
            for (uint32_t b = m_dev_blocks - 4; b < m_dev_blocks; ++b)
                if (IsListedBad(i, b)) ++top;
            if (top < 3) continue;
            char text[100];
            std::snprintf(
                text, sizeof text,
                "Can't find the block for bad block table in the last 4 blocks on SKT %d. \n",
                int(SocketNumChange(i + 1)));
            m_flashprogapi_p->EvtLogPost(text);
            // A return of 0 ends the notification with 1, before any table is mapped. With another
            // value the loop goes on, and MapBlocks later runs for all sockets, the reported one
            // included.
            if (m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << i), 0, 1) == 0) result = 1;
        }
        if (result == 1) return result;
        dbgprintf("BBMgr_ST_SKIP_BBT: BadBlocksReadNotify::MapBlocks\n");
        MapBlocks();
        return 0;
    }

    uint32_t GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        // Relies on MapBlocks having run. The caller gets the main table's physical block for each
        // socket in block, and its logical number as the return value.
        BlockNumTranslate(m_dwMainLogBlock, block, 0);
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            dbgprintf("AFTER chipblocks[%d]=%d \t", int(s), int(block[s]));
        char text[64];
        std::snprintf(text, sizeof text, "PreProgram (BB-table) Block # %d ",
                      int(m_dev_blocks - 1));
        m_flashprogapi_p->EvtLogPost(text);
        return int(m_dwMainLogBlock);
    }

    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        ScanClear();
        return 1;
    }
    // Scan pages come in pairs from the top block downwards: an even index is the table page, the
    // odd one after it the signature page of the same block. With 1024 blocks of 64 pages, index 0
    // is block 1023 page 0, index 1 is block 1023 page 63, and index 7 is block 1020 page 63.
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override {
        block = int(m_dev_blocks) - 1 - pageIndex / 2;
        page = pageIndex % 2 == 0 ? 0 : int(m_pages_per_blk) - 1;
        return 1;
    }
    // Four blocks of two pages each; it must change together with the four-block test in
    // BadBlocksReadNotify.
    int BB_TableGetNumPages() override { return 8; }

    // Marks are taken from the even page on trial, before it is known to be a table; the signature
    // on the following odd page then confirms or discards them. The pages must therefore arrive in
    // index order. Once a socket's table is confirmed, its remaining scan pages are ignored, so
    // the highest block with a main signature wins.
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override {
        if (pageIndex == 0) ScanClear();
        const uint16_t active = ActiveDUTMaskGet();
        for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (!(active & (1u << i)) || m_FoundTableInDevice[i] != 0 || data[i] == nullptr)
                continue;
            uint8_t* buf = m_pBBTReadBuf[i];
            std::memset(buf, 0xFF, m_page_sz_bytes);
            Flexmemcpy(buf, reinterpret_cast<uint8_t*>(data[i]), m_page_size + m_spare_size);
            if (pageIndex % 2 == 0) {
                for (uint32_t j = 0; j < m_dev_blocks / 4; ++j) {
                    if (buf[j] == 0xFF) continue;
                    // Each byte covers four blocks, lowest bits first, and only the value 0 counts
                    // as bad. For example, buf[2] = 0xCF has zeros in bits 4 and 5, so k is 2 and
                    // block 4 * 2 + 2 = 10 is marked.
                    for (uint32_t k = 0; k < 4; ++k)
                        if (((buf[j] >> (2 * k)) & 0x3) == 0)
                            m_pBadBlockInfo[4 * j + k] =
                                uint8_t(m_pBadBlockInfo[4 * j + k] | (1u << i));
                }
            } else if (std::memcmp(buf, kFound, sizeof kFound) == 0) {
                m_FoundTableInDevice[i] = 1;
            } else {
                // The marks of this block's first page are not a table.
                for (uint32_t b = 0; b < m_dev_blocks; ++b)
                    m_pBadBlockInfo[b] = uint8_t(m_pBadBlockInfo[b] & ~(1u << i));
            }
        }
        return 1;
    }

    // The collected marks are handed over only if every active socket has a table; a single new
    // device makes the result false and leaves badBlockInfo untouched. In a mixed set the devices
    // that already have a table are failed: with sockets 0 to 3 active and tables on 0 and 1,
    // fresh is 0x0C and again is 0x03.
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override {
        dbgprintf("BBMgr_ST_SKIP_BBT::BB_GetBadBlockInfo\n");
        const uint16_t active = ActiveDUTMaskGet();
        uint8_t fresh = 0, again = 0;
        for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (!(active & (1u << i))) {
                dbgprintf("Socket %d is not active !\n", int(4 - i));
            } else if (m_FoundTableInDevice[i] == 0) {
                dbgprintf(
                    "m_FoundTableInDevice[%d] == false -- Dut#%d doesn't have the signature, "
                    "it's NEW.\n",
                    int(i), int(4 - i));
                fresh = uint8_t(fresh | (1u << i));
            } else {
                dbgprintf(
                    "m_FoundTableInDevice[%d] == true -- Dut#%d has the signature, it's "
                    "Re-PROGRAM.\n",
                    int(i), int(4 - i));
                again = uint8_t(again | (1u << i));
            }
        }
        if (fresh == 0 && badBlockInfo != nullptr)
            std::memcpy(badBlockInfo, m_pBadBlockInfo, m_dev_blocks);
        if (fresh != 0 && again != 0) {
            dbgprintf("The devices are mixed.\n");
            char text[64];
            std::snprintf(text, sizeof text, "BYTE %d will to disable re-program ones\n",
                          int(again));
            m_flashprogapi_p->EvtLogPost(text);
            if (m_flashprogapi_p->DUTFailReport(kMixedFailOp, again, 0, 1) == 0)
                dbgprintf("Exception\n ");
        }
        return fresh == 0;
    }

    // The page with its code: each 1024 data bytes followed by their 32 code
    // bytes, in a 0xFF-filled copy laid over the page.
    void CalculateECC(uint8_t* page) {
        dbgprintf("BBMgr_ST_SKIP_BBT::CalculateECC\n");
        std::fill(m_work.begin(), m_work.end(), 0xFF);
        for (uint32_t c = 0; c < m_page_size / kDataChunk; ++c) {
            std::memcpy(&m_work[kChunk * c], page + kDataChunk * c, kDataChunk);
            Ecc_bch_1kIn_Out32Byte(page + kDataChunk * c, &m_work[kChunk * c + kDataChunk]);
        }
        std::memcpy(page, m_work.data(), m_page_sz_bytes);
    }
    void MakeSpare(uint8_t* page) {
        dbgprintf("BBMgr_ST_SKIP_BBT::MakeSpare\n");
        CalculateECC(page);
    }
    void Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t length, uint8_t width = 0) {
        if (width != 0 && width != 8 && width != 16) Error553(__LINE__, "Flexmemcpy Error\n");
        BBTable_Flexmemcpy(dst, src, length, width);
    }
    static void SwapEndianBuff(uint8_t* buffer, uint32_t length) {
        for (uint32_t i = 0; i + 1 < length; i += 2) std::swap(buffer[i], buffer[i + 1]);
    }

    uint8_t* m_pBBTReadBuf[MAX_SOCKET_NUM];
    uint8_t* m_pBadBlockInfo;
    uint8_t m_FoundTableInDevice[MAX_SOCKET_NUM];
    std::vector<uint8_t> m_bBBT_mirror_sig;
    std::vector<uint8_t> m_bBBT_main_sig;
    std::vector<uint8_t> m_pBBTPageBuf[MAX_SOCKET_NUM];
    uint32_t m_location_mirror[MAX_SOCKET_NUM];
    uint32_t m_location_main[MAX_SOCKET_NUM];
    uint32_t m_dwMirrorLogBlock;
    uint32_t m_dwMainLogBlock;

private:
    // Also run at scan page 0, so that marks and found flags of an earlier set of devices cannot
    // leak into the next scan.
    void ScanClear() {
        for (auto& f : m_FoundTableInDevice) f = 0;
        if (m_pBadBlockInfo != nullptr) std::memset(m_pBadBlockInfo, 0, m_dev_blocks);
    }

    [[noreturn]] void Malloc553(uint32_t line) { Error553(line, "Malloc is not successful."); }
    // Without a text the message describes the device geometry, so callers with another cause must
    // pass their own. Callers have no path after this call and rely on it not returning.
    [[noreturn]] void Error553(uint32_t line, const char* text = nullptr) {
        char fallback[160];
        if (text == nullptr) {
            std::snprintf(fallback, sizeof fallback,
                          "Unexpected setting for BB: a device of %u blocks (at most %u bad) with "
                          "pages of %u + %u bytes (the tables need 1024-byte chunks with 32 code "
                          "bytes each)",
                          unsigned(m_dev_blocks), unsigned(m_blk_bad_max), unsigned(m_page_size),
                          unsigned(m_spare_size));
            text = fallback;
        }
        ErrorRaise(host_error::kSetting, uint16_t(line), "BBMgr_ST_SKIP_BBT", text);
    }

    // The stored codes are constants and are not recomputed here, so changing any byte of the
    // first 1024 means changing kMainCode0 and kMirrorCode0 too.
    void SignaturePageBuild(std::vector<uint8_t>& page, bool main) {
        page.assign(m_page_sz_bytes, 0xFF);
        std::memcpy(&page[0], mtdbbt::Signature(main), 4);
        page[4] = mtdbbt::kVersion;
        std::memset(&page[8], 0x10, 8);
        std::memset(&page[16], 0x20, 4);
        // The text is copied without its terminator: 38 characters from offset 20 end at 57, and
        // the zero at 58 closes it.
        std::memcpy(&page[20], kTool, sizeof kTool - 1);
        page[58] = 0x00;
        std::memcpy(&page[kDataChunk], main ? kMainCode0 : kMirrorCode0, kCodeBytes);
        if (m_page_size / kDataChunk > 1)
            std::memcpy(&page[kChunk + kDataChunk], kCode1, kCodeBytes);
        // Swapped last, so that the offsets and codes above can be written in plain byte order.
        if (m_dev_word_size == 2) SwapEndianBuff(page.data(), m_page_sz_bytes);
    }

    void MapBlocks() {
        for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) {
            uint8_t* page = m_pBBTPageBuf[i].data();
            std::memset(page, 0xFF, m_page_sz_bytes);
            const BadBlkTable* list = m_bad_blk_list[i];
            const uint32_t n = list != nullptr ? m_bad_blk_cnt[i] : 0;
            for (uint32_t e = 0; e < n; ++e) {
                dbgprintf("MapBlocks::Make BBT::Find bad block #%d on socket %d***\n",
                          int(list[e].dwBlock), int(4 - i));
                // A list entry beyond the device would be written outside the table's bytes, so it
                // is dropped.
                if (list[e].dwBlock < m_dev_blocks) mtdbbt::MarkBad(page, list[e].dwBlock);
            }
            // The order matters: marks go in while the data is contiguous, the code is computed
            // over the finished table, and the byte swap for 16-bit devices comes after both.
            MakeSpare(page);
            if (m_dev_word_size == 2) SwapEndianBuff(page, m_page_sz_bytes);
            // Main: the highest good block; mirror: the next good block below.
            uint32_t mainAt = m_dev_blocks - 1;
            while (mainAt > 0 && IsListedBad(i, mainAt)) --mainAt;
            dbgprintf("Find mainBBT == true,m_location_main:%d\n", int(mainAt));
            uint32_t mirrorAt = mainAt - 1;
            while (mirrorAt > 0 && IsListedBad(i, mirrorAt)) --mirrorAt;
            dbgprintf("Find mirrorBBT == true,m_location_mirror:%d\n", int(mirrorAt));
            m_location_main[i] = mainAt;
            m_location_mirror[i] = mirrorAt;
            ImageRoomCheck(i);
        }
    }

    // The image's blocks are walked below the tables: a socket whose last
    // image block would land on a table block (or beyond) fails.
    void ImageRoomCheck(uint32_t i) {
        const uint32_t blocks =
            m_img_blocks < m_dwMirrorLogBlock ? m_img_blocks : m_dwMirrorLogBlock;
        if (blocks == 0 || !(ActiveDUTMaskGet() & (1u << i))) return;
        // Checking the last image block is enough, as skipping only moves later blocks higher.
        // With 1004 image blocks and the mirror at 1022, 18 bad blocks below put the last one at
        // 1003 + 18 = 1021, which fits; a 19th puts it on the mirror and the socket is reported.
        if (SkipWalk(i, blocks - 1, 0) < m_location_mirror[i]) return;
        char text[100];
        std::snprintf(text, sizeof text,
                      "Not enough good blocks below the bad block tables on SKT %d. \n",
                      int(SocketNumChange(i + 1)));
        m_flashprogapi_p->EvtLogPost(text);
        m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << i), 0, 1);
    }

    // Scratch page for CalculateECC, sized in Initialize to the full page with spare, which is the
    // length copied back.
    std::vector<uint8_t> m_work;
};

BB_SCHEME_REGISTER("ST Skip Bad Blocks", "BBMgr_ST_SKIP_BBT", 285, BBMgr_ST_SKIP_BBT::Construct);
