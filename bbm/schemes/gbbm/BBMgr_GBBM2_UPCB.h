// BBMgr_GBBM2_UPCB ("Samsung GBBM2_UPCB"): the GBBM2 layout (BBMgr_GBBM2.h)
// with the page-control pages merged into the image's own pages on pages of
// 2048 main bytes (1024 words on a 16-bit bus, 2048 on an 8-bit bus, the
// device this system programs), a page-control page on both UPCB blocks,
// and verify and read over the special blocks too.
//
// Page 0 of UPCB #1, UPCB #2 and the LPCB is an image page whose sectors 0
// and 1 and spare chunks 0 and 1 are replaced by the socket's control page
// (on UPCB #2 with bytes 10-11 and 522-523 naming the socket's UPCB #1);
// page 1 carries the block map; every other page of these blocks is blank.
// The image page under the UPCB pages is the block's own page 0; the one
// under the LPCB page is logical block L + 2's page 0 or, by "LPCB location
// in image file", page 0 of the device's last block.
#pragma once
#include "bbm/schemes/gbbm/BBMgr_GBBM2.h"

class BBMgr_GBBM2_UPCB : public BBMgr_GBBM2 {
public:
    BBMgr_GBBM2_UPCB(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                     uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                     FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                     uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                     uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GBBM2_UPCB() override;

    // Verify and read include the three special blocks.
    uint32_t NumBlocksReadGet() override { return m_dwLogicalBlocks + 3; }
    // With the LPCB's data at the image's last block, a streaming NAND
    // algorithm is refused here, before anything is erased: the stream
    // carries each page's image data where the page goes, and the LPCB's
    // first page needs the last block's besides.
    int BadBlocksReadNotify() override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                         ImagePageInfo& info) override;

    // The image data of any page of the whole image (block is an image block
    // number): the request window's bytes when the page lies in it, else the
    // host's copy into a buffer of the scheme's own; error 40 for a page
    // outside the image or one the host cannot deliver whole.
    virtual void PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                  uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info);

    static constexpr const char* m_LPCB_location_str = "LPCB location in image file";
    uint32_t m_LPCB_Location;  // 0 to 2

protected:
    void SettingsAfterAreas() override;
    // 512-word pages carry the small-page spare bytes on both bus widths.
    void SpareAreaCompose(uint8_t kind, uint8_t* page) override;
    void SpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                        uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

private:
    // With the LPCB's data at the image's last block: error 40 when the
    // image does not hold that block's first page.
    void LastImageBlockCheck();

    uint8_t* m_pExtraPage;  // a page the host copies from beyond the window
};
