// BBMgr_SONY_MPF_BBT2: gap-flagged partitions with a main ("Bbt0") and a
// mirror ("1tbB") bad-block table in page 0 of the device's two highest good
// blocks, laid out for a controller that follows each 512-byte sector with
// 28 bytes of its own.
//
// A table page is a row of 540-byte chunks: chunk c holds the two-bit
// entries of blocks 2048c to 2048c + 2047 in its first 512 bytes (11 good,
// 00 bad), then the 10-byte Reed-Solomon code of those bytes; chunk 0 also
// carries the version, the signature and three 0xFF bytes (bytes 522 to
// 529) and their own code (530 to 539). The code is the GF(2^10) code of the
// DaVinci tables with data and parity inverted, so erased data has an erased
// code. On a 16-bit bus the finished page is swapped in byte pairs.
//
// The two table blocks are logical blocks m_dev_blocks - 2 (mirror) and
// m_dev_blocks - 1 (main), always programmed; their other pages carry the
// image's data in every socket. A socket whose tables would share a block
// with partition data fails.
#include <cstring>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/mtdbbt/BBMgr_GapFrame.h"
#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr uint32_t kChunkBytes = 540;
constexpr uint32_t kChunkBlocks = 2048;  // entries of one chunk
constexpr uint32_t kMaxChunks = 3;
constexpr uint32_t kCodeAt = 512;   // in a chunk
constexpr uint32_t kFieldAt = 522;  // version, signature, 0xFF 0xFF 0xFF
constexpr uint32_t kFieldBytes = 8;
constexpr uint32_t kFieldCodeAt = 530;

const QmpVariant kVariant = GapVariant({
    .className = "BBMgr_SONY_MPF_BBT2",
    .namePrefix = "QMP",
    .pageSizeCheck = false,
    .markList = QmpVariant::MARKS_SPARE_BYTES_3,
    .markUse = QmpVariant::USE_ALWAYS,
});

}  // namespace

class BBMgr_SONY_MPF_BBT2 : public BBMgr_GapFrame {
public:
    BBMgr_SONY_MPF_BBT2(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_GapFrame(BBM_SCHEME_CTOR_ARGS, variant),
          m_location_mirror{},
          m_location_main{},
          m_dwMirrorLogBlock(0),
          m_dwMainLogBlock(0) {
        dbgprintf("BBMgr_SONY_MPF_BBT2: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_SONY_MPF_BBT2>(params, kVariant);
    }

    void Initialize() override {
        dbgprintf("BBMgr_SONY_MPF_BBT2: Initialize\n");
        BBMgr_GapFrame::Initialize();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        if (logical == m_dwMainLogBlock || logical == m_dwMirrorLogBlock) {
            const uint32_t* at = logical == m_dwMainLogBlock ? m_location_main : m_location_mirror;
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = at[s];
            return;
        }
        BBMgr_GapFrame::BlockNumTranslate(logical, physical);
    }

    // Page 0 of the table blocks: the socket's table page. Every other page
    // (those of the table blocks included) carries the image's data.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (page != 0 || (block != m_dwMirrorLogBlock && block != m_dwMainLogBlock)) return;
        std::vector<uint8_t>* pages = block == m_dwMainLogBlock ? m_pBBTMainBuf : m_pBBTMirrorBuf;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = pages[s].data();
        mode = DATA_MODE_PER_SKT;
    }

    int BadBlocksReadNotify() override {
        dbgprintf("BBMgr_SONY_MPF_BBT2: BadBlocksReadNotify\n");
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        dbgprintf("BBMgr_SONY_MPF_BBT2: MapBlocks\n");
        MapBlocks();
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) TablesPlace(s);
        return result;
    }

    // The code of n data bytes: inverted data, inverted parity, ten bytes.
    static void CalculateECC(uint8_t ecc[10], const uint8_t* data, uint32_t length) {
        ::ecc::CalculateECC(data, length, ecc);
    }
    // The codes of the chunks that hold table entries of this device.
    void MakeSpare(uint8_t* page) const {
        for (uint32_t c = 0; c < Chunks(); ++c)
            CalculateECC(page + kChunkBytes * c + kCodeAt, page + kChunkBytes * c, 512);
    }

protected:
    // Chunks with entries: a chunk that holds only some of its 2048 entries
    // gets its code too, so every table byte is covered.
    uint32_t Chunks() const {
        const uint32_t n = (m_dev_blocks + kChunkBlocks - 1) / kChunkBlocks;
        return n < kMaxChunks ? n : kMaxChunks;
    }

    void SchemeSettingsRead() override {
        if (kChunkBytes * Chunks() > m_page_sz_bytes)
            Error553(__LINE__, Format("Unexpected setting for BB: a table of %u blocks needs %u "
                                      "bytes of a page of %u bytes",
                                      unsigned(m_dev_blocks), unsigned(kChunkBytes * Chunks()),
                                      unsigned(m_page_sz_bytes)));
    }

    void SchemeBuffersTake() override {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pBBTMirrorBuf[s].empty()) TablePageClear(m_pBBTMirrorBuf[s], false);
            if (m_pBBTMainBuf[s].empty()) TablePageClear(m_pBBTMainBuf[s], true);
        }
    }

    // The two table blocks are always programmed.
    void SchemeBlocksFlag() override {
        m_dwMirrorLogBlock = m_dev_blocks - 2;
        m_dwMainLogBlock = m_dev_blocks - 1;
        m_flashprogapi_p->BlockFlagSet(1, m_dwMirrorLogBlock, 1);
        m_flashprogapi_p->BlockFlagSet(1, m_dwMainLogBlock, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    // Both table pages of socket entry s from its bad-block list, before its
    // partitions are walked.
    void SocketMapCleared(uint32_t s) override {
        TablePageClear(m_pBBTMirrorBuf[s], false);
        TablePageClear(m_pBBTMainBuf[s], true);
        uint8_t* mirror = m_pBBTMirrorBuf[s].data();
        uint8_t* main = m_pBBTMainBuf[s].data();
        const BadBlkTable* list = m_bad_blk_list[s];
        for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i) {
            const uint32_t b = list[i].dwBlock;
            if (b >= kChunkBlocks * kMaxChunks)
                Error553(__LINE__,
                         "Can't find the location of Bad Block Marking in Bad Block "
                         "Table. It would be exceeded the range.");
            const uint32_t at = kChunkBytes * (b / kChunkBlocks) + (b % kChunkBlocks) / 4;
            mirror[at] = uint8_t(mirror[at] & mtdbbt::BadMask(b));
            main[at] = uint8_t(main[at] & mtdbbt::BadMask(b));
        }
        MakeSpare(mirror);
        MakeSpare(main);
        // The codes cover the bytes as the controller sees them before the
        // bus swaps them.
        if (m_dev_word_size == 2) {
            BBMgr_MtdBbtFrame::SwapEndianBuff(mirror, m_page_sz_bytes);
            BBMgr_MtdBbtFrame::SwapEndianBuff(main, m_page_sz_bytes);
        }
    }

    // An erased page with the chunk-0 fields of the main table or the mirror.
    void TablePageClear(std::vector<uint8_t>& page, bool main) const {
        page.assign(m_page_sz_bytes, 0xFF);
        uint8_t* p = page.data();
        p[kFieldAt] = mtdbbt::kVersion;
        std::memcpy(p + kFieldAt + 1, mtdbbt::Signature(main), 4);
        CalculateECC(p + kFieldCodeAt, p + kFieldAt, kFieldBytes);
    }

    // The main table on the highest good block, the mirror on the next good
    // block below it.
    void TablesPlace(uint32_t s) {
        dbgprintf("Searching physical location of main,mirror BBT\n");
        m_location_main[s] = GoodAtOrBelow(s, m_dev_blocks - 1);
        dbgprintf("FindmainBBT::m_location_main\n");
        m_location_mirror[s] = GoodAtOrBelow(s, m_location_main[s] - 1);
        dbgprintf("FindmainBBT::m_location_mirror\n");
        const uint32_t tables[2] = {m_dwMirrorLogBlock, m_dwMainLogBlock};
        if (!TableOverDataFail(s, m_location_main[s], tables, 2))
            TableOverDataFail(s, m_location_mirror[s], tables, 2);
    }

public:
    std::vector<uint8_t> m_pBBTMirrorBuf[MAX_SOCKET_NUM];  // per socket the mirror page
    std::vector<uint8_t> m_pBBTMainBuf[MAX_SOCKET_NUM];    // per socket the main page
    uint32_t m_location_mirror[MAX_SOCKET_NUM];
    uint32_t m_location_main[MAX_SOCKET_NUM];
    uint32_t m_dwMirrorLogBlock;
    uint32_t m_dwMainLogBlock;
};

BB_SCHEME_REGISTER("SONY Multiple Partition style", "BBMgr_SONY_MPF_BBT2", 308,
                   BBMgr_SONY_MPF_BBT2::Construct);
