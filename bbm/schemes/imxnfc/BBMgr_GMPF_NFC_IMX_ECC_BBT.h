// "Generic MPF NFC_IMX_ECC & BBT" (id 173): up to 16 partitions that skip
// their bad blocks; the last partition in use holds the bad-block table of
// an i.MX NAND controller in logical block N - 1, placed on the highest good
// block of that partition (its other blocks keep their place). The table
// page is the image's page 0 of block N - 1, which must start with "Bbt0"
// 01 FF, rewritten per socket as a 528-byte sector: the two-bit table over
// bytes 0 .. P/4 - 1 (P main words per page), "Bbt0" 01 FF at P/4, the NFC
// Hamming code of bytes 0 .. 511 at P/4 + 6 and of the three bytes at P/4 at
// P/4 + 9. Devices that carry such a table give their bad blocks from it and
// from their factory marks (a block marked since keeps out of programming).
//
// The i.MX27 scheme (id 270) is this scheme with a main table and a mirror
// composed from 0xFF on two good blocks among the last four.
#pragma once
#include <cstdint>

#include "bbm/schemes/imxnfc/ImxMtdFrame.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_ImxMtdFrame {
public:
    explicit BBMgr_GMPF_NFC_IMX_ECC_BBT(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    uint32_t GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override;
    int BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

protected:
    BBMgr_GMPF_NFC_IMX_ECC_BBT(BBM_SCHEME_CTOR_PARAMS, const char* fileName);

    uint32_t SignatureAt() const override { return m_page_size / 4; }
    void ScanPageStarting(int pageIndex) override;
    void TableFound(int s, uint32_t tableBlock, int pageIndex) override;
    void OwnBlockListed(int s, uint32_t tableBlock, int pageIndex, uint32_t k) override;

    // "Debug Messages in Eventlog" again (its last value when the job lacks it).
    void DebugLevelRefresh();
    // The checks after the partition table (the table partition's).
    virtual void LayoutCheck();
    // The image's table page carries the signature (when the host serves
    // the image already).
    virtual void ImageTableCheck();
    // The program flags of the partitions' data and of the table block.
    virtual void BlocksFlag();
    // The table blocks of socket entry s after the partitions' maps.
    virtual void TableBlocksPlace(int s);
    virtual bool MappedBlocksListed() const { return true; }
    // Rewrites buf as the table page of socket entry s (main or mirror):
    // bitmap, signature, the swap of a 16-bit bus, the two codes.
    void TablePageCompose(int s, uint8_t* buf, bool main);

    const char* const m_bannerText;
};
