// BBMgr_ImxBootArea: the i.MX28 / i.MX6 boot area on the partition frame.
//
// The boot ROM finds its firmware through control blocks at the start of the
// device: copies of the firmware configuration block (FCB, image data,
// checked here), then the discovered-bad-block table (DBBT: a header page
// and a list page, written per socket from that socket's bad blocks), then
// the firmware. A chip identification page can be placed in one block.
// Every page composed here carries the controller's BCH-8 code in the i.MX
// page layout: 10 metadata bytes, then per 512-byte chunk j the data at
// 10 + 525j and its 13 parity bytes at 522 + 525j (chunk 0 coded together
// with the metadata).
//
// The schemes that use it differ in a few settings, texts and in the DBBT
// header and list layout; each passes a Variant. A device programmed before
// is recognised by its DBBT pages, which the power-up reads back.
#pragma once
#include <cstdint>

#include "bbm/schemes/imxnfc/GmpfFrame.h"

class BBMgr_ImxBootArea : public BBMgr_GmpfFrame {
public:
    // The DBBT layouts.
    enum DbbtStyle : uint32_t {
        // Header: checksum at 10, count at 22, list pages (4 x count) / 2048 + 1
        // at 26; list page 0x00 where not set.
        DBBT_IMX28 = 0,
        // Header: no checksum, 00 00 00 01 at 18, the count not written, list
        // pages ceil(4 x count / main bytes) at 26; list page 0xFF where not
        // set, and erased whole when the socket has no bad blocks.
        DBBT_IMX6 = 1,
    };

    struct Texts {
        const char* fwStartName;
        const char* lastPartName;
        const char* mallocFail;
        const char* loading;
        const char* dbbtSigIncorrect;
        const char* chipIdEnabled;
        const char* checkSum;
        const char* partity;
        const char* createTook;
        const char* eccSigError;
        const char* dbbtPageAdded;
        const char* eccGenError;
        const char* bbIgnoredPage;
        const char* fcbMatched;
        const char* fcbMismatch;
        const char* fcbVerified;
        const char* chipId;
        const char* chipIdRelocated;
        const char* cid;
        const char* tableQuery;
        const char* searchingIndex;
        const char* searchingBlocks;
        const char* dutData;
        const char* sigFound;
        const char* searchingTable;
        const char* tableFound;
        const char* tablesHere;
        const char* mixed;
    };
    // The texts of the family as most of its schemes have them.
    static const Texts& PlainTexts();

    struct Variant {
        const char* fileName;     // the registered source file name
        const char* className;    // names the debug-output lines
        const char* startupText;  // "... built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d"
        const char* dtorText;     // "... dtor %x"
        const char* ctorText;     // posted at construction, or null
        DbbtStyle dbbt;
        bool dbbtStartPage;        // reads "iMX DBBT Starting Page #"
        bool fcbEveryCopy;         // checks the FCB in every copy, not only block 0
        bool partitionAttribute;   // requires "QMP Partition n Attribute"
        uint32_t tableQueryLevel;  // debug level from which the table query is posted
        uint32_t tablesHereLevel;  // ... and each read-back list entry
        // Members a later scheme sets (left out: as above, the plain texts).
        const Texts* texts = nullptr;           // null: PlainTexts()
        const GmpfTexts* frameTexts = nullptr;  // null: GmpfPlainTexts()
        // The DBBT pages as read back: where the header's "DBBT" and the list
        // page's count stand (0: byte 14; the entries follow the count), and
        // whether byte 0 of a list page may hold anything (a page whose
        // metadata byte 0 carries data of the bad-block-mark position).
        uint32_t dbbtSigAt = 0;
        uint32_t listCountAt = 0;
        bool listByte0Free = false;
        // The refusal of a page too small for the page code (null: BCH-8's).
        const char* layoutTooSmall = nullptr;
        // Defaults of "iMX FW Starting Block #", "iMX FCB Copies" and "iMX
        // DBBT Copies (if enabled)" (0: 8, 4, 4).
        uint32_t fwStartDefault = 0;
        uint32_t fcbCopiesDefault = 0;
        uint32_t dbbtCopiesDefault = 0;
        // The destructor's text shows 0 whatever was built.
        bool dtorZero = false;
    };

    BBMgr_ImxBootArea(BBM_SCHEME_CTOR_PARAMS, const Variant& variant);
    ~BBMgr_ImxBootArea() override;

    void Initialize() override;
    uint32_t NumBlocksProgGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    // The DBBT read-back of a power-up.
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[MAX_SOCKET_NUM]) override;
    bool BB_GetBadBlockInfo(uint8_t* info) override;

    // One's complement byte sum of data[start .. start+count-1] into out[0..3].
    void ComputeCheckSum_IMX28(uint8_t* data, uint8_t* out, int start, int count);
    // The DBBT header and list pages of all four sockets.
    void CreateDBBTPage();

    // The parity of every chunk of a page, in place (the i.MX BCH-8 layout;
    // a scheme with another page code replaces it and the three below).
    virtual void PageEccWrite(uint8_t* page);
    // The parity bytes of a composed page's last chunk (shown in texts).
    virtual const uint8_t* LastChunkEcc(const uint8_t* page) const;
    // Whether the page holds every chunk and its parity.
    virtual bool PageLayoutFits() const;
    // Chunks of a page and where the parity of chunk j starts.
    uint32_t PageChunks() const { return m_page_sz_bytes / 512; }
    static uint32_t EccOffset(uint32_t j) { return 522 + 525 * j; }

protected:
    bool PartitionInPlace(uint32_t j) const override;
    void MapBlocksStarting() override;
    void PartitionSettingsReadMore(uint32_t i) override;

    // Steps of Initialize.
    void BootSettingsRead();
    // Settings a scheme reads after "iMX DBBT Copies (if enabled)".
    virtual void BootSettingsReadMore() {}
    void SignatureRead();
    void ImageDbbtPageLoad();
    void BootLayoutCheck();
    void ChipIdFlagSet();

    // Steps of PageDataGet.
    // A page of the boot area (below the firmware): the FCB check, the DBBT
    // pages, nothing on a socket where the block is bad.
    void BootAreaPage(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                      uint8_t* data[MAX_SOCKET_NUM]);
    void FcbCheck(uint32_t block, uint32_t page, const uint8_t* d);
    void ChipIdPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                    const ImagePageInfo& info);
    // Listed bad blocks of socket s that the DBBT lists.
    uint32_t DbbtCount(int s) const;
    virtual void DbbtHeaderBuild(int s, uint32_t count);
    virtual void DbbtListBuild(int s, uint32_t count);
    // The fixed known-answer chunk of the page code; false when the codec
    // does not give its parity.
    virtual bool EccSelfTest();

    const Variant m_variant;
    const Texts* const m_t;
    // Where the read-back finds the header's signature and the list's count.
    uint32_t SigAt() const { return m_variant.dbbtSigAt != 0 ? m_variant.dbbtSigAt : 14; }
    uint32_t ListCountAt() const { return m_variant.listCountAt != 0 ? m_variant.listCountAt : 14; }

public:
    // ---- Members ---------------------------------------------------------------
    uint32_t m_dwPartAttribute[PARTITIONS];  // variants with attributes only
    const char* m_part_attribute_str[PARTITIONS];
    uint8_t* m_pSktPageBuf[MAX_SOCKET_NUM];  // read-back page; chip-ID page
    uint8_t* m_pDBBTHeaderBuf[MAX_SOCKET_NUM];
    uint8_t* m_pDBBTListBuf[MAX_SOCKET_NUM];
    uint8_t* m_pImageDBBTPage;
    int m_iDBBTFound;         // -1: no DBBT header seen; else header pages seen - 1
    uint8_t* m_pBBTableInfo;  // bit s: listed bad in socket s's DBBT
    uint32_t m_dwDBBTCount[MAX_SOCKET_NUM];
    bool m_bDBBTListFound[MAX_SOCKET_NUM];   // a header with its list page was read
    bool m_bDBBTHeaderHere[MAX_SOCKET_NUM];  // the header of the block being read
    uint32_t m_dwFWStartBlock;
    uint32_t m_dwFCBCopies;
    uint32_t m_dwDBBTCreate;
    uint32_t m_dwDBBTCopies;
    uint32_t m_dwDBBTStartPage;  // variants with a starting page only
    uint32_t m_dwDBBTLastPartition;
    uint32_t m_dwDBBTLastBlock;
    uint32_t m_dwChipIDProgramming;
    uint32_t m_dwChipIDBlock;
    uint8_t m_bSignature[32];
    uint32_t m_dwDBBTFirstBlock;  // first block with DBBT pages
    uint32_t m_dwDBBTHeaderPage;  // the header page in those blocks; the list is 4 later
    bool m_bCodecReady;           // the BCH-8 code passed its self-test
    bool programming;             // the FCB passed its checksum in this scan
    bool once;                    // the DBBT text was posted in this scan
};
