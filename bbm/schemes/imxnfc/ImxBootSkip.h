// BBMgr_ImxBootSkip: the skip schemes of the i.MX31 and i.MX51 NAND boot
// ROMs. The image is placed from block 0 with plain bad-block skipping and
// kept in a per-socket map (logical -> physical block, 0xFFFFFFFF for a
// logical block that is not placed); the top blocks of the device hold what
// the boot ROM reads first.
//
// The engine carries what the schemes share: the page geometry in bytes,
// the maps in host memory, the forward skip map below the reserve, the
// reverse walk that puts the top logical blocks on the highest good blocks,
// and the boot block (DPS block) that the image carries at the start of its
// block m_dev_blocks - 4: read once into the host work space, checked,
// its sixteen entries read, and patched per socket into a copy of its own
// (the work space holds the image's block, then one copy per socket entry).
#pragma once
#include <cstdint>

#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_ImxBootSkip : public BBMgr_Skip {
public:
    static constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;
    static constexpr int DPS_ENTRIES = 16;
    // Entry kind of an unused entry.
    static constexpr uint32_t DPS_UNUSED = 0xFF;

    struct DpsEntry {
        uint32_t dwKind;   // the entry's word at +4
        uint32_t dwBlock;  // the logical block at +8
    };

    BBMgr_ImxBootSkip(BBM_SCHEME_CTOR_PARAMS, const char* fileName);
    // Gives the maps back to the host.
    ~BBMgr_ImxBootSkip() override;

    using BBMgr_Skip::BlockNumTranslate;
    // physical[k] = the map of socket entry k (no block for a logical block
    // past the device or before the maps are built).
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // Every block of the device.
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // ---- Members ---------------------------------------------------------
    uint32_t m_dwMainBytes;   // main-area bytes per page
    uint32_t m_dwSpareBytes;  // spare bytes per page
    uint32_t m_dwPageBytes;   // main + spare
    uint32_t m_dwBlockBytes;  // pages per block x m_dwPageBytes
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint32_t m_dwTranslated[MAX_SOCKET_NUM];
    DpsEntry m_stDpsEntry[DPS_ENTRIES];
    uint8_t* m_pWorkSpace;  // boot block of the image, then one copy per socket entry

protected:
    // Allocates the missing maps (error 553 when the host has no memory),
    // each filled with no block.
    void MapsTake();
    // Error 553 on a device without room for the reserve and the four top
    // blocks.
    void ReserveCheck();
    // Fills the maps with no block, then places logical blocks 0 ..
    // m_dev_blocks - m_blk_bad_max - 1 with the skip walk from block 0.
    void MapForward();
    // Per socket entry, logical blocks m_dev_blocks - 1 down to
    // m_dev_blocks - count on the highest good blocks, in the same order.
    void MapTopReverse(uint32_t count);

    // ---- The boot block --------------------------------------------------
    // Takes the work space (error 545 below five boot blocks), reads the
    // boot block of bootBytes from the image's block m_dev_blocks - 4 into
    // its start (error 552 when the image does not hold it).
    void BootBlockLoad(uint32_t bootBytes);
    // Whether the boot block starts with the signature B1 B1 0D 40.
    bool SignatureFound() const;
    // Reads the sixteen entries; an entry in use whose block lies past the
    // device is refused (553): the block indexes the maps.
    void EntriesRead();
    // Copy k of the boot block (k = 0..3).
    uint8_t* Copy(int k) const { return m_pWorkSpace + m_dwBootBytes * uint32_t(k + 1); }
    // Fresh copies of the image's boot block.
    void CopiesReset();
    // Work-space byte of data-stream offset o of the boot block (the second
    // sector's data follow the first sector's spare bytes).
    uint32_t StreamAt(uint32_t o) const { return o <= 512 ? o : o + m_dwStreamGap; }
    // A little-endian word at data-stream offset o of copy k.
    void StreamPut(int k, uint32_t o, uint32_t value);
    uint32_t StreamGet(const uint8_t* base, uint32_t o) const;
    // Writes into copy k what every boot block gets per socket: the
    // physical block of logical m_dev_blocks - m_blk_bad_max - 4 at 52, the
    // count of listed bad blocks at 68, each used entry's physical block.
    void CopyPatch(int k);

    const char* m_file;
    uint32_t m_dwBootBytes;  // bytes of the boot block (0 = none)
    uint32_t m_dwStreamGap;  // spare bytes between the first two sectors' data
};
