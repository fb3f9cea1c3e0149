// BBMgr_SamMS ("Samsung Windows CE style"): every logical block stays on its
// own physical block; each bad block is replaced by a good block taken from
// the top of the device, counting down. The replacements of each socket are
// recorded in its BBFI table (a 16-bit count, then one 16-bit entry per
// device block: 0xFFFF for a good block, else its replacement, little-
// endian), written into pages 1 on of the socket's highest good block,
// which is logical block T = device blocks - bad-block maximum - 1. Page 0
// of that block carries the image's first page, and the rest of the image is
// written one page late (page p of logical block b carries image page
// b x pages per block + p + 1).
//
// The table's entries fill the main areas of consecutive table pages and
// each completed page carries the spare bytes of the image's first page with
// the sector code of its first 512 main bytes at bytes 8-10. That lines up
// with the device's pages on a 16-bit bus only: other buses are refused.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_SamMS : public BadBlockMgr {
public:
    struct BBFI_INFO {
        uint32_t dwTableBlock;       // the socket's highest good block
        uint32_t dwBadCount;         // the table's first entry
        uint32_t dwNextReplacement;  // the next candidate, counting down
        uint16_t* pBBFI;             // the table pages, main and spare bytes
    };

    BBMgr_SamMS(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_SamMS() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    // The entry of a block in a table: byte 2 + 2 x (block + q x spare
    // words), q = (block + 1) / main words.
    uint8_t* GetPointerToBlockInBBFI(uint16_t* table, uint32_t block) const;
    // The logical block of the table.
    uint32_t TableLogicalBlock() const { return m_dev_blocks - m_blk_bad_max - 1; }

    BBFI_INFO m_stBBFIInfo[MAX_SOCKET_NUM];
    uint8_t* m_pFirstImagePage;
    uint8_t* m_pNextBlockPage;
    uint8_t* m_pSpareTemplate;
    uint32_t m_dwBBFIBytes;
    uint32_t m_dwSpareBytes;

private:
    // Byte offset of a block's entry in the table.
    uint64_t EntryOffset(uint32_t block) const;
    // The spare bytes of table page q: the template with the code of the
    // page's first 512 main bytes at bytes 8-10.
    void TablePageSpareWrite(uint8_t* table, uint32_t q) const;
    // One host block of `bytes`, or error 553.
    uint8_t* HostBuffer(uint8_t* current, uint32_t bytes, uint32_t line);
    // The count reached the maximum: the text and the socket's failure;
    // false when the host answered "end".
    bool OverMaximum(uint32_t s);
};
