// BBMgr_ImxMtdFrame: the i.MX NFC schemes that keep a Linux MTD-style
// bad-block table (two bits per block, "Bbt0" main and "1tbB" mirror) on the
// top blocks of the device, on the GMPF partition frame.
//
// The frame adds to the partition frame what these schemes share: one page
// buffer per socket for the table page (composed or read back), the table
// read-back from page 0 of the four top blocks (a recognised table hands its
// bad blocks to the NAND algorithm, which adds the devices' factory marks,
// and a gang that mixes fresh devices with re-programmed ones fails the
// fresh ones at power-up), the table bits of a socket's listed bad blocks,
// and the step-down of table blocks past bad blocks. Where a scheme puts the signature and the
// table bytes, which tables it recognises and what it posts is its own.
#pragma once
#include <cstdint>

#include "bbm/schemes/imxnfc/GmpfFrame.h"

// The frame's texts without the event-log lines before a partition error
// (these schemes raise the error alone).
const GmpfTexts& ImxMtdTexts();

class BBMgr_ImxMtdFrame : public BBMgr_GmpfFrame {
public:
    // Pages of the read-back: page 0 of blocks m_dev_blocks - 4 .. - 1.
    static constexpr int TABLE_PAGES = 4;

    BBMgr_ImxMtdFrame(BBM_SCHEME_CTOR_PARAMS, const char* fileName);
    // Gives the page buffers and the read-back map back to the host.
    ~BBMgr_ImxMtdFrame() override;

    // Every device set starts without found tables.
    void NewDevicesNotify() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override;
    int BB_TableGetNumPages() override { return TABLE_PAGES; }
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override;
    // The bad blocks of the tables read back, after the mixed-gang check
    // (a power-up's only: not in the power-down re-check).
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override;

protected:
    // ---- What a scheme configures ------------------------------------------
    // Page byte of the signature; the version byte and 0xFF follow it.
    virtual uint32_t SignatureAt() const = 0;
    // Page byte of table byte k (block 4k .. 4k + 3).
    virtual uint32_t TableByteAt(uint32_t k) const { return k; }
    // Whether the page read back from socket entry s is a table the scan
    // takes (the main signature, version 1 and 0xFF unless overridden).
    virtual bool TableRecognised(int s, const uint8_t* page) const;
    // Texts and state of the read-back.
    virtual void ScanPageStarting(int pageIndex) {}
    virtual void ScanPageRead(int s, int pageIndex, const uint8_t* page) {}
    virtual void TableFound(int s, uint32_t tableBlock, int pageIndex) {}
    // The table read from socket entry s lists its own block as bad (table
    // byte k).
    virtual void OwnBlockListed(int s, uint32_t tableBlock, int pageIndex, uint32_t k) {}
    // The text of a socket without a table in a gang with tables.
    virtual void MixedGangPost(int s);
    // The scan result after page pageIndex (0 stops the reading).
    virtual int ScanResult(int pageIndex) { return 1; }

    // Every partition skips its bad blocks.
    bool PartitionInPlace(uint32_t j) const override { return false; }

    // ---- Shared routines ---------------------------------------------------
    // The page buffers and the read-back map, once.
    void TableBuffersTake();
    // Signature of the main table (main) or of the mirror, version 1, 0xFF.
    void SignatureWrite(uint8_t* page, bool main) const;
    // Clears the two bits of every listed bad block of socket entry s;
    // added(b, at) follows each.
    template <class F>
    void TableBitsClear(int s, uint8_t* page, F added) const;
    // Refuses a partition in use without an End (its blocks would run past
    // the device, and a table partition would have no table block).
    void PartitionEndsCheck();
    // The header of the 528-byte-chunk table page (signature, version, 0xFF
    // at 512) with the parity of the otherwise erased chunk checked against
    // the codec first (552 "Bbt0 Signature has wrong ECC value." when it
    // differs); the parity bytes are left erased. sanityLine: the computed
    // parity is posted first.
    void RsTableHeaderWrite(uint8_t* page, bool main, uint32_t block, bool sanityLine);
    // The highest good block of socket entry s at or below c, not below
    // floor; false when there is none.
    bool GoodAtOrBelow(int s, int64_t& c, uint32_t floor) const;
    // Fails socket entry s: the table area of partition j has no room.
    void TableAreaFail(int s, uint32_t j, const char* text);
    // The partition's blocks keep their place again (after the frame's walk).
    void PartitionIdentity(int s, uint32_t j);
    // One line per listed bad block: where the map put it; "--> Not used"
    // for one kept in place when notUsedForm, else its own number again.
    void MappedBlocksPost(int s, bool notUsedForm);
    // The last partition in use (the one that holds the tables).
    uint32_t LastPartition() const { return m_dwPartCount - 1; }

public:
    // ---- Members of the frame ------------------------------------------------
    uint8_t* m_pSktPageBuf[MAX_SOCKET_NUM];      // the table page of each socket (host memory)
    int32_t m_iBBTPageIndex;                     // page index of the last table found; -1 = none
    uint8_t* m_pBBTableInfo;                     // per block the sockets whose table lists it bad
    uint32_t m_dwBBTFoundBlock[MAX_SOCKET_NUM];  // block of a found table; 0 = none
};

template <class F>
void BBMgr_ImxMtdFrame::TableBitsClear(int s, uint8_t* page, F added) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    for (uint32_t e = 0; list != nullptr && e < m_bad_blk_cnt[s]; ++e) {
        const uint32_t b = list[e].dwBlock;
        if (b >= m_dev_blocks) continue;
        const uint32_t at = TableByteAt(b / 4);
        page[at] = uint8_t(page[at] & ~(0x03u << (2 * (b % 4))));
        added(b, at);
    }
}
