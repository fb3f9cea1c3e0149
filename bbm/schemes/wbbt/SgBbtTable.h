// SgBbtTable: the SG bad-block table and what every SG scheme that writes or
// places it shares.
//
// The table (SG_BBT_TABLE) is written twice per socket: copy 0 (BBT0) into
// the highest good block of the device, copy 1 (BBT1) into the next lower
// good block. Each copy is a header page and a bitmap page, composed per
// socket in the host's work space: socket s owns four pages of PB bytes
// (main + spare) from m_pWorkSpace + s * 4 * PB on:
//   0 BBT0 header, 1 BBT0 bitmap, 2 BBT1 header, 3 BBT1 bitmap.
//
// Header page (little-endian fields): 42 42 54 00 ("BBT"), 0, copy index,
// bitmap size in bytes, bad blocks listed for the socket; then zero bytes up
// to the scheme's header length, then 0xFF. Bitmap page: two bits per block,
// block b in byte b / 4 at bits 2 (b mod 4) and 2 (b mod 4) + 1; 11 good,
// 00 bad, the rest of the page 0xFF.
//
// A table page is protected by the SG table Hamming code (16 bits per
// 256-byte chunk, in spare bytes 2l and 2l + 1, low byte first), by nothing
// (the target's controller adds its own code), or by the BCH-18 page
// layout (two sectors of 1024 data bytes and 32 parity bytes).
//
// The class is a second base of the SG schemes: it holds the table's byte
// sizes, the work space and the top-block walk's results; it never reaches
// the host itself.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class SgBbtTable {
public:
    static constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;
    // Work-space pages per socket, and the page index of each copy's header.
    static constexpr uint32_t REGION_PAGES = 4;
    static constexpr uint32_t COPY_PAGES = 2;

    enum Protection {
        PROTECT_HAMMING,  // the SG table Hamming code in spare bytes 0..15
        PROTECT_NONE,     // spare left 0xFF
        PROTECT_BCH18,    // the protected BCH-18 page of two 1056-byte sectors
    };

    // Sizes of a page of main + spare bytes in blocks of pagesPerBlock pages.
    SgBbtTable(uint32_t mainBytes, uint32_t spareBytes, uint32_t pagesPerBlock);

    // Work-space bytes the four sockets' regions need: 16 pages.
    uint32_t WorkSpaceNeeded() const { return MAX_SOCKET_NUM * REGION_PAGES * m_dwPageBytes; }
    // Page index (0..3) of socket entry s's region.
    uint8_t* RegionPage(uint32_t s, uint32_t index) const {
        return m_pWorkSpace + (REGION_PAGES * s + index) * m_dwPageBytes;
    }

    // Every socket's four pages: bytes 0 .. headerZeroBytes - 1 of each
    // header page 0x00, every other byte 0xFF.
    void TablesReset(uint32_t headerZeroBytes);
    // Socket entry s's two copies from its bad-block list: header fields
    // (bitmap size sizeField, count `count`), the bitmap entries of every
    // listed block below devBlocks, then the protection of all four pages.
    void TablesCompose(uint32_t s, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                       uint32_t sizeField, Protection protection);

    // The block of logical top block j (devBlocks - 1 - j counts the good
    // blocks from the top: devBlocks - 1 is the highest good block,
    // devBlocks - 2 the next lower one) for a socket with these listed bad
    // blocks; NO_BLOCK when the socket has no such good block.
    static uint32_t TopGoodBlock(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t j,
                                 uint32_t devBlocks);

    // ---- The table's routines ------------------------------------------------

    // The table Hamming code of length bytes at data, one code word per 256
    // bytes, each stored low byte first from code on; the position after the
    // last code word.
    static uint8_t* NAND_m_Ecc1Calculate(const uint8_t* data, uint8_t* code, uint32_t length);
    // value little-endian into work-space bytes offset .. offset + 3.
    void PutWordIntoWorkspace(uint32_t value, uint32_t offset);
    // Replaces the two bits of block in the work-space byte offset + block / 4
    // (offset: a socket's BBT0 bitmap page) by the two low bits of mark, and
    // stores the byte at the same place of the BBT1 bitmap (2 pages on).
    void SetMarkerInBBT0_and_BBT1(uint8_t mark, uint32_t block, uint32_t offset);
    static uint32_t SwapDWORD(uint32_t value, bool swap);

    uint32_t m_dwMainBytes;
    uint32_t m_dwSpareBytes;
    uint32_t m_dwPageBytes;
    uint32_t m_dwBlockBytes;  // kept, not used further
    uint32_t m_dwTopGoodBlock[MAX_SOCKET_NUM];
    uint8_t* m_pWorkSpace;

private:
    void Protect(uint8_t* page, Protection protection) const;
};
