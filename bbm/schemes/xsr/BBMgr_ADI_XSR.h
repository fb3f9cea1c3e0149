// BBMgr_ADI_XSR ("XSR with ADI solution"): a boot area in blocks 0-7 and the
// GBBM 2.2 layout (gbbm/Gbbm22Frame.h) over the rest of the device.
//
//   blocks 0-7: the boot code on the first "BootCode SizeBlock" good blocks
//     (bad ones skipped, block 0 never), the rest padding left unprogrammed;
//     more bad blocks there than padding fail the socket. Boot-area bad
//     blocks get no replacement and are in no map.
//   block 8 up to "Unlocked area: Start block": the locked area;
//   from there up to "RBA area: Start block": the unlocked area; both placed
//     one to one, a bad block on its replacement;
//   the RBA, at the end of the image: per socket the six special blocks.
// Logical RBA start + k (k = 0-5) is special block k; the image ends at the
// RBA's end, so that these are also the logical blocks L + k.
//
// Pages per socket: UPCB, LPCB, the partition record ("XSRPARTI", version
// 0x00010000, the open-ended list), the two maps of one sector and one
// shared map without entries. On 1024- and 2048-word pages every chunk
// carries, in bytes 8-10, the 3-byte pair-table code of its page's first
// sector (of 8- or 16-bit words by the bus).
#pragma once
#include "bbm/schemes/gbbm/Gbbm22Frame.h"

namespace gbbm {
constexpr uint8_t PCB_PAGE_EMPTY_BMP = 5;
}  // namespace gbbm

class BBMgr_ADI_XSR : public Gbbm22Frame {
public:
    static constexpr uint32_t kBootBlocks = 8;

    BBMgr_ADI_XSR(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                  uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                  FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                  uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                  uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_ADI_XSR() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksReadGet() override { return m_dwLogicalBlocks + kSpecialBlocks; }
    int BadBlocksReadNotify() override;

    // The 3-byte code of a 512-byte sector for this bus.
    void GetECC(const uint8_t* data, uint8_t* ecc) const;
    // unit 2: the bytes of every pair exchanged; 4: every group of four
    // reversed; other units leave the buffer alone.
    static void SwapEndianBuff(uint8_t* buf, uint32_t len, uint32_t unit);

    uint32_t m_dwBootLoaderBlks;  // B
    uint32_t m_dwUnlockedAreaValue;
    uint8_t* m_pEmptyBMPBuf;
    static constexpr const char* m_bootcode_sizeblk_str = "BootCode SizeBlock";

protected:
    uint32_t LockedAreaFirst() const override { return kBootBlocks; }
    void RecordsBuild() override;
    void PagesClear(uint32_t s) override;
    uint8_t PageKinds() const override { return 6; }
    uint8_t* KindBufGet(uint8_t kind, uint32_t s) const override;
    void MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) override;
    void SpareAreaCompose(uint8_t kind, uint8_t* page) override;
    void SectorCodeGet(const uint8_t* sector, uint8_t* code) const override;
    bool LargeSlotsGet(uint32_t k, uint32_t page, uint32_t s, Slot slots[2]) const override;

private:
    // The layout checks of Initialize (error 553).
    void AdiLayoutCheck(uint32_t rbaFirstRead);
};
