// The FlashFX 3.3 header-block frame: what the DBBM_HEADER schemes share.
//
// The reserved area is the top m_ReservedAreaBlocks = m_blk_bad_max + 2
// blocks of the device. It supplies, per socket, the two header blocks and
// the replacement blocks of the socket's bad blocks (taken from the top of
// the device down, past the header blocks and every bad block). The image
// is programmed block for block, except its top m_blk_bad_max blocks; its
// header logical block goes, per socket, to that socket's header block,
// whose first page or pages carry the socket's DBBM_HEADER in the main area
// and whose other pages carry the image's data of that block.
//
// DBBM_HEADER (m_ReservedAreaBlocks x 4 + 48 bytes, little-endian fields):
//    0  8  "dBBM5.00"           8  4  serial number     12  4  12
//   16  2  pages per block     18  1  page-size exponent 19  1  0
//   20  2  reserved blocks     22  2  0                 24  4  first reserved block
//   28  4  reserved blocks     32  4  1                 36  4  the second header block
//   40  4  0                   44  4  CRC-32 of the whole header (taken with 0 here)
//   48 ... remap table: entry k (k = 1 ..) at 44 + 4k describes block
//          m_dev_blocks - k: 0xFFFFFFFF free; a block number b: replaces the
//          bad block b (its own number: a bad reserved block);
//          0x10000000 + its own number: one of the two header blocks.
// On a 16-bit device the header is stored with the bytes of every 16-bit
// word exchanged.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace flashfx {

// The spare tag of the header pages: 42 64 D9 12 and 0x0F (at bytes 2-5 and
// 1 of a 2048-byte page's spare area, at 0-3 and 4 of a 512-byte page's).
// False for other main-area sizes.
bool SpareTagWrite(uint8_t* spare, uint32_t mainBytes);
// The complemented NANDCalcSwEcc bytes of every 512-byte sector of the main
// area, at spare bytes from, from + 3, ...
void SectorEccsWrite(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, uint32_t from);
// The 2-byte code of a tag area (8 or 32 bytes) as the spare holds it.
void TagEccGet(const uint8_t* tagArea, uint32_t bytes, uint8_t out[2]);

}  // namespace flashfx

class FlashFxHeaderFrame : public BadBlockMgr {
public:
    FlashFxHeaderFrame(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                       uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                       FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                       uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                       uint32_t dev_avail_size, uint32_t bbmark_offset);
    ~FlashFxHeaderFrame() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The image page; the header pages of the header block per socket.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    // [45] Builds the header of every socket.
    virtual int BMPBufferGenerate();

    // ---- Members, in declaration order --------------------------------------
    uint32_t m_dwHeaderTableBytes;                  // m_ReservedAreaBlocks x 4 + 48
    uint8_t* m_pHeaderBuf[MAX_SOCKET_NUM];          // the header, then a page of 0xFF
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];            // a composed header page
    uint32_t m_ReservedAreaBlocks;                  // m_blk_bad_max + 2
    uint32_t m_dwSerialNumber;                      // "Serial Number"
    uint32_t m_HeaderPhyBlock[MAX_SOCKET_NUM];      // receives the header
    uint32_t m_HeaderPhyBlockNext[MAX_SOCKET_NUM];  // the other header block (offset 36)

    // The image's logical block that carries the header.
    uint32_t HeaderLogicalBlock() const { return m_img_blocks - m_dwHeaderFromTop; }
    // Whether page `page` of block blk carries a header slice.
    bool IsHeaderPage(uint32_t blk, uint32_t page) const {
        return blk == HeaderLogicalBlock() && page <= m_dwHeaderTableBytes / m_mainarea_sz_bytes;
    }

protected:
    // The scheme's configuration: the default maximum m_dev_blocks x factor
    // / 1024, the header's logical block m_img_blocks - fromTop, and whether
    // the header goes into the highest good block (else into the good block
    // below the highest).
    uint32_t m_dwMaxFactor = 24;
    uint32_t m_dwHeaderFromTop = 2;
    bool m_bHeaderOnTop = false;
    const char* m_pszFile = "BBMgr_Datalight_v33";

    // Settings read after "Serial Number" (before its debug line).
    virtual void SettingsAfterSerialRead() {}
    // Checks of the geometry the scheme's pages need, before anything is taken.
    virtual void GeometryCheck() {}

private:
    // The two header blocks of socket s; false when the socket failed
    // (*ended: the host answered "end").
    bool HeaderBlocksFind(uint32_t s, bool* ended);
    // The replacements of socket s; false when a replacement would land on
    // a block that receives its own image block (the socket is failed).
    bool ReplacementsFind(uint32_t s, bool* ended);
    bool SocketFail(uint32_t s, const char* text);
};
