// Gbbm22Frame: the GBBM 2.2 form of the GBBM2 layout (BBMgr_GBBM2.h) that
// the GBBM v2.2 and XSR schemes share: six special blocks per socket instead
// of three, and the partition-information record beside the control pages.
//
// Per socket the RBA gives, from its start upwards, two blank blocks and the
// UPCB pair, and from the device's last block downwards the LPCB pair; the
// bad blocks of the locked area take the good blocks below the LPCB pair,
// those of the unlocked area the good blocks above the UPCB pair. Logical
// blocks L to L + 5 name, in this order, the first and second RBA block, the
// first and second UPCB and the first and second LPCB of each socket.
//
// Special pages of 2048 main bytes (1024 words on a 16-bit bus, 2048 on an
// 8-bit bus) are assembled from four 512-byte sectors and four 16-byte spare
// chunks; sectors are placed in pairs (0 and 1, 2 and 3), each pair from one
// slot that names the sector of a page buffer and the buffer whose first
// chunk goes beside it. The scheme says which slots each page carries.
#pragma once
#include <cstdint>

#include "bbm/schemes/gbbm/BBMgr_GBBM2.h"
#include "bbm/schemes/gbbm/XsrPartInfo.h"

class Gbbm22Frame : public BBMgr_GBBM2 {
public:
    static constexpr uint32_t kSpecialBlocks = 6;

    int CalculateReplacementBlks() override;

    uint32_t m_first_RBA_blk[MAX_SOCKET_NUM];
    uint32_t m_second_RBA_blk[MAX_SOCKET_NUM];
    uint32_t m_first_LPCB_blk[MAX_SOCKET_NUM];
    uint32_t m_second_LPCB_blk[MAX_SOCKET_NUM];
    uint32_t m_first_UPCB_blk[MAX_SOCKET_NUM];
    uint32_t m_second_UPCB_blk[MAX_SOCKET_NUM];
    gbbm::XsrPartInfo m_partInfo;

protected:
    Gbbm22Frame(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                uint32_t dev_avail_size, uint32_t bbmark_offset, const Texts& texts);

    // Special block k in the order of the logical numbers L to L + 5.
    uint32_t SpecialBlockGet(uint32_t s, uint32_t k) const override;
    // Listed blocks below it get no replacement (a boot area).
    virtual uint32_t LockedAreaFirst() const { return 0; }

    // One pair of sectors of an assembled page.
    enum SlotForm : uint8_t {
        kSlotBlank,   // 0xFF sectors and chunks
        kSlotSector,  // the sector of the kind's buffer
        kSlotHeader,  // 0xFF with the kind's bytes 0-3 at the start (a map header)
    };
    struct Slot {
        SlotForm form;
        uint8_t kind;       // the buffer whose sector is placed
        uint8_t sector;     // which 512-byte sector of it
        uint8_t chunkKind;  // the buffer whose first chunk goes beside it
    };
    // The two slots of page `page` of special block k for socket entry s;
    // false when the page is blank.
    virtual bool LargeSlotsGet(uint32_t k, uint32_t page, uint32_t s, Slot slots[2]) const = 0;
    // The slots of the one-sector layouts: page 0 of k = 2 the control page
    // beside blank sectors, of k = 4 the control page beside the partition
    // record; page 1 the block map beside `mapSecond`; every other page blank.
    static bool ControlAndMapSlots(uint32_t k, uint32_t page, const Slot& mapSecond, Slot slots[2]);
    // What a scheme writes into a chunk for the sector beside it (nothing).
    virtual void ChunkCodePut(uint8_t* chunk, const uint8_t* sector) const {
        (void)chunk;
        (void)sector;
    }

    // The special page by page size: k 0 and 1 blank (shared), the 512-word
    // tables (the buffers whole on an 8-bit bus, their first sector twice on
    // a 16-bit bus), the assembly of 2048 main bytes; other sizes error 552.
    void SpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                        uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    // The kind of page `page` of special block k on 512-word pages (false:
    // blank).
    bool SmallKindGet(uint32_t k, uint32_t page, uint8_t& kind) const;
    // The spare bytes of the forms with a sector code: on 512-word pages the
    // core's form of smallKind on an 8-bit bus, WideSmallSpareWrite on a
    // 16-bit bus; on 1024- and 2048-word pages FF FF FF FF FF FE FF FF, the
    // codeBytes of SectorCodeGet over the page's first sector, then 0xFF to
    // byte 15. Other page sizes are error 552.
    void CodedSpareWrite(uint8_t smallKind, uint8_t* page, uint32_t codeBytes);
    virtual void SectorCodeGet(const uint8_t* sector, uint8_t* code) const {
        (void)sector;
        (void)code;
    }
    // Spare bytes of 512-word pages on a 16-bit bus: 0xFE in bytes 5 and 21.
    void WideSmallSpareWrite(uint8_t* spare) const;
    // Main bytes of one block, the unit of byte-sized partition records.
    uint32_t BlockMainBytes() const { return m_pages_per_blk * m_page_size * m_dev_word_size; }
    // The sectors a block map of up to `want` sectors has in one page.
    uint32_t MapSectors(uint32_t want) const;
    // The scheme's source name for errors and its debug lines.
    const char* FileName() const { return m_texts.fileName; }
};
