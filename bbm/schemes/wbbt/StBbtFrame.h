// BBMgr_StBbtFrame: the SG partition frame (second form) writing the Linux
// MTD-style bad-block table (two bits per block, main "Bbt0" in the highest
// good block, mirror "1tbB" in the next lower one) for the ST boot loaders
// and the HCC target, and reading it back from devices an earlier job
// programmed, so that the blocks a table records stay bad.
//
// Three layouts of the table blocks:
//   - HEADER_PAGES: per socket four pages in the work space (main header,
//     bitmap, mirror header, bitmap); page 0 of each table block gets the
//     bitmap, page 63 the ST header unless the image's page already starts
//     with another byte than 0xFF; every other page keeps the image. Both
//     kinds of page carry the BCH-18 page code. The main table block is
//     programmed ahead of all others. The read-back looks at the last four
//     blocks (a bad last block moves the main table down).
//   - BLOCK_IMAGES: per socket two whole table blocks in the work space:
//     bitmap in page 0, ST header in the last page, 0xFF between, both pages
//     with the BCH-18 page code; the image is not consulted for the two
//     blocks. The read-back searches the last four blocks for either
//     signature. The first partition must hold six good blocks in a row
//     and at most two of the last four blocks may be bad.
//   - SPARE_SIGNATURE: the bitmap in page 0 of the table block with the
//     signature at spare bytes 12..15 and the version at 16, no header, no
//     code; page 0 of every block gets the HCC block marker at spare bytes
//     12..19, blocks the host leaves out are visited for the marker alone,
//     partition tails, the blocks above the last partition and the two
//     blocks under the top two get their own placement.
//
// The ST header page (STM_BBT_HEADER): signature, version 01 00 00 00,
// eight bytes 0x10, four bytes 0x20, the tool name (22 characters), zero up
// to byte 83, 0xFF from byte 84 on.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/schemes/wbbt/SgPartitionFrame.h"

struct StTableConfig {
    enum Layout { HEADER_PAGES, BLOCK_IMAGES, SPARE_SIGNATURE };
    Layout layout;
    const char* tools;          // the header's tool name (22 characters); null without header
    uint32_t workSpaceMin;      // bytes the work space must offer at least
    const char* tableAreaText;  // the text of the last-four-blocks check; null: no check
    bool bootCheck;             // six good blocks in a row in the first partition
};

class BBMgr_StBbtFrame : public BBMgr_SgPartitionFrame {
public:
    static constexpr uint32_t HEADER_ZERO_BYTES = 84;
    // The page the read-back and the header-page layout use for the header.
    static constexpr uint32_t HEADER_PAGE = 63;

    BBMgr_StBbtFrame(BBM_SCHEME_CTOR_PARAMS, const SgFrameConfig& frame,
                     const StTableConfig& table);
    ~BBMgr_StBbtFrame() override;

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    uint32_t GetNumBlocksPreProg() override;
    int GetPreProgBlock(uint32_t index, uint32_t* block) override;

    int BB_TableQueryPage(int pageIndex, int& block, int& page) override;
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override;
    int BB_TableGetNumPages() override;

    // Socket entry s's table block image (copy 0 main, 1 mirror) in the
    // work space (BLOCK_IMAGES and SPARE_SIGNATURE).
    uint8_t* BlockImage(uint32_t s, uint32_t copy) const {
        return m_pWorkSpace + (2 * s + copy) * m_dwBlockBytes;
    }
    // The HCC marker page and the page the scheme copies an image page into
    // before it writes the marker (SPARE_SIGNATURE).
    uint8_t* MarkerPage() const { return m_pWorkSpace + 8 * m_dwBlockBytes; }
    uint8_t* MarkedImagePage() const { return MarkerPage() + m_dwPageBytes; }

    // The header fields (bytes 0..41) of the ST header page.
    static void HeaderWrite(uint8_t* page, bool main, const char* tools);

private:
    void SpareSettingsRead();
    void HostFlagsTake();
    uint32_t WorkSpaceUsed() const;
    void WorkSpaceTake();
    void BootPartitionCheck(uint32_t s);
    void TableAreaCheck(uint32_t s);
    void SparePlacement(uint32_t s);
    void TopPlace();
    uint32_t MarkerTarget(uint32_t s, uint32_t logical) const;
    void MarkerOnce(uint32_t s);
    void HeaderPagesCompose(uint32_t s);
    void BlockImagesCompose(uint32_t s);
    void SpareTablesCompose(uint32_t s);
    bool Listed(uint32_t s, uint32_t block) const;
    // Decodes the bitmap at the first values of a page read back from
    // socket entry s into m_pBBInfo.
    void BitmapDecode(uint32_t s, const uint16_t* values, bool debugLines);
    // Whether the four values from `at` on are the signature (of the main
    // table or the mirror); lowByte: only their low eight bits count.
    static bool SignatureAt(const uint16_t* values, uint32_t at, bool main, bool lowByte);
    // Notes the table blocks of the read-back as the scheme's own pages.
    void OwnTablePagesNote(int pageIndex, uint16_t* data[MAX_SOCKET_NUM], uint16_t active);

    const StTableConfig m_table;

public:
    bool m_bHeaderPageOwn[MAX_SOCKET_NUM] = {};  // the header page just read is the scheme's
    // Per socket and logical block: the marker page goes to its physical
    // block by way of another logical block (SPARE_SIGNATURE).
    std::vector<uint8_t> m_markerSkip[MAX_SOCKET_NUM];
    uint32_t m_dwBBTSigOffset;  // value index of the signature read back (SPARE_SIGNATURE)
    uint8_t*
        m_pHostBlockFlags;  // per block the host's program flag at Initialize (SPARE_SIGNATURE)
};
