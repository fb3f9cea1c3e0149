// "Lexmark RBA style": the top R blocks of the device are the reserved block
// area (RBA); the i-th listed bad block of a socket is redirected to the
// reserve block next - (i + 1), counted down from "Lex: Next Block of
// Reserved Area". Block 0 carries the remap table over the image's own data:
//
//   page 0                 header fields at main bytes 68-79, 104-111 and
//                          132-135 (IDs, words per block and per device,
//                          the bad-block maximum, the table offset, the page
//                          size)
//   page 63 (2048-byte     the entries at main byte 1024 (offset 0 on
//   pages) or page 30      512-byte pages): (bad block << 16) | replacement,
//   (512-byte pages)       one per listed bad block, then 0xFF up to the 64
//                          places the table holds
//
// Every 32-bit field is written in the byte order of "Lex: Data Swap Mode".
// The sector that holds the composed bytes gets a spare chunk: 0x00, the CRC
// byte three times and the address-parity word three times (little-endian).
//
// With "bad block detection" on, the bad blocks come from the table read
// back from page 63 (or 30) of block 0: the entries up to the first empty
// one. A bad block whose replacement is listed too follows the chain. A
// table page whose spare chunk holds the code of its sector is this
// scheme's own: block 0 then carries the scheme's 0x00 (the chunk of page
// 0 starts with it) where the device keeps its bad-block mark, and that
// byte is no factory mark. Without "bad block detection" the plain mark
// scan reads it as one, so a second job on programmed devices needs the
// table read.
//
// A bad block whose chain of replacements ends nowhere on the device has no
// block on its socket; the socket fails alone when the image programs data
// there.
//
// The verify allowances: "Max Error Bits Per Block" for the whole block, and
// no error bit per sector inside the no-error area.
#include <algorithm>
#include <cstring>
#include <string>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/relocation/ImageBlockProbe.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_Lexmark_RBA";
// Entry places of the remap table.
constexpr uint32_t kTablePlaces = 64;
// Where the entries start in the composed table page.
constexpr uint32_t kEntriesAt = 176;
constexpr uint32_t kNotRead = 0xFFFFFFFFu;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// The composed header bytes that go over the image's page 0: [from, to).
constexpr uint32_t kHeaderRuns[][2] = {{68, 80}, {104, 112}, {132, 136}};

}  // namespace

class BBMgrLexmarkRBA : public BadBlockMgr {
public:
    explicit BBMgrLexmarkRBA(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
          m_dwReservedBlks(0),
          m_dwNextReserved(0),
          m_dwSwapMode(2),
          m_pTablePage{},
          m_pReplacement{},
          m_dwManufacturerID(255),
          m_dwDeviceID(255),
          m_dwTableOffset(0),
          m_dwTableRead{kNotRead, kNotRead, kNotRead, kNotRead},
          m_BadBlockInfo_p(nullptr),
          m_pOutputPage{},
          m_dwMaxErrorBits(0xFFFFFFFFu),
          m_dwNoErrorStart(0),
          m_dwNoErrorCount(0),
          m_built{},
          m_pLeftOut{},
          m_leftOutCnt{} {}

    ~BBMgrLexmarkRBA() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_pTablePage[s]);
            Give(m_pReplacement[s]);
            Give(m_pOutputPage[s]);
            Give(m_pLeftOut[s]);
        }
        Give(m_BadBlockInfo_p);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrLexmarkRBA>(params, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        Required("Lex: Manufactory ID", &m_dwManufacturerID);
        Required("Lex: Device ID", &m_dwDeviceID);
        Required("Lex: Number of Reserved blocks", &m_dwReservedBlks);
        if (m_dwReservedBlks > m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "the value of 'Lex: Number of Reserved blocks' is over range!");
        // The reserve is never programmed: the whole device as reserve would
        // leave no block for the remap table and the image.
        if (m_dwReservedBlks == m_dev_blocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       TextFormat("Unexpected setting for BB: Lex: Number of Reserved blocks "
                                  "(%u) leaves no block of the %u-block device for the remap "
                                  "table and the image",
                                  m_dwReservedBlks, m_dev_blocks)
                           .c_str());
        m_dwNextReserved = m_dev_blocks;
        m_flashprogapi_p->SFValueGet("Lex: Next Block of Reserved Area", &m_dwNextReserved);
        // Replacements are counted down from the block below it: above the
        // device none of them could be written, and from 0 there is none.
        if (m_dwNextReserved > m_dev_blocks || m_dwNextReserved == 0)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       TextFormat("Unexpected setting for BB: Lex: Next Block of Reserved Area "
                                  "(%u): replacements are counted down from the block below "
                                  "it, which must be a block of the %u-block device",
                                  m_dwNextReserved, m_dev_blocks)
                           .c_str());
        m_dwSwapMode = 2;
        m_flashprogapi_p->SFValueGet("Lex: Data Swap Mode", &m_dwSwapMode);
        m_dwMaxErrorBits = 0xFFFFFFFFu;
        m_flashprogapi_p->SFValueGet("Max Error Bits Per Block", &m_dwMaxErrorBits);
        m_dwNoErrorStart = 0;
        m_dwNoErrorCount = 0;
        m_flashprogapi_p->SFValueGet("No Error Bits Area: Start Block", &m_dwNoErrorStart);
        m_flashprogapi_p->SFValueGet("No Error Bits Area: Num Blocks", &m_dwNoErrorCount);
        Post(TextFormat("Only #%d error-bits allowed at maximum per block\n",
                        int(m_dwMaxErrorBits)));
        Post(TextFormat("#%d Block(s) from #%d DO NOT allow error-bits\n", int(m_dwNoErrorCount),
                        int(m_dwNoErrorStart)));

        // The table has a place only on pages of 512 or 2048 main bytes.
        if (m_mainarea_sz_bytes == 512) {
            m_dwTableOffset = 15360;
        } else if (m_mainarea_sz_bytes == 2048) {
            m_dwTableOffset = 130048;
        } else {
            ErrorRaise(
                host_error::kSetting, __LINE__, kFile,
                TextFormat("Unexpected page size for BB: %d main bytes", int(m_mainarea_sz_bytes))
                    .c_str());
        }
        // Every listed block has a place in the table and in the page.
        if (m_blk_bad_max > kTablePlaces || m_spare_sz_bytes < 16 * (TableSector() + 1) ||
            m_pages_per_blk <= TablePage())
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: the remap table does not fit the page");

        for (uint32_t b = m_dev_blocks - m_dwReservedBlks; b < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        m_flashprogapi_p->BlockFlagsUpdate();

        const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_pReplacement[s]);
            m_pReplacement[s] = static_cast<uint32_t*>(Take(4 * m_dwReservedBlks));
            if (m_pTablePage[s] == nullptr)
                m_pTablePage[s] = static_cast<uint8_t*>(Take(pageBytes));
            std::memset(m_pTablePage[s], 0xFF, pageBytes);
            if (m_pOutputPage[s] == nullptr)
                m_pOutputPage[s] = static_cast<uint8_t*>(Take(pageBytes));
            Give(m_pLeftOut[s]);
            m_pLeftOut[s] = static_cast<uint32_t*>(Take(4 * m_dwReservedBlks));
            m_leftOutCnt[s] = 0;
            m_built[s] = false;
        }
        if (m_BadBlockInfo_p == nullptr)
            m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks));
        if (m_BadBlockInfo_p == nullptr)
            ErrorRaise(host_error::kInternalCheck, __LINE__, kFile,
                       "assert failed: m_BadBlockInfo_p");
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        BlockNumTranslate(logical, physical, 0);
    }

    // Per socket: the logical block, then, while the block is listed, its
    // replacement. A chain without an end or one that runs below block 0
    // gives no block (the scan failed the socket where the block's data
    // needed one). A socket whose table could not be built has no block.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                   uint32_t /*unused*/) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!m_built[s] && m_bad_blk_cnt[s] > 0) {
                physical[s] = kNoBlock;
                continue;
            }
            const uint32_t* out = m_pLeftOut[s];
            if (out != nullptr &&
                std::find(out, out + m_leftOutCnt[s], logical) != out + m_leftOutCnt[s]) {
                physical[s] = kNoBlock;
                continue;
            }
            std::string why;
            physical[s] = ChainEnd(s, logical, &why);
        }
    }

    uint32_t NumBlocksProgGet() override {
        return std::min(m_img_blocks, m_dev_blocks - m_dwReservedBlks);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block != 0 || (page != 0 && page != TablePage())) return;

        const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
        const uint8_t* image = data[0];
        const uint32_t sector = page == 0 ? 0 : TableSector();
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // A socket without a table (too many bad blocks) was failed.
            if (!m_built[s]) {
                data[s] = nullptr;
                continue;
            }
            uint8_t* out = m_pOutputPage[s];
            const uint8_t* table = m_pTablePage[s];
            std::memcpy(out, image, pageBytes);
            if (page == 0) {
                for (const auto& run : kHeaderRuns)
                    std::memcpy(out + run[0], table + run[0], run[1] - run[0]);
            } else {
                std::memcpy(out + TableOffsetInPage(), table + kEntriesAt, 4 * kTablePlaces);
            }
            SpareChunkWrite(out + 512 * sector, out + m_mainarea_sz_bytes + 16 * sector);
            data[s] = out;
        }
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) return base;
        int result = 0;
        ImageBlockProbe probe(m_flashprogapi_p,
                              (m_mainarea_sz_bytes + m_spare_sz_bytes) * m_pages_per_blk);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t n = m_bad_blk_cnt[s];
            m_built[s] = false;
            m_leftOutCnt[s] = 0;
            if (n > m_dwReservedBlks) {
                Post(TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                int(n), int(SocketNumChange(uint32_t(s) + 1)),
                                int(m_dwReservedBlks)));
                if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) ==
                    0)
                    result = 1;
                continue;
            }
            // Bad reserve blocks are not passed over: the translation
            // follows the chain instead.
            for (uint32_t i = 0; i < n; ++i) m_pReplacement[s][i] = m_dwNextReserved - (i + 1);
            TablePageBuild(s);
            m_built[s] = true;
            if (ReplacementsCheck(s, probe)) result = 1;
        }
        return result;
    }

    int BB_QueryStyle() override { return BBMARK_TABLE; }

    int BB_InitialHandleBBMark() override {
        for (uint32_t& r : m_dwTableRead) r = kNotRead;
        m_ownTables = 0;
        if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
        return 1;
    }

    int BB_TableQueryPage(int pageIndex, int& block, int& page) override {
        if (pageIndex != 0) return 0;
        block = 0;
        page = int(TablePage());
        return 1;
    }

    // The entries of the table read back: from the first place up to the
    // first empty one (the bad-block half all ones), each decoded in the
    // job's byte order. A block number beyond the device is no block of it:
    // it is left out and logged.
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override {
        if (pageIndex != 0) return 0;
        const unsigned short active = ActiveDUTMaskGet();
        const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(active & (1u << s)) || data[s] == nullptr) continue;
            uint8_t* page = m_pTablePage[s];
            std::memset(page, 0xFF, pageBytes);
            BBTable_Flexmemcpy(page, reinterpret_cast<uint8_t*>(data[s]), m_full_page_size, 0);
            BBMgr_SwapEndian(page, pageBytes, nullptr, 0);
            if (OwnTablePage(page)) m_ownTables = uint8_t(m_ownTables | (1u << s));
            const uint8_t* entries = page + TableOffsetInPage();
            for (uint32_t k = 0; k < kTablePlaces; ++k) {
                const uint32_t bad = FieldGet(entries + 4 * k) >> 16;
                if (bad == 0xFFFF) break;
                if (bad >= m_dev_blocks) {
                    Post(TextFormat("Remap table entry %d on DUT%d names block %d, ignored\n",
                                    int(k), int(SocketNumChange(uint32_t(s) + 1)), int(bad)));
                    continue;
                }
                m_BadBlockInfo_p[bad] = uint8_t(m_BadBlockInfo_p[bad] | (1u << s));
            }
            m_dwTableRead[s] = 1;
        }
        return 1;
    }

    int BB_TableGetNumPages() override { return 1; }

    // Block 0 of a socket whose table page read back as this scheme's.
    uint8_t BB_OwnPagesMask(uint32_t block) override { return block == 0 ? m_ownTables : 0; }

    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override {
        if (badBlockInfo == nullptr || m_BadBlockInfo_p == nullptr) return false;
        const unsigned short active = ActiveDUTMaskGet();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if ((active & (1u << s)) && m_dwTableRead[s] == kNotRead) return false;
        std::memcpy(badBlockInfo, m_BadBlockInfo_p, m_dev_blocks);
        return true;
    }

    // No error bit in a sector of the no-error area. The NAND algorithm does
    // not ask this; it is the scheme's answer for callers that do.
    int ErrorBitsAllowedPerSector(int block) override {
        const uint64_t b = uint32_t(block);
        if (b >= m_dwNoErrorStart && b < uint64_t(m_dwNoErrorStart) + m_dwNoErrorCount) return 0;
        return ErrorBitsAllowedPerPage(block);
    }
    int TotallyErrorBitsAllowedInBlock(int /*block*/) override { return int(m_dwMaxErrorBits); }

private:
    // Page of block 0 and offset in it that hold the entries.
    uint32_t TablePage() const { return m_mainarea_sz_bytes == 512 ? 30 : 63; }
    uint32_t TableOffsetInPage() const { return m_mainarea_sz_bytes == 512 ? 0 : 1024; }
    uint32_t TableSector() const { return TableOffsetInPage() / 512; }

    // A 32-bit field in the job's byte order.
    void FieldPut(uint8_t* at, uint32_t v) const {
        const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8), b2 = uint8_t(v >> 16),
                      b3 = uint8_t(v >> 24);
        if (m_dwSwapMode == 2) {
            at[0] = b0, at[1] = b1, at[2] = b2, at[3] = b3;
        } else if (m_dwSwapMode == 1) {
            at[0] = b2, at[1] = b3, at[2] = b0, at[3] = b1;
        } else {
            at[0] = b3, at[1] = b2, at[2] = b1, at[3] = b0;
        }
    }
    uint32_t FieldGet(const uint8_t* at) const {
        uint32_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = at[i];
        if (m_dwSwapMode == 2) return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
        if (m_dwSwapMode == 1) return b[2] | b[3] << 8 | b[0] << 16 | b[1] << 24;
        return b[3] | b[2] << 8 | b[1] << 16 | b[0] << 24;
    }

    void TablePageBuild(int s) {
        uint8_t* page = m_pTablePage[s];
        std::memset(page, 0xFF, m_mainarea_sz_bytes + m_spare_sz_bytes);
        const uint32_t wordsPerBlock = m_page_size * m_pages_per_blk;
        FieldPut(page + 68, m_dwManufacturerID + m_dwDeviceID * 256);
        FieldPut(page + 72, wordsPerBlock);
        FieldPut(page + 76, wordsPerBlock * m_dev_blocks);
        FieldPut(page + 104, m_blk_bad_max);
        FieldPut(page + 108, m_dwTableOffset);
        FieldPut(page + 132, m_mainarea_sz_bytes);
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            FieldPut(page + kEntriesAt + 4 * i,
                     (m_bad_blk_list[s][i].dwBlock << 16) + m_pReplacement[s][i]);
    }

    // A table page as this scheme writes it: the spare chunk of the sector
    // that holds the entries is 0x00, the sector's CRC byte three times and
    // its parity word three times.
    bool OwnTablePage(const uint8_t* page) const {
        const uint32_t sector = TableSector();
        uint8_t chunk[16];
        SpareChunkWrite(page + 512 * sector, chunk);
        return std::memcmp(chunk, page + m_mainarea_sz_bytes + 16 * sector, sizeof chunk) == 0;
    }

    // The spare chunk of one 512-byte sector.
    static void SpareChunkWrite(const uint8_t* sector, uint8_t* chunk) {
        uint8_t crc = 0;
        uint32_t word = 0;
        ecc::GenerateECCandCRC_512(sector, &crc, &word);
        chunk[0] = 0x00;
        chunk[1] = chunk[2] = chunk[3] = crc;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 4; ++j) chunk[4 + 4 * k + j] = uint8_t(word >> (8 * j));
    }

    // Where the chain of replacements from logical ends on socket s, or
    // kNoBlock with the cause in *why: the chain is at most as long as the
    // list (a replacement that leads back into the chain has no end) and
    // must end on the device.
    uint32_t ChainEnd(int s, uint32_t logical, std::string* why) const {
        const uint32_t dut = SocketNumChange(uint32_t(s) + 1);
        uint32_t b = logical;
        uint32_t steps = 0;
        for (int32_t i = ListIndex(s, b); i >= 0; i = ListIndex(s, b)) {
            if (steps++ == m_bad_blk_cnt[s]) {
                *why = TextFormat(
                    "Block %u on DUT%u has no good replacement: its chain of replacements "
                    "counted down from 'Lex: Next Block of Reserved Area' (%u) comes back to a "
                    "bad block",
                    logical, dut, m_dwNextReserved);
                return kNoBlock;
            }
            b = m_pReplacement[s][i];
        }
        if (b < m_dev_blocks) return b;
        if (b == logical)
            *why = TextFormat("Block %u lies beyond the %u-block device", logical, m_dev_blocks);
        else
            *why = TextFormat(
                "Block %u on DUT%u has no replacement: the reserve counted down from 'Lex: Next "
                "Block of Reserved Area' (%u) runs below block 0",
                logical, dut, m_dwNextReserved);
        return kNoBlock;
    }

    // Before anything is programmed: a bad block the host programs whose
    // chain has no end, or ends on another programmed block of the image
    // (both holding data; block 0 always does, it carries the table), would
    // lose data, so the socket fails alone; where only one of the two holds
    // data the erased one is left out. True when the host answered "end".
    bool ReplacementsCheck(int s, ImageBlockProbe& probe) {
        const uint32_t end = NumBlocksProgGet();
        auto programmed = [&](uint32_t b) {
            return b < end && m_flashprogapi_p->BlockFlagGet(1, b) != 0;
        };
        auto data = [&](uint32_t b) { return b == 0 || probe.HoldsData(b); };
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            const uint32_t bad = m_bad_blk_list[s][i].dwBlock;
            if (!programmed(bad)) continue;
            std::string why;
            const uint32_t to = ChainEnd(s, bad, &why);
            // An erased image block needs no block.
            if (to == kNoBlock && !data(bad)) continue;
            if (to == kNoBlock) return SocketFail(uint32_t(s), (why + " \n").c_str());
            if (!programmed(to)) continue;
            const bool badData = data(bad), toData = data(to);
            // One of the two erased: it is left out on this socket, so that
            // neither its programming nor its verify meets the other's data.
            if (badData != toData) m_pLeftOut[s][m_leftOutCnt[s]++] = badData ? to : bad;
            if (!badData || !toData) continue;
            return SocketFail(
                uint32_t(s),
                TextFormat("Logical blocks %u and %u would both be programmed into physical "
                           "block %u on DUT%u: the replacement of bad block %u is a block of "
                           "the image \n",
                           bad, to, to, SocketNumChange(uint32_t(s) + 1), bad)
                    .c_str());
        }
        return false;
    }

    // The place of the block in socket s's list, -1 when not listed.
    int32_t ListIndex(int s, uint32_t block) const {
        const BadBlkTable* list = m_bad_blk_list[s];
        if (list == nullptr) return -1;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            if (list[i].dwBlock == block) return int32_t(i);
        return -1;
    }

    void Required(const char* name, uint32_t* value) {
        if (!m_flashprogapi_p->SFValueGet(name, value))
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       (std::string("Missed Special Feature '") + name + "'").c_str());
    }
    void Post(const std::string& text) { m_flashprogapi_p->EvtLogPost(text.c_str()); }
    void* Take(uint32_t bytes) {
        void* p = m_flashprogapi_p->MemAlloc(std::max<uint32_t>(bytes, 4));
        if (p == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "No Enough memory allocated\n");
        return p;
    }
    void Give(void* p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
    }

    uint32_t m_dwReservedBlks;                 // R
    uint32_t m_dwNextReserved;                 // replacements count down from below it
    uint32_t m_dwSwapMode;                     // byte order of the table fields
    uint8_t* m_pTablePage[MAX_SOCKET_NUM];     // composed table page
    uint32_t* m_pReplacement[MAX_SOCKET_NUM];  // of the i-th listed block
    uint32_t m_dwManufacturerID;
    uint32_t m_dwDeviceID;
    uint32_t m_dwTableOffset;                // of the entries in block 0, main bytes
    uint32_t m_dwTableRead[MAX_SOCKET_NUM];  // kNotRead until read back
    uint8_t* m_BadBlockInfo_p;               // per block: sockets the read tables list
    uint8_t* m_pOutputPage[MAX_SOCKET_NUM];  // page 0 or the table page as sent
    uint32_t m_dwMaxErrorBits;
    uint32_t m_dwNoErrorStart;
    uint32_t m_dwNoErrorCount;
    bool m_built[MAX_SOCKET_NUM];  // the socket's table is built
    // Per socket, the erased image blocks left out there (at most R).
    uint32_t* m_pLeftOut[MAX_SOCKET_NUM];
    uint32_t m_leftOutCnt[MAX_SOCKET_NUM];
    uint8_t m_ownTables = 0;  // sockets whose table page read back as this scheme's
};

BB_SCHEME_REGISTER("Lexmark RBA style", "BBMgr_Lexmark_RBA", 222, BBMgrLexmarkRBA::Construct);
