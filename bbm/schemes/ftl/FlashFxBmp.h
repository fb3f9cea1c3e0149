// The FlashFX 3.0 reserved-area frame: what the block-map-page schemes share.
//
// The top blocks of the device (or of a file-system region ending at its
// top) are the reserved block area (RBA). Logical blocks below the block-map
// block number E go block for block into the user area; a user block that is
// bad on a socket is replaced, on that socket only, by a free good block of
// the RBA. Logical blocks E and E + 1 are the two block-map blocks: per
// socket two adjacent good RBA blocks whose page 0 holds one copy of the
// block-map page (BMP_PAGE) each, their other pages 0xFF.
//
// BMP_PAGE, in device bytes (multi-byte fields little-endian):
//    0  8  signature DB C0 95 77 7A 5C F7 2C
//    8  4  RBA start word (odd parity in bit 31)
//   12  2  block-size word (odd parity in bit 15)
//   14  2  copy mark: 0x0000 in copy 0, 0xFFFF in copy 1
//   16  4  the RBA start word again
//   20  2  the block-size word again
//   22  2  page size: 512, or 2048 for main areas above 512 bytes
//   24  2  0xFFFF
//   26  2  RBA size word (odd parity in bit 15)
//   28  2  the RBA size word again
//   30  2  0xFFFF
//   32 4n  the socket's block map, n = (main bytes - 32) / 4 entries; entry k
//          describes physical block top - k
//   the spare area 0xFF (the variants add their codes there).
// On a 16-bit device the page buffer holds every 16-bit word with its two
// bytes exchanged (page byte k is buffer byte k XOR 1).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace flashfx {

// Block-map entry values.
constexpr uint32_t kMapFree = 0xFFFFFFFFu;         // a free good RBA block, or past the RBA
constexpr uint32_t kMapBad = 0x7FFFFFFEu;          // a bad RBA block (or one left unused)
constexpr uint32_t kMapBmpBlock = 0x7FFFFFFFu;     // one of the two block-map blocks
constexpr uint32_t kMapReplacement = 0x80000000u;  // + the bad user block it replaces
// A socket whose layout was not built gets no block (nothing is written there).
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// The header words of one BMP_PAGE, parity bits included.
struct BmpHeader {
    uint32_t rbaStartWord;
    uint16_t blockSizeWord;
    uint16_t pageSize;
    uint16_t rbaSizeWord;
};

// The block-size code: log2 of the main-area bytes of a block for 32 KiB to
// 2 MiB, any other size unchanged.
uint32_t BlockSizeCode(uint32_t blockMainBytes);
// Writes BMP_PAGE copy 0 or 1 in device byte order into page (main + spare
// bytes): header, the first n entries of map, 0xFF in the spare area.
void BmpPageCompose(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes, const BmpHeader& h,
                    const uint32_t* map, uint32_t copy);

}  // namespace flashfx

// The members and the operations the FlashFX 3.0 schemes share. A scheme
// adds its own Initialize, translation where it differs, and the virtual
// BMPBufferGenerate that builds the maps and pages after each scan.
class FlashFxBmpFrame : public BadBlockMgr {
public:
    FlashFxBmpFrame(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                    uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                    FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                    uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                    uint32_t dev_avail_size, uint32_t bbmark_offset);
    ~FlashFxBmpFrame() override;

    // Logical block E + 2: the two block-map blocks are programmed.
    uint32_t NumBlocksProgGet() override { return m_dwBMPLogBlock + 2; }
    // The block-map blocks are not read back.
    uint32_t NumBlocksReadGet() override { return m_dwBMPLogBlock; }
    uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page) override;
    // Image pages below E; page 0 of the block-map blocks per socket, their
    // other pages 0xFF.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    // The block-map blocks, else block for block with the socket's
    // replacements.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    void NewImageDataNotify() override {}
    bool HasSpecialBBmark() override { return m_bMarkList && m_dev_word_size == 2; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    // [45] Builds both block-map pages of every socket; 1 when the host
    // answered a failure report with "end".
    virtual int BMPBufferGenerate() = 0;
    // Adds a variant's bytes to a composed BMP_PAGE copy (device order,
    // main then spare bytes) before it is put into the bus's buffer order.
    virtual void BmpSpareCompose(uint8_t* page) {}

    // ---- Members, in declaration order --------------------------------------
    uint32_t m_usRBAStartNo;                   // first block of the RBA
    uint32_t m_usRBABlkAmount;                 // blocks in the RBA
    uint32_t m_usUBAStartNo;                   // first block of the user area, 0
    uint32_t m_dwBMPLogBlock;                  // E, the first block-map block's logical number
    uint32_t m_dwBMPPageBytes;                 // bytes of a page with its spare area
    uint8_t* m_pBMPBuf[MAX_SOCKET_NUM][2];     // per socket and copy
    uint8_t* m_pBlankPage;                     // one page of 0xFF
    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;    // 16-bit devices: the mark list (host memory)
    uint32_t m_dwTopBlock;                     // the device's last block
    uint32_t m_dwBMPPhyBlock[MAX_SOCKET_NUM];  // the lower block-map block of each socket

protected:
    // The mark list applies to this scheme (on 16-bit devices).
    bool m_bMarkList = false;

    // Initialize of the whole-device 3.0 layouts: the RBA of m_dev_blocks x
    // 24 / 1024 blocks, the framework, the frame, the mark list and the
    // user-data text.
    void Datalight30Initialize(const char* file);
    // The entries of a block map: (main bytes - 32) / 4.
    uint32_t MapEntries() const { return (m_mainarea_sz_bytes - 32) / 4; }
    // Initialize from the zeroed bad counts on: page buffers, the RBA of
    // the top m_blk_bad_max blocks, the checks, E, the two block-map blocks'
    // program flags.
    void AreaSetUp(const char* file);
    // The 16-bit devices' special mark list, once.
    void MarkListBuild();
    // The translation of a logical block that is not a block-map block:
    // block for block, a listed bad block replaced by its dwReplacement.
    void UserAreaTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]);
    // The block-map blocks of each socket (copy 0 lower, copy 1 upper).
    bool BmpBlockTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]);
    // Posts the text and reports socket s failed (operation 6); false when
    // the host answered "end".
    bool SocketFail(uint32_t s, const char* text);
    // The two count checks of every map: too many bad blocks for the RBA
    // or for the map; false when a report was answered "end". *failed is
    // set when a check failed the socket.
    bool CountChecks(uint32_t s, bool* failed);
    // A socket whose layout is not built: no block for its block-map blocks
    // and replacements, erased block-map pages.
    void SocketLeftOut(uint32_t s);
    // Both copies of the socket's BMP_PAGE into its buffers (device order,
    // then the buffer order of the bus).
    void BmpPagesCompose(uint32_t s, const flashfx::BmpHeader& h, const uint32_t* map);
    // The header of the whole-device layouts: RBA start, block size code,
    // page size, RBA size.
    flashfx::BmpHeader DeviceHeader() const;
    // The pair walk of the 6-byte-code layouts, from the top of the device
    // down over the socket's top bad blocks; writes the map entries from
    // *k on, sets m_dwBMPPhyBlock and answers b (2 + the blocks the walk
    // passed). False when the pair would fall below the RBA.
    bool TopPairWalk(uint32_t s, uint32_t* map, uint32_t n, uint32_t* k, uint32_t* b);
    // The replacement walk of the 6-byte-code layouts below the pair: the
    // listed bad blocks at most the RBA start, in ascending order, each take
    // the next candidate from top - b down that is not bad (each bad block
    // stepped over marked 0x7FFFFFFE); blocks below fsStart are only counted.
    // A block below the RBA start gets its map entry: 0x80000000 + block, or
    // with fsEntries block - fsStart with odd parity in bit 31. False when a
    // candidate would fall below the RBA (*need: the blocks the walk needs).
    bool ReplacementWalk(uint32_t s, uint32_t* map, uint32_t n, uint32_t* k, uint32_t b,
                         uint32_t fsStart, bool fsEntries, uint32_t* need);
    // Writes map entry k when it lies inside the map, then k + 1.
    static void MapPut(uint32_t* map, uint32_t n, uint32_t* k, uint32_t value);
    // The "Reserved block array too small" text and report.
    bool RbaTooSmall(uint32_t s, uint32_t need);
};
